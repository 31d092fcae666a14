// Fuzzes the key=value settings files: the input is a file's bytes.
//  - plat::FileConfig reads it into a map, with the global configuration's
//    aliases and without; the entries whose names a file can hold (no
//    "=", line break, NUL or backslash, no leading blank) are written back
//    and must read back to the same entries and values.
//  - The layered store (zududi::ConfigStoreFile) reads it as the user's
//    own file at priority 10 and as the system's policy file at priority
//    30 into a copy of the global configuration, so that every parameter
//    the program declares parses the values (the program's own parameters
//    and their change callbacks stay untouched).
// Nothing may crash or leak; failures are plat::Exceptions.

#include "fuzz/FuzzSupport.h"

#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/base/zududi/ConfigStore.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

zududi::ConfigStoreFile* store = nullptr;
std::string userFile, policyFile;

bool writable(const char* key) {
  if (*key == ' ' || *key == '\t' || *key == '\v' || *key == '\f') return false;
  return !strpbrk(key, "=\r\n\\");
}

bool same(const plat::String& a, const plat::String& b) {
  if (!a.get() || !b.get()) return !a.get() && !b.get();
  return strcmp(a.get(), b.get()) == 0;
}

void roundTrip(const uint8_t* data, size_t size) {
  plat::StringMapNoCase read;
  try {
    rdr::MemInStream in(data, (int)size);
    plat::FileConfig::readEntries(in, read, nullptr);
  } catch (plat::Exception&) {
    return;
  }
  plat::StringMapNoCase kept;
  for (const auto& [key, value] : read)
    if (writable(key.c_str())) kept.emplace(key, value);
  rdr::MemOutStream out;
  plat::FileConfig::writeEntries(out, kept);
  plat::StringMapNoCase again;
  rdr::MemInStream in(out.data(), out.length());
  plat::FileConfig::readEntries(in, again, nullptr);
  if (again.size() != kept.size()) abort();
  for (auto a = again.begin(), k = kept.begin(); a != again.end(); ++a, ++k)
    if (strcmp(a->first.c_str(), k->first.c_str()) != 0 || !same(a->second, k->second)) abort();
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) fuzzio::fail(path.c_str());
  if (size && fwrite(data, 1, size, f) != size) fuzzio::fail(path.c_str());
  fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzio::privateTmp(*argc, *argv);
  fuzzio::checkNoLaunch();
  std::string root = fuzzio::tempDir("fzf");
  zududi::ConfigStoreFile::Layout layout;
  layout.pathComp = plat::String("ziz");
  layout.app = plat::String("ravazidedoraror");
  layout.systemDir = plat::String((root + "/etc").c_str());
  layout.userDir = plat::String((root + "/user").c_str());
  for (const char* d : {"/etc", "/etc/policy.d", "/user", "/user/config.d"})
    mkdir((root + d).c_str(), 0755);
  userFile = root + "/user/config.d/ravazidedoraror";
  policyFile = root + "/etc/policy.d/ravazidedoraror";
  store = new zududi::ConfigStoreFile(layout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 19)) return 0;
  try {
    plat::StringMapNoCase map;
    rdr::MemInStream in(data, (int)size);
    plat::FileConfig::readEntries(in, map, &plat::Configuration::global()->getAliases());
  } catch (plat::Exception&) {
  }
  roundTrip(data, size);

  writeFile(userFile, data, size);
  writeFile(policyFile, data, size);
  plat::Configuration copy(*plat::Configuration::global());
  for (int priority : {10, 30}) {
    try {
      store->readLayer(priority, &copy);
    } catch (plat::Exception&) {
    }
  }
  return 0;
}
