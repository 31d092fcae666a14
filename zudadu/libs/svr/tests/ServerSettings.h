#pragma once
// The server's three security settings in a configuration of their own,
// for the tests of the security-type, encryption and authentication logic.

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"

namespace svrtest {

struct ServerSettings {
  plat::Configuration config{"Server"};
  plat::StringParameter secTypes{"SecurityTypes", "", "<auto>", false, &config};
  plat::StringParameter encryption{"Encryption", "", "PreferOn", false, &config};
  plat::StringParameter authentication{"Authentication", "", "SystemAuth", false, &config};
};

} // namespace svrtest
