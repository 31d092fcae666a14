#pragma once
// Refusals of the sign-in's registration as the os side reports them, each
// with a reason as logs give it: for the advice's table test and the
// sign-in failure page's tests.

#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/os/UriScheme.h"
#include "zudadu/base/plat/TrustedWalk.h"

#include <memory>
#include <string>

namespace refusaltest {

// A refusal of that kind naming path, with a second name when related is
// not empty.
inline plat::TrustRefusal trustRefusal(plat::TrustFault fault, const std::string& path,
                                       const std::string& text, const std::string& related = "") {
  plat::TrustRefusal r;
  r.fault = fault;
  r.path.assign(path.c_str());
  r.text.assign(text.c_str());
  if (!related.empty()) r.related.assign(related.c_str());
  return r;
}

// The copy step's refusal: the user's program folder
// "<home>/.local/share/ravazidedoraror" refused for fault at faultPath,
// then the program's own path refused at ownPath (by default /tmp, open to
// all, as for a program run from below /tmp), home filled in.
inline os::ProgramRefused copyRefused(const std::string& home, plat::TrustFault fault,
                                      const std::string& faultPath, const std::string& why,
                                      plat::TrustRefusal own = trustRefusal(
                                        plat::TrustFault::writableByOthers, "/tmp",
                                        "/tmp is writable by other users (mode 1777)")) {
  std::string dir = home + "/.local/share/ravazidedoraror";
  os::ProgramRefused refused(
    {{plat::String(dir.c_str()), trustRefusal(fault, faultPath, why)}, {plat::String(), own}});
  refused.home.assign(home.c_str());
  return refused;
}

// A registration step's refusal (the applications folder, the entry, a
// desktop tool, an unreadable HOME).
inline os::RegistrationRefused registrationRefused(plat::TrustFault fault,
                                                   const std::string& path,
                                                   const std::string& why,
                                                   const std::string& related = "") {
  return os::RegistrationRefused(trustRefusal(fault, path, why, related));
}

// The refusal the advice names (a copy's first place), marked as a folder
// that may be made one's own (inside HOME by its real path, on HOME's own
// mount, no mount point), where making it one's own is harmless.
inline std::shared_ptr<os::ProgramRefused> ownable(std::shared_ptr<os::ProgramRefused> r) {
  r->places.front().refusal.mayBeMadeOwn = true;
  return r;
}
inline std::shared_ptr<os::RegistrationRefused> ownable(std::shared_ptr<os::RegistrationRefused> r) {
  r->refusal.mayBeMadeOwn = true;
  return r;
}

} // namespace refusaltest
