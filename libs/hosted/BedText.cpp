/*
 * Prints a decoded BED value tree as indented text and provides the log formatters built on that.
 * The toText() methods call one another down the tree and share one BedWriter, which carries the
 * output and the current indent; a map passes its key down so that byte strings can be annotated.
 * A byte string that holds a body of its own goes back through bedBodyToText(), which decodes it
 * and prints it with a new writer.
 */
#include "libs/hosted/BedText.h"

#include "libs/hosted/BedCodec.h"
#include "zudadu/base/plat/Base64.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <cstring>
#include <ctime>

namespace hosted {

namespace {

// Byte strings under this key hold a BED body of their own, shown below the
// value; a body nested in itself deeper than this is shown as bytes only.
const char* const AppDataKey = "any/application-data";
const int MaxNestedBodies = 8;
// Counts the bodies being printed inside one another on this thread. The BedWriter cannot hold it,
// because a nested body gets a writer of its own, and the decoder's nesting limit also starts
// again with a new message.
thread_local int nestedBodies = 0;

struct Indent {
  explicit Indent(BedWriter& w) : w(w) { w.indent += 2; }
  ~Indent() { w.indent -= 2; }
  BedWriter& w;
};

void newline(BedWriter& w, int spaces) { w.text.printf("\n%*s", spaces, ""); }

void writeQuoted(BedWriter& w, const char* s) {
  rdr::TextWriter& t = w.text;
  t.write("\"", 1);
  if (s) {
    const char* p = s;
    while (*p) {
      const char* run = p;
      while ((unsigned char)*p >= 32 && (unsigned char)*p < 127 && *p != '\\' && *p != '"') p++;
      if (p > run) t.write(run, (int)(p - run));
      unsigned char c = (unsigned char)*p;
      if (!c) break;
      switch (c) {
      case '\\': t.write("\\\\", 2); p++; continue;
      case '"': t.write("\\\"", 2); p++; continue;
      case '\n': t.write("\\n", 2); p++; continue;
      case '\r': t.write("\\r", 2); p++; continue;
      case '\t': t.write("\\t", 2); p++; continue;
      default: break;
      }
      uint32_t cp = c;
      p++;
      if (c >= 0x80) {
        cp = plat::utf8Decode(c, &p, -1);
        // Leaves the loop, so the rest of the string is dropped but the closing quote is still
        // written.
        if (cp == plat::kInvalidCodePoint) break;  // the text ends here
      }
      t.printf("\\u%04X", cp);
    }
  }
  t.write("\"", 1);
}

void writeBase64(BedWriter& w, const char* prefix, const unsigned char* data, int len) {
  plat::String b64 = plat::base64Encode((size_t)len, data);
  w.text.write(prefix);
  w.text.write(b64.c_str());
  w.text.write(")", 1);
}

// The caller has already written the opening bracket. The inner block ends early so that the
// indent is taken back before the closing one: members at 2 are closed by a bracket at 0. Members
// get no key, so byte strings in a list are not annotated.
void writeMembers(BedWriter& w, const BedSeq::Elements& members) {
  {
    Indent in(w);
    for (const BedRef& v : members) {
      newline(w, w.indent);
      if (v)
        v->toText(w, nullptr);
      else
        w.text.write("@null");
    }
  }
  newline(w, w.indent);
  w.text.write("]", 1);
}

struct NestedBody {
  NestedBody() { nestedBodies++; }
  ~NestedBody() { nestedBodies--; }
};

} // namespace

void BedInt::toText(BedWriter& w, const char*) const { w.text.printf("%lld", (long long)value); }

void BedBool::toText(BedWriter& w, const char*) const {
  w.text.write(value ? "@TRUE" : "@FALSE");
}

void BedTime::toText(BedWriter& w, const char*) const {
  struct tm tm;
  plat::timeToTmUtc(tm, value);
  plat::DString iso;
  plat::formatIsoTime(iso, tm, value, true);
  w.text.printf("@date-time(%s+00:00)", iso.c_str());
}

void BedString::toText(BedWriter& w, const char*) const { writeQuoted(w, value.get()); }

void BedOpaque::toText(BedWriter& w, const char* key) const {
  const unsigned char* d = data.data();
  int len = data.length();
  writeBase64(w, "@binary(", d, len);
  if (!key) return;
  if (!strcmp(key, "any/ip-address")) {
    if (len == 4) {
      w.text.printf(" # %d.%d.%d.%d", d[0], d[1], d[2], d[3]);
    } else if (len == 16) {
      w.text.write(" # ");
      // Byte pairs make eight hex groups, without leading zeros or shortened zero runs: 20 01 0D
      // B8 starts 2001:db8.
      for (int i = 0; i < 8; i++)
        w.text.printf(i ? ":%x" : "%x", (unsigned)(d[2 * i] << 8 | d[2 * i + 1]));
    }
  } else if (!strcmp(key, AppDataKey) && nestedBodies < MaxNestedBodies) {
    plat::String body;
    {
      NestedBody nested;
      body = bedBodyToText(d, (size_t)len, bedContentType);
    }
    // The inner text was made from indent 0, so its newlines are replaced by this prefix: at
    // indent 2 its lines start with four blanks and a '#'.
    plat::DString prefix("\n%*s  # ", w.indent, "");
    plat::DString text;
    text.appendReplaced(body.c_str(), "\n", prefix.c_str());
    w.text.write(prefix.c_str());
    w.text.write(text.c_str());
  }
}

void BedMap::toText(BedWriter& w, const char*) const {
  w.text.write("{", 1);
  {
    Indent in(w);
    for (const BedMapEntry& e : entries) {
      newline(w, w.indent);
      writeQuoted(w, e.key.get());
      w.text.write(" ", 1);
      if (e.value)
        e.value->toText(w, e.key.get());
      else
        w.text.write("@null");
    }
  }
  newline(w, w.indent);
  w.text.write("}", 1);
}

void BedSeq::toText(BedWriter& w, const char*) const {
  w.text.write("[", 1);
  writeMembers(w, elements);
}

void BedUnknown::toText(BedWriter& w, const char*) const {
  if (isRaw()) {
    writeBase64(w, "@unknown(", raw.data(), raw.length());
    return;
  }
  w.text.printf("@unknown[%d", type);
  writeMembers(w, children);
}

plat::String bedToText(const BedValue& v) {
  rdr::MemOutStream out;
  BedWriter w(&out);
  v.toText(w, nullptr);
  // The terminator must be added while the stream still holds the buffer, which release() then
  // gives up to the string.
  out.nulTerminate();
  plat::String s;
  s.replaceBuf((char*)out.takeData().release());
  return s;
}

plat::String bedBodyToText(const void* body, size_t length, const char* contentType) {
  try {
    // decodeBed() takes an int, and a greater length would not survive the cast. Thrown inside the
    // try, this too ends as placeholder text.
    if (length > 0x7FFFFFFF) throw BedException("BED data too large");
    BedRef v = decodeBed(body, (int)length, contentType, true);
    return bedToText(*v);
  } catch (const plat::Exception& e) {
    plat::DString s("<not BED-encoded data: %s>", e.message);
    return plat::String(s.c_str());
  }
}

HostedFormatCallback::~HostedFormatCallback() = default;

plat::String BedFormatCallback::format(const char* contentType, size_t length,
                                       const void* body) {
  return bedBodyToText(body, length, contentType);
}

plat::String JsonFormatCallback::format(const char* contentType, size_t length,
                                        const void* body) {
  // A null type is treated as JSON. The search is case-sensitive, and a type such as text/html
  // goes to the BED formatter, whose own type check then yields its placeholder.
  if (contentType && !strstr(contentType, "json"))
    return bedFormatCallback->format(contentType, length, body);
  return plat::JsonValue::formatForLog((const char*)body, length, contentType);
}

namespace {
BedFormatCallback bedFormatter;
JsonFormatCallback jsonFormatter;
} // namespace

HostedFormatCallback* const bedFormatCallback = &bedFormatter;
HostedFormatCallback* const jsonFormatCallback = &jsonFormatter;

} // namespace hosted
