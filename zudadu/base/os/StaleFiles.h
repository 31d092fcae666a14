#pragma once
// Removing socket files that nobody serves any more from the per-user
// temporary directories.

namespace os {

// In the own per-user temporary directory, or as root in every one
// ("/tmp/.<pathComp>-<uid>"): each entry whose first "."-separated field
// equals prefix (when given) and whose second equals name (when given) is
// tested by connecting to it; when the connection is refused or the file
// is gone it is deleted. Each test and removal holds the directory's lock
// that listeners bind and start listening under (os::DirectoryLock), so a
// socket bound a moment ago is not taken for a dead one; a directory whose
// lock stays taken is left. Only
// sockets are touched, symbolic links are never followed, and as root a
// directory is entered only when it is a real directory owned by the user
// whose uid its name carries. Returns the number of files removed; never
// throws.
int cleanStaleFiles(const char* name, const char* prefix);

// Whether, of the same entries of the own per-user temporary directory, a
// socket is served by a live process: probed as above, under the same
// lock, nothing removed. A socket whose probe cannot tell, or a directory
// whose lock stays taken, counts as served (the caller then leaves what
// such a process may still use). Waits for the disk; never throws.
bool anyServedSocket(const char* name, const char* prefix);

namespace detail {
// The same with the temporary base directory (null: "/tmp") and the
// all-users mode given.
int cleanStaleFiles(const char* name, const char* prefix, const char* base, bool allUsers);
bool anyServedSocket(const char* name, const char* prefix, const char* base);
} // namespace detail

} // namespace os
