#pragma once
// Copies of this program that others start by their path: root through the
// elevation program, the desktop through the sign-in scheme's entry. The
// path the program was started from may lie in a folder other users can
// rename entries in (a shared download folder, /tmp), so what they start is
// a copy of the running image ("/proc/self/exe", whatever has happened to
// its path since) in a private folder of the user's, which nobody else can
// replace now or later.
//
// The calls here wait for the disk: callers on a loop run them through
// io::DiskWorker.

#include "zudadu/base/plat/String.h"

#include <vector>

namespace os {

// The folder of the user's own program copies below HOME:
// "<HOME, links resolved>/.local/share/<application name>". Throws
// plat::Exception "HOME dir not found" when HOME is unset or not a folder.
plat::String getUserProgramDir();
// The user's private folder in /tmp ("/tmp/.<pathComp>-<euid>"), as a path
// only (nothing is checked or made here).
plat::String getUserTmpProgramDir();

// Copies the running image to "<dir>/<name>" in the first of dirs that
// passes plat::openTrustedFolder (made when missing) and lies on a file
// system that lets programs run (not mounted noexec). The copy is made
// through the checked folder's descriptor with O_EXCL after removing a
// file of that name left there, mode 0700; its whole length is written,
// checked and flushed to the disk (fsync) before its path is returned.
// When no folder serves, throws plat::Exception "No private folder to run
// the program from: " followed by each folder's reason.
plat::String copyOwnProgram(const std::vector<plat::String>& dirs, const char* name);

// Removes "<dir>/<name>" for each of dirs (a missing one is fine); never
// fails.
void removeOwnProgramCopies(const std::vector<plat::String>& dirs, const char* name);

} // namespace os
