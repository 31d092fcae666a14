#pragma once
// The credential file of an installed program: one BED map under one key of
// a persistent store ("CloudCredentials.bed" by default).

#include "libs/hosted/Bed.h"
#include "zudadu/base/os/PersistentStore.h"
#include "zudadu/base/plat/String.h"

#include <memory>

namespace zedizazedevevavuru {

class CredentialsFile {
public:
  // Over a store (deleted with this object when ownStore); a null name is
  // "CloudCredentials.bed".
  CredentialsFile(os::PersistentStore* store, bool ownStore, const char* name = nullptr);
  // Over the file at path: a store over its directory, keyed by its name.
  explicit CredentialsFile(const char* path);
  ~CredentialsFile();
  CredentialsFile(const CredentialsFile&) = delete;
  CredentialsFile& operator=(const CredentialsFile&) = delete;

  // The decoded map, or null when the file is absent, unreadable or not a
  // whole BED map.
  hosted::BedRef load();
  // Replaces the file with the encoding of value; store errors pass on.
  void save(const hosted::BedValue& value);
  void remove();

  const char* getName() const { return name.get(); }

private:
  std::unique_ptr<os::PersistentStore> ownedStore;
  os::PersistentStore* store;
  plat::String name;
};

} // namespace zedizazedevevavuru
