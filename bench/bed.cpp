// BED decode and encode of a 1 MiB document (5000 records with repeated
// keys), against msgpack-c on the same data in its own format. Times travel
// as 8-byte extension values in msgpack and byte strings as bin.

#include "libs/hosted/BedCodec.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <benchmark/benchmark.h>
#include <msgpack.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace hosted;

namespace {

// Builds one synthetic record tree, writes it as BED and as msgpack, and times each library
// decoding and encoding its own document. The tree from makeTree goes through packTree to become
// msgpack, and same compares an unpacked msgpack object with a BED tree. The fixed-size benchmarks
// share one Docs object, whose constructor cross-checks both libraries before a timing loop can
// use it and aborts on a mismatch. The growth benchmarks build their own document for the size
// asked for.
BedRef makeTree(int records = 5000) {
  BedRef root(new BedMap);
  BedRef items(new BedSeq);
  const char* tags[] = {"office", "linux", "arm64", "server", "viewer"};
  for (int i = 0; i < records; i++) {
    BedRef r(new BedMap);
    BedMap& m = r->asMap();
    char buf[128];
    m.set("id", BedRef(new BedInt(1000000 + i * 7)));
    // The product is taken before the mask, so the suffix is the low 16 bits of i * 13: record
    // 4999 ends in fddb, and in the 20000-record tree record 5042 (65546) wraps to 000a.
    snprintf(buf, sizeof(buf), "3f2b%04x-9c1d-4e7a-b2f0-6d8e1a2b%04x", i, i * 13 & 0xFFFF);
    m.set("uuid", BedRef(new BedString(buf)));
    snprintf(buf, sizeof(buf), "Device %d \xC3\xA9t\xC3\xA9 main", i);
    m.set("name", BedRef(new BedString(buf)));
    m.set("online", BedRef(new BedBool(i % 3 != 0)));
    m.set("lastSeen", BedRef(new BedTime(133536816002500000LL + (int64_t)i * 6000000000LL)));
    BedRef t(new BedSeq);
    // Three neighbouring tags, wrapping at the end of the list: record 4 gets viewer, office,
    // linux. The same few strings therefore recur through the whole document.
    for (int k = 0; k < 3; k++) t->asSeq().append(BedRef(new BedString(tags[(i + k) % 5])));
    m.set("tags", t);
    BedRef stats(new BedMap);
    stats->asMap().set("cpu", BedRef(new BedInt(i * 7 % 100)));
    stats->asMap().set("mem", BedRef(new BedInt(i * 1237)));
    // This needs 64-bit arithmetic: record 25 already gives 2160003075, more than a 32-bit int
    // holds.
    stats->asMap().set("uptime", BedRef(new BedInt((int64_t)i * 86400123LL)));
    m.set("stats", stats);
    // The record number fills the last two bytes, high byte first: record 4999 (0x1387) becomes
    // 192.168.19.135.
    unsigned char ip[4] = {192, 168, (unsigned char)(i >> 8), (unsigned char)i};
    m.set("any/ip-address", BedRef(new BedOpaque(ip, 4)));
    snprintf(buf, sizeof(buf), "Last change %d by operator %d: settings saved, restart pending", i,
             i % 17);
    m.set("note", BedRef(new BedString(buf)));
    items->asSeq().append(r);
  }
  root->asMap().set("items", items);
  root->asMap().set("total", BedRef(new BedInt(records)));
  return root;
}

// The same tree in msgpack.
void packTree(msgpack_packer* pk, BedValue& v) {
  // The value's dynamic type picks the branch. A kind without a branch would write nothing and
  // leave the enclosing map or array short of the count in its header, so a new kind needs a
  // branch both here and in same.
  if (auto* m = dynamic_cast<BedMap*>(&v)) {
    // The header announces the number of pairs, so exactly that many keys and values have to
    // follow it.
    msgpack_pack_map(pk, m->size());
    for (BedMapEntry& e : *m) {
      size_t n = strlen(e.key.get());
      msgpack_pack_str(pk, n);
      msgpack_pack_str_body(pk, e.key.get(), n);
      packTree(pk, *e.value);
    }
  } else if (auto* s = dynamic_cast<BedSeq*>(&v)) {
    msgpack_pack_array(pk, s->size());
    for (const BedRef& x : *s) packTree(pk, *x);
  } else if (auto* i = dynamic_cast<BedInt*>(&v)) {
    msgpack_pack_int64(pk, i->value);
  } else if (auto* b = dynamic_cast<BedBool*>(&v)) {
    b->value ? msgpack_pack_true(pk) : msgpack_pack_false(pk);
  } else if (auto* t = dynamic_cast<BedTime*>(&v)) {
    unsigned char be[8];
    // Most significant byte first: k = 0 shifts by 56 and k = 7 by 0, so the value 0x0102 becomes
    // six zero bytes, then 01 and 02. The loop in same reads them back in this order.
    for (int k = 0; k < 8; k++) be[k] = (unsigned char)((uint64_t)t->value >> (56 - 8 * k));
    msgpack_pack_ext(pk, 8, 2);
    msgpack_pack_ext_body(pk, be, 8);
  } else if (auto* st = dynamic_cast<BedString*>(&v)) {
    size_t n = strlen(st->get());
    msgpack_pack_str(pk, n);
    msgpack_pack_str_body(pk, st->get(), n);
  } else if (auto* o = dynamic_cast<BedOpaque*>(&v)) {
    msgpack_pack_bin(pk, (size_t)o->data.length());
    msgpack_pack_bin_body(pk, o->data.data(), (size_t)o->data.length());
  }
}

// True when the BED tree and the msgpack object hold the same values.
bool same(BedValue& v, const msgpack_object& o) {
  if (auto* m = dynamic_cast<BedMap*>(&v)) {
    if (o.type != MSGPACK_OBJECT_MAP || o.via.map.size != m->size()) return false;
    size_t k = 0;
    for (BedMapEntry& e : *m) {
      // Entries are paired by position, so equal keys in a different order count as a difference.
      // The size test above keeps k within the msgpack map.
      const msgpack_object_kv& kv = o.via.map.ptr[k++];
      if (kv.key.type != MSGPACK_OBJECT_STR || kv.key.via.str.size != strlen(e.key.get()) ||
          memcmp(kv.key.via.str.ptr, e.key.get(), kv.key.via.str.size) != 0 ||
          !same(*e.value, kv.val))
        return false;
    }
    return true;
  }
  if (auto* s = dynamic_cast<BedSeq*>(&v)) {
    if (o.type != MSGPACK_OBJECT_ARRAY || o.via.array.size != s->size()) return false;
    for (size_t k = 0; k < s->size(); k++)
      if (!same(*s->elements[k], o.via.array.ptr[k])) return false;
    return true;
  }
  // msgpack-c unpacks an integer of zero or more as the positive type in u64, even when it was
  // packed as int64, and uses i64 for negative ones. Both forms have to be accepted here.
  if (auto* i = dynamic_cast<BedInt*>(&v))
    return (o.type == MSGPACK_OBJECT_POSITIVE_INTEGER && (int64_t)o.via.u64 == i->value) ||
           (o.type == MSGPACK_OBJECT_NEGATIVE_INTEGER && o.via.i64 == i->value);
  if (auto* b = dynamic_cast<BedBool*>(&v))
    return o.type == MSGPACK_OBJECT_BOOLEAN && o.via.boolean == b->value;
  if (auto* t = dynamic_cast<BedTime*>(&v)) {
    if (o.type != MSGPACK_OBJECT_EXT || o.via.ext.size != 8) return false;
    uint64_t x = 0;
    // The cast to unsigned char matters where char is signed: a byte of 0x80 or more would
    // otherwise be sign-extended and overwrite the bytes already shifted in.
    for (int k = 0; k < 8; k++) x = x << 8 | (unsigned char)o.via.ext.ptr[k];
    return (int64_t)x == t->value;
  }
  if (auto* st = dynamic_cast<BedString*>(&v))
    return o.type == MSGPACK_OBJECT_STR && o.via.str.size == strlen(st->get()) &&
           memcmp(o.via.str.ptr, st->get(), o.via.str.size) == 0;
  if (auto* op = dynamic_cast<BedOpaque*>(&v))
    return o.type == MSGPACK_OBJECT_BIN && o.via.bin.size == (uint32_t)op->data.length() &&
           memcmp(o.via.bin.ptr, op->data.data(), o.via.bin.size) == 0;
  // A kind without a branch counts as different, so it cannot pass the check unnoticed.
  return false;
}

struct Docs {
  BedRef tree;
  plat::MBuf<unsigned char> bed;
  msgpack_sbuffer mp;

  // Members are initialised in the order they are declared, so tree has to stay ahead of bed,
  // which is encoded from it. The check comes last, when both documents are complete.
  Docs() : tree(makeTree()), bed(encodeBed(*tree)) {
    msgpack_sbuffer_init(&mp);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &mp, msgpack_sbuffer_write);
    packTree(&pk, *tree);
    check();
  }

  // Both decoders give the tree; both encoders give their document back.
  void check() {
    BedRef ours = decodeBed(bed.data(), bed.length(), bedContentType, true);
    msgpack_unpacked peer;
    msgpack_unpacked_init(&peer);
    size_t off = 0;
    // msgpack_unpack_next moves off past the object it read, so off equal to mp.size means the
    // document is a single object with nothing after it. Comparing the msgpack result with both
    // the decoded and the built tree ties all three together.
    if (msgpack_unpack_next(&peer, mp.data, mp.size, &off) != MSGPACK_UNPACK_SUCCESS ||
        off != mp.size || !same(*ours, peer.data) || !same(*tree, peer.data)) {
      fprintf(stderr, "bed bench: decoders disagree\n");
      abort();
    }
    // Encoding the decoded tree has to give the document byte for byte. BM_EncodeOurs and
    // BM_EncodeBuilt start from different trees, and this makes their output, and so their byte
    // rates, comparable.
    plat::MBuf<unsigned char> again = encodeBed(*ours);
    msgpack_sbuffer out;
    msgpack_sbuffer_init(&out);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &out, msgpack_sbuffer_write);
    msgpack_pack_object(&pk, peer.data);
    if (again.length() != bed.length() || memcmp(again.data(), bed.data(), bed.length()) ||
        out.size != mp.size || memcmp(out.data, mp.data, mp.size)) {
      fprintf(stderr, "bed bench: encoders disagree\n");
      abort();
    }
    msgpack_sbuffer_destroy(&out);
    // The unpacked object lives in memory that peer owns, so peer is released only after the last
    // use of peer.data.
    msgpack_unpacked_destroy(&peer);
    fprintf(stderr, "bed bench: BED %d bytes, msgpack %zu bytes\n", bed.length(), mp.size);
  }
};

// The first call builds and checks the documents, later calls return the same object. The
// benchmarks call it ahead of their loops, which keeps that work out of the timing.
Docs& docs() {
  static Docs d;
  return d;
}

// The decoded tree goes out of scope within the iteration, so releasing it is timed too, just as
// the peer's loop times msgpack_unpacked_destroy.
void BM_DecodeOurs(benchmark::State& state) {
  Docs& d = docs();
  for (auto _ : state) {
    BedRef v = decodeBed(d.bed.data(), d.bed.length(), bedContentType, true);
    benchmark::DoNotOptimize(v.get());
  }
  // Each side's rate counts the bytes of its own format, and the two documents need not be equally
  // long. Time per iteration is the figure that compares the same data.
  state.SetBytesProcessed((int64_t)state.iterations() * d.bed.length());
}
BENCHMARK(BM_DecodeOurs)->Name("BedDecode/ours")->Unit(benchmark::kMicrosecond);

void BM_DecodePeer(benchmark::State& state) {
  Docs& d = docs();
  for (auto _ : state) {
    msgpack_unpacked peer;
    msgpack_unpacked_init(&peer);
    // The offset has to start at 0 in each pass; carried over, it would point at the end of the
    // document and the next call would find nothing to decode.
    size_t off = 0;
    msgpack_unpack_next(&peer, d.mp.data, d.mp.size, &off);
    benchmark::DoNotOptimize(peer.data.via.map.ptr);
    msgpack_unpacked_destroy(&peer);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.mp.size);
}
BENCHMARK(BM_DecodePeer)->Name("BedDecode/peer")->Unit(benchmark::kMicrosecond);

// Each side encodes the tree its own decoder made from the document, as
// msgpack-c packs its unpacked object.
void BM_EncodeOurs(benchmark::State& state) {
  Docs& d = docs();
  // Decoded once outside the loop, so that only encoding is timed.
  BedRef decoded = decodeBed(d.bed.data(), d.bed.length(), bedContentType, true);
  for (auto _ : state) {
    // A new stream for each pass makes the growth of its buffer part of the cost, as the new
    // msgpack_sbuffer does for the peer.
    rdr::MemOutStream out;
    encodeBed(*decoded, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * d.bed.length());
}
BENCHMARK(BM_EncodeOurs)->Name("BedEncode/ours")->Unit(benchmark::kMicrosecond);

// The tree as a program builds it, value by value on the heap (the check
// above showed it encodes to the same bytes); no peer builds one.
void BM_EncodeBuilt(benchmark::State& state) {
  Docs& d = docs();
  for (auto _ : state) {
    rdr::MemOutStream out;
    encodeBed(*d.tree, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * d.bed.length());
}
BENCHMARK(BM_EncodeBuilt)->Name("BedEncodeBuilt/ours")->Unit(benchmark::kMicrosecond);

// The document is unpacked once, and peer stays alive until the loop is over because each pass
// packs from the object it holds.
void BM_EncodePeer(benchmark::State& state) {
  Docs& d = docs();
  msgpack_unpacked peer;
  msgpack_unpacked_init(&peer);
  size_t off = 0;
  msgpack_unpack_next(&peer, d.mp.data, d.mp.size, &off);
  for (auto _ : state) {
    msgpack_sbuffer out;
    msgpack_sbuffer_init(&out);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &out, msgpack_sbuffer_write);
    msgpack_pack_object(&pk, peer.data);
    benchmark::DoNotOptimize(out.data);
    msgpack_sbuffer_destroy(&out);
  }
  msgpack_unpacked_destroy(&peer);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.mp.size);
}
BENCHMARK(BM_EncodePeer)->Name("BedEncode/peer")->Unit(benchmark::kMicrosecond);

// Growth: decoding at three sizes a factor 4 apart (1250, 5000 and 20000
// records); the time per byte should stay level. msgpack-c decodes the same
// trees at the same sizes.
msgpack_sbuffer packed(BedValue& tree) {
  msgpack_sbuffer mp;
  msgpack_sbuffer_init(&mp);
  msgpack_packer pk;
  msgpack_packer_init(&pk, &mp, msgpack_sbuffer_write);
  packTree(&pk, tree);
  // The returned struct carries the pointer to the heap buffer, so the caller takes ownership and
  // has to call msgpack_sbuffer_destroy on it once.
  return mp;
}

// The argument is the record count. The comparison with msgpack sits in a block of its own, so its
// objects are gone before timing; on a mismatch SkipWithError keeps the loop from running.
void BM_DecodeGrowth(benchmark::State& state) {
  BedRef tree = makeTree((int)state.range(0));
  plat::MBuf<unsigned char> bed = encodeBed(*tree);
  {
    msgpack_sbuffer mp = packed(*tree);
    msgpack_unpacked peer;
    msgpack_unpacked_init(&peer);
    size_t off = 0;
    BedRef ours = decodeBed(bed.data(), bed.length(), bedContentType, true);
    if (msgpack_unpack_next(&peer, mp.data, mp.size, &off) != MSGPACK_UNPACK_SUCCESS ||
        !same(*ours, peer.data))
      state.SkipWithError("results differ");
    msgpack_unpacked_destroy(&peer);
    msgpack_sbuffer_destroy(&mp);
  }
  // The built tree served only to make and check the document; the loop reads just the encoded
  // bytes.
  tree = nullptr;
  for (auto _ : state) {
    BedRef v = decodeBed(bed.data(), bed.length(), bedContentType, true);
    benchmark::DoNotOptimize(v.get());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * bed.length());
}
BENCHMARK(BM_DecodeGrowth)->Name("BedDecodeGrowth/ours")->ArgName("n")->Arg(1250)->Arg(5000)->Arg(20000)
    ->Unit(benchmark::kMicrosecond);

void BM_DecodeGrowthPeer(benchmark::State& state) {
  // The temporary tree lives until the end of this statement, long enough for packed to copy its
  // values into the buffer.
  msgpack_sbuffer mp = packed(*makeTree((int)state.range(0)));
  for (auto _ : state) {
    msgpack_unpacked peer;
    msgpack_unpacked_init(&peer);
    size_t off = 0;
    msgpack_unpack_next(&peer, mp.data, mp.size, &off);
    benchmark::DoNotOptimize(peer.data.via.map.ptr);
    msgpack_unpacked_destroy(&peer);
  }
  msgpack_sbuffer_destroy(&mp);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)mp.size);
}
BENCHMARK(BM_DecodeGrowthPeer)->Name("BedDecodeGrowth/peer")->ArgName("n")->Arg(1250)->Arg(5000)
    ->Arg(20000)->Unit(benchmark::kMicrosecond);

} // namespace
