/*
 * Keeps one BED map under one name in a PersistentStore. load reads and decodes, save encodes and
 * writes; a store passed with ownStore false must outlive this object.
 */
#include "libs/zedizazedevevavuru/CredentialsFile.h"

#include "libs/hosted/BedCodec.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

namespace zedizazedevevavuru {

namespace {
const char* const DefaultName = "CloudCredentials.bed";
}

CredentialsFile::CredentialsFile(os::PersistentStore* store, bool ownStore, const char* name)
    : ownedStore(ownStore ? store : nullptr), store(store), name(name ? name : DefaultName) {}

// ownedStore is declared before store and so is built first; store(ownedStore.get()) relies on
// that order.
CredentialsFile::CredentialsFile(const char* path)
    : ownedStore(new os::PersistentStoreFile(plat::pathDirName(path).get())),
      store(ownedStore.get()), name(plat::pathBaseName(path)) {}

CredentialsFile::~CredentialsFile() = default;

hosted::BedRef CredentialsFile::load() {
  plat::MBuf<unsigned char> bytes;  // wiped when freed if the store marked it secure
  try {
    if (!store->read(name.get(), bytes)) return hosted::BedRef();
    rdr::MemInStream in(bytes.data(), bytes.length());
    hosted::BedReader reader(&in);
    return hosted::decodeBed(reader, nullptr, true);
  } catch (const plat::Exception&) {
    // A damaged file looks the same to the caller as a missing one, whereas save and remove let
    // exceptions through.
    return hosted::BedRef();
  }
}

void CredentialsFile::save(const hosted::BedValue& value) {
  rdr::MemOutStream out(4096);
  hosted::encodeBed(value, &out);
  plat::MBuf<unsigned char> bytes = out.takeData();
  bytes.setSecure(true);  // the record holds the computer's secrets
  store->write(name.get(), bytes.data(), bytes.length());
}

void CredentialsFile::remove() { store->remove(name.get()); }

} // namespace zedizazedevevavuru
