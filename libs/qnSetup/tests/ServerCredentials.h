#pragma once
// The server's cloud credentials as its join would leave them, written to
// the store directory given, with these capability features (names
// separated by ",").

#include "libs/zedizazedevevavuru/CredentialsData.h"
#include "libs/zedizazedevevavuru/CredentialsFile.h"
#include "zudadu/base/os/PersistentStore.h"
#include "zudadu/base/plat/StringSet.h"

#include <filesystem>
#include <string>

namespace helpertest {

inline void writeServerCredentials(const std::string& storeDir, const char* features) {
  std::filesystem::create_directories(storeDir);
  zedizazedevevavuru::SCredentialsData data;
  data.team.id = plat::String("team-1");
  data.team.name = plat::String("Team");
  data.team.capsFeatures = plat::StringSet(features, ',');
  data.serverId = plat::String("srv");
  data.serverName = plat::String("host");
  data.serverSecret = plat::String("secret");
  data.principal = plat::String("p");
  data.principalPassword = plat::String("pw");
  data.renewFrom = 1;
  zedizazedevevavuru::CredentialsFile file(new os::PersistentStoreFile(storeDir.c_str()), true);
  file.save(*data.toBedMap());
}

} // namespace helpertest
