/*
 * Builds the User-Agent text from a set of facts and takes such text apart again. The overloads
 * without arguments gather the facts of this process and pass them to those that take facts, which
 * read no system state themselves. The parsing functions rely on the separators that getUserAgent
 * writes, so a change to its layout must be matched there.
 */
#include "zudadu/base/http/UserAgent.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/System.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Regex.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/libs/product/Product.h"

#include <cstring>

namespace http {

namespace {

constexpr int MaxLocaleLength = 64;

// Turns "" into null, because userAgentProduct tests the version for null only and would otherwise
// write a bare "/" after the name.
plat::String nonEmpty(plat::String s) {
  if (s.get() && !s.get()[0]) return plat::String();
  return s;
}

} // namespace

UserAgentFacts currentUserAgentFacts() {
  // The machine does not change while the process runs: its release files
  // and uname are read once, not for every request.
  static const UserAgentFacts host = [] {
    UserAgentFacts h;
    plat::DString dist;
    if (os::getDistribution(dist)) h.distribution.assign(dist.get());
    h.osVersion = os::getOsVersion();
    char machine[32];
    os::getMachine(machine);
    h.machine.assign(machine);
    return h;
  }();
  UserAgentFacts f;
  f.app.assign(os::AppInfo::getApp());
  f.version = nonEmpty(product::getVersion());
  f.distribution = host.distribution;
  f.osVersion = host.osVersion;
  f.machine = host.machine;
  std::vector<std::string> order = loc::Localize::instance().getLocaleOrder();
  f.locale.assign(order.empty() ? "en_US" : order.front().c_str());
  return f;
}

plat::String userAgentProduct(const UserAgentFacts& f) {
  plat::DString s;
  s.append(f.app.c_str());
  if (f.version.get()) {
    const char* v = f.version.get();
    s.append("/");
    // "2.2.1 beta" and "2.2.1d4" both give "2.2.1"; a text with neither character is kept whole.
    s.append(v, (int)strcspn(v, " d"));
  }
  return plat::String(s.get());
}

plat::String userAgentPlatform(const UserAgentFacts& f) {
  plat::DString s;
  if (f.extraPlatform.get()) s.format("%s; ", f.extraPlatform.get());
  if (f.distribution.get()) s.format("%s; ", f.distribution.get());
  s.format("%s; %s", f.osVersion.c_str(), f.machine.c_str());
  return plat::String(s.get());
}

plat::String getUserAgent(const UserAgentFacts& f) {
  const char* locale = f.locale.c_str();
  // A locale of 64 bytes is kept and one of 65 is replaced as a whole, so a cut-off name is never
  // sent.
  if (strlen(locale) > MaxLocaleLength) locale = "en_US";
  plat::DString s;
  s.format("%s (%s; %s)", userAgentProduct(f).c_str(), userAgentPlatform(f).c_str(), locale);
  if (f.extraSuffix.get()) s.format(" %s", f.extraSuffix.get());
  return plat::String(s.get());
}

plat::String getUserAgent() { return getUserAgent(currentUserAgentFacts()); }
plat::String userAgentProduct() { return userAgentProduct(currentUserAgentFacts()); }
plat::String userAgentPlatform() { return userAgentPlatform(currentUserAgentFacts()); }

plat::String userAgentLocale(const char* ua) {
  if (!ua) return plat::String();
  // The closing parenthesis must follow the word directly, which is why "; aarch64; de_DE)" yields
  // "de_DE" and not the machine. A locale of three parts, such as "zh_Hans_CN", does not match.
  static const plat::Regex re(";\\s*(\\w+(?:[-_]\\w+)?)\\)");
  return re.extractGroup(ua);
}

plat::String userAgentProductName(const char* ua) {
  const char* slash = ua ? strchr(ua, '/') : nullptr;
  if (!slash || slash == ua) return plat::String();
  return plat::String(ua, (int)(slash - ua));
}

plat::String userAgentProductWithVersion(const char* ua) {
  // The blank belongs to the search text, so the result has no trailing blank: "app/2.2.1 (Linux"
  // gives "app/2.2.1".
  const char* paren = ua ? strstr(ua, " (") : nullptr;
  if (!paren || paren == ua) return plat::String();
  return plat::String(ua, (int)(paren - ua));
}

} // namespace http
