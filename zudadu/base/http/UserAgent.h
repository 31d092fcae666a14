#pragma once
// The "User-Agent" value of every request this program makes:
//
//   ravazidedoraror/2.2.1 (Debian GNU/Linux 12; Linux 6.1.0; aarch64; de_DE)
//
// application name, "/" and version (cut at its first blank or 'd'), then
// in parentheses the distribution (left out when unknown), the kernel, the
// machine and the user's most preferred locale.

#include "zudadu/base/plat/String.h"

namespace http {

// What the value is built from. Null items are unknown or unset.
struct UserAgentFacts {
  plat::String app;            // must be set
  plat::String version;        // the recorded version text
  plat::String distribution;   // "Debian GNU/Linux 12"
  plat::String osVersion;      // "Linux 6.1.0"
  plat::String machine;        // "aarch64"
  plat::String locale;         // "de_DE"; longer than 64 bytes: "en_US"
  plat::String extraPlatform;  // written before the distribution as "%s; "
  plat::String extraSuffix;    // written after the parenthesis as " %s"
};

// The facts of this process: the application name set at start-up (a
// fatal assertion when unset), the product version, the release files,
// uname and the first entry of the locale order. The release files and
// uname are read on the first call only; the rest afresh each call.
UserAgentFacts currentUserAgentFacts();

// The complete header value.
plat::String getUserAgent();
plat::String getUserAgent(const UserAgentFacts& facts);
// "<app>" or "<app>/<version>".
plat::String userAgentProduct();
plat::String userAgentProduct(const UserAgentFacts& facts);
// "[<extra>; ][<distribution>; ]<os>; <machine>".
plat::String userAgentPlatform();
plat::String userAgentPlatform(const UserAgentFacts& facts);

// Parts of a User-Agent text; null when absent.
// The locale: a word (or two joined by '-' or '_') after a ';' and before
// a ')'.
plat::String userAgentLocale(const char* ua);
// The text before the first '/' (null when there is none or it is empty).
plat::String userAgentProductName(const char* ua);
// The text before the first " (" (null when there is none or it is empty).
plat::String userAgentProductWithVersion(const char* ua);

} // namespace http
