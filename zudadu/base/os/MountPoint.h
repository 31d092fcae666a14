#pragma once
// os::mountPointOf: the mount point of the mount that holds a path, the
// folder that "mount -o remount" takes.

#include "zudadu/base/plat/String.h"

namespace os {

// The mount point of the mount that holds the file or folder at path,
// links resolved: the topmost folder of path's real path that lies in the
// same mount as path. The mount is told by its id (statx), not by the
// device number, which a bind mount shares with the mount it shows; the
// climb stops below a folder that cannot be examined. Where statx tells no
// mount id (kernels before 5.8), the mount table (/proc/self/mountinfo)
// tells it: the mount whose id name_to_handle_at gives where that one's
// mount point holds the path, else the mount whose mount point is the
// longest that holds it and that no later mount hides (one mounted at or
// above its mount point that is not its ancestor, such as a second mount
// at the same point). Where neither tells, the real path itself; a null
// String when path cannot be resolved. Reads the disk: not on the UI
// thread.
plat::String mountPointOf(const char* path);

// mountPointOf with statx's mount id taken (statxMountId) or not, as on a
// kernel that has none: the second way, for tests.
plat::String mountPointOf(const char* path, bool statxMountId);

} // namespace os
