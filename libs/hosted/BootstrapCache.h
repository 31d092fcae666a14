#pragma once
// hosted::BootstrapCache: the last signed bootstrap configuration fetched
// from a bootstrap server, kept as the package "BootstrapCache.pkg" in the
// client's persistent store:
//
//   "BootstrapCache"        the configuration exactly as received (signed)
//   "ExpiryTime"            expiry time then hard limit, two big-endian s64
//   "SourceUrl"             the address it was fetched from
//   "VendorConfigChecksum"  the vendor package checksum when written
//
// The file is read once at construction and checked strictly (signature
// against the vendor trust certificates, bound to its source address; an
// expiry no further away than the configuration's maximum age; the same
// vendor package); a file failing any check is erased. No failure reaches
// the users: it is logged and the cache is empty.

#include "zudadu/base/plat/SharedRef.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>

namespace os {
class PersistentStore;
}

namespace hosted {

class BootstrapConfig;
class VendorConfig;

class BootstrapCache {
public:
  static const char* const FileName;  // "BootstrapCache.pkg"

  // store may be null: then nothing is ever read, written or erased.
  BootstrapCache(os::PersistentStore* store, const VendorConfig* vendorConfig);
  ~BootstrapCache();
  BootstrapCache(const BootstrapCache&) = delete;
  BootstrapCache& operator=(const BootstrapCache&) = delete;

  // A configuration is held and its expiry time is later than now.
  bool isValid() const;
  bool beforeHardLimit() const;
  // Records a newly fetched configuration (received: its bytes as they
  // came) and writes the file; an unsigned configuration is refused.
  void update(const plat::SharedRef<BootstrapConfig>& newConfig, int len, const void* received,
              const char* source, int64_t expiry, int64_t limit);
  // Erases the file and forgets everything.
  void clear();

  int64_t expiryTime = 0;
  int64_t hardLimit = 0;
  plat::SharedRef<BootstrapConfig> config;
  plat::String sourceUrl;

private:
  void read();
  void write(int len, const void* received);
  void erase();

  os::PersistentStore* store;
  const VendorConfig* vendorConfig;
};

} // namespace hosted
