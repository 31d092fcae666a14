#pragma once
// os::mountPointOf: the mount point of the mount that holds a path, the
// folder that "mount -o remount" takes.

#include "zudadu/base/plat/String.h"

namespace os {

// The mount point of the mount that holds the file or folder at path,
// links resolved: the topmost folder of path's real path that lies in the
// same mount as path. The mount is told by its id (statx, else the id
// name_to_handle_at gives), not by the device number, which a bind mount
// shares with the mount it shows. The climb stops below a folder that
// cannot be examined. Where the system tells no mount id, the real path
// itself; a null String when path cannot be resolved.
plat::String mountPointOf(const char* path);

} // namespace os
