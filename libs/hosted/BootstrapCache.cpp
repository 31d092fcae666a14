/*
 * Keeps the last accepted configuration both in members and in one file of the store. The
 * constructor loads the file through read(), which ends in clear() when a check fails; update()
 * replaces the members first and then writes the file from them. Errors while writing or erasing
 * are logged and go no further, so the members can hold a configuration that has no file.
 */
#include "libs/hosted/BootstrapCache.h"

#include "libs/hosted/BootstrapConfig.h"
#include "libs/hosted/Package.h"
#include "libs/hosted/VendorConfig.h"
#include "zudadu/base/os/PersistentStore.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <cstring>

namespace hosted {

const char* const BootstrapCache::FileName = "BootstrapCache.pkg";

namespace {

plat::LogSrc vlog("BootstrapCache");

// Shifts in unsigned arithmetic, most significant byte first: 00 00 00 00 00 00 01 02 gives 258.
int64_t readS64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = v << 8 | p[i];
  return (int64_t)v;
}

void writeS64(unsigned char* p, int64_t value) {
  uint64_t v = (uint64_t)value;
  for (int i = 7; i >= 0; i--, v >>= 8) p[i] = (unsigned char)v;
}

} // namespace

BootstrapCache::BootstrapCache(os::PersistentStore* store_, const VendorConfig* vendorConfig_)
  : store(store_), vendorConfig(vendorConfig_) {
  read();
}

BootstrapCache::~BootstrapCache() = default;

bool BootstrapCache::isValid() const { return config && expiryTime > plat::timeNow(); }

bool BootstrapCache::beforeHardLimit() const { return hardLimit > plat::timeNow(); }

void BootstrapCache::read() {
  if (!store) return;
  plat::MBuf<unsigned char> bytes;
  if (!store->read(FileName, bytes)) return;
  try {
    if (bytes.length() < 8) throw PackageException("Package too short");
    PackageReader package(bytes);
    const plat::MBuf<unsigned char>& source = package.get("SourceUrl");
    sourceUrl = plat::String((const char*)source.data(), source.length());
    // A zero byte inside the section would cut the C string short: with one at offset 5 of 20
    // bytes, 5 is compared with 20 and the file is refused.
    if (strlen(sourceUrl.c_str()) != (size_t)source.length())
      throw plat::Exception("Invalid source address in cache");
    const plat::MBuf<unsigned char>& times = package.get("ExpiryTime");
    if (times.length() < 16) throw plat::Exception("ExpiryTime in cache is too short");
    expiryTime = readS64(times.data());
    hardLimit = readS64(times.data() + 8);
    const plat::MBuf<unsigned char>& doc = package.get("BootstrapCache");
    config.reset(new BootstrapConfig(doc.length(), doc.data(), vendorConfig->trustManager.get(),
                                     sourceUrl.get(), true));
    // This refuses an expiry too far ahead. One already past is loaded as it is, and isValid()
    // then returns false.
    if (expiryTime > config->expiryFrom(plat::timeNow()))
      throw plat::Exception("expiryTime in cache exceeds age of the config");
    const plat::MBuf<unsigned char>& sum = package.get("VendorConfigChecksum");
    if (sum.length() != vendorConfig->checksum.length() ||
        memcmp(sum.data(), vendorConfig->checksum.data(), (size_t)sum.length()) != 0)
      throw plat::Exception("Checksum of package file does not match that in the cache");
  } catch (const plat::Exception& e) {
    vlog.debug("Unable to read cache: %s", e.message);
    // The members are filled while the checks are still running, so a late failure such as the
    // checksum has to undo them as well as remove the file.
    clear();
  }
}

void BootstrapCache::update(const plat::SharedRef<BootstrapConfig>& newConfig, int len,
                            const void* received, const char* source, int64_t expiry,
                            int64_t limit) {
  if (!newConfig || !newConfig->isSigned) {
    vlog.info("Unable to update cache: Bootstrap config is not signed");
    return;
  }
  config = newConfig;
  sourceUrl = plat::String(source);
  expiryTime = expiry;
  hardLimit = limit;
  // write() takes the expiry, limit and address from the members, so it has to come after they are
  // set.
  write(len, received);
}

void BootstrapCache::write(int len, const void* received) {
  if (!store) return;
  try {
    PackageWriter writer;
    writer.setSection("BootstrapCache", received, len);
    unsigned char times[16];
    writeS64(times, expiryTime);
    writeS64(times + 8, hardLimit);
    writer.setSection("ExpiryTime", times, sizeof(times));
    writer.setSection("VendorConfigChecksum", vendorConfig->checksum);
    writer.setSection("SourceUrl", sourceUrl.c_str(), (int)strlen(sourceUrl.c_str()));
    rdr::MemOutStream out;
    writer.write(out);
    store->write(FileName, (const unsigned char*)out.data(), (int)out.length());
  } catch (const plat::Exception& e) {
    vlog.debug("Unable to write to cache: %s", e.message);
    // The file is removed so that no older or partial one is left for the next start; the members
    // stay in use.
    erase();
  }
}

void BootstrapCache::erase() {
  if (!store) return;
  // Has its own handler because the handlers in read() and write() lead here, and an exception
  // from remove() would escape them.
  try {
    store->remove(FileName);
  } catch (const plat::Exception& e) {
    vlog.debug("Unable to erase cache: %s", e.message);
  }
}

void BootstrapCache::clear() {
  erase();
  config = nullptr;
  sourceUrl = plat::String();
  expiryTime = 0;
  hardLimit = 0;
}

} // namespace hosted
