#pragma once
// Small services of the unix layer: kernel entropy, the standard
// descriptors, closing inherited descriptors before exec, user-database
// look-ups and a reader for KEY=value lines of system files.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <cstddef>
#include <set>
#include <sys/types.h>

namespace rdr {
class InStream;
}

namespace os {

// Fills buf from getrandom(); where the call does not exist, from
// "/dev/urandom" or else "/dev/random". Callers ask for at most 256 bytes.
void getEntropy(void* buf, size_t len);

// Points each of descriptors 0, 1 and 2 that is not open at "/dev/null"
// and makes it inheritable.
void ensureStdDescriptors();

// Closes n and every descriptor above it. Allocates nothing and takes no
// lock, so it is safe in the child of a threaded process between fork and
// exec.
void closeFdsFrom(int n);
// Closes every descriptor from n upwards except the members of keep.
void closeFdsFromExcept(int n, const std::set<int>& keep);

namespace detail {
// The strategies of closeFdsFrom, for tests: close_range(2) (false when the
// kernel lacks it), a raw read of "/proc/self/fd" (false when it cannot be
// opened), and closing every number up to the descriptor limit.
bool closeFdsByRange(int from);
bool closeFdsByListing(int from);
void closeFdsByCount(int from);
} // namespace detail

struct UserInfo {
  plat::String name;
  uid_t uid = 0;
  gid_t gid = 0;
  plat::String home;
  plat::String shell;
};

// getpwnam_r (byName) or getpwuid_r. Failures throw plat::SystemException
// "getpwnam(<name>)" or "getpwuid(<uid>)", with ": account not found" when
// there is no such account; a null name is EINVAL ": null name".
UserInfo lookupUser(bool byName, const char* name, uid_t uid);
// The account name of uid, or def when the look-up fails.
plat::String userNameOrDefault(uid_t uid, const char* def);

// Reads one line into line and splits it at the first '=': line then holds
// the name and the result points (inside line) at the value, unquoted as a
// shell would for a single- or double-quoted value. Null when there is no
// '=' or the quotes do not match. End of stream before any byte throws as
// the stream does.
const char* readShellAssignment(rdr::InStream& in, plat::DString& line);

} // namespace os
