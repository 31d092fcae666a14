#pragma once
// Facts about the machine (host name, kernel, distribution), the
// environment and the stack.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <string>
#include <vector>

namespace os {

// The host name cut at the first "."; empty when it cannot be had.
plat::String getHostName();
// "Linux <kernel release cut at the first '-'>", or the "uname" error text.
plat::String getOsVersion();
// The machine field of uname (or the "uname" error text), at most 31 bytes
// plus the NUL.
void getMachine(char buf[32]);
// The current stack, one "%2d %s" line per frame (at most 62, this
// function's own frame left out).
void getBacktrace(std::vector<std::string>& out);

// setenv with overwrite; throws "setenv" on failure.
void setEnv(const char* name, const char* value);
void unsetEnv(const char* name);
// Makes the environment empty.
void clearEnv();

// While it lives, the variable reads as empty; its value comes back on
// destruction when the variable still has the same storage.
class EnvBlank {
public:
  explicit EnvBlank(const char* name);
  ~EnvBlank();
  EnvBlank(const EnvBlank&) = delete;
  EnvBlank& operator=(const EnvBlank&) = delete;

private:
  plat::String name;
  char* value = nullptr;
  char saved = 0;
};

// The distribution's name and version from the release files under root
// ("" for the real system; tests pass a scratch directory holding "etc").
// False when no rule yields a text. Never throws.
bool getDistribution(plat::DString& out, const char* root = "");
// ID or ID_LIKE of <root>/etc/os-release contains "debian" (any case).
bool isDebianLike(const char* root = "");

} // namespace os
