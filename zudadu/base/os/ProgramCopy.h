#pragma once
// Copies of this program that others start by their path: root through the
// elevation program, the desktop through the sign-in scheme's entry. The
// path the program was started from may lie in a folder other users can
// rename entries in (a shared download folder, /tmp), so what they start is
// a copy of the running image ("/proc/self/exe", whatever has happened to
// its path since) in a private folder of the user's, which nobody else can
// replace now or later. Where the program's own path already is such a
// path (a system folder, or folders only the user can change), others are
// given that path and no copy is made.
//
// The calls here wait for the disk: callers on a loop run them through
// io::DiskWorker.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Path.h"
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

// The failure of copyOwnProgram and programForOthers when no place serves:
// the message (cut after a word, marked, when it is longer than a message
// may be), and each place tried with its reason in structured form, in the
// message's order: the folders of dirs, then (programForOthers) the
// program's own path.
class ProgramRefused : public plat::Exception {
public:
  struct Place {
    plat::String path;           // the folder tried, or null for the program's own path
    plat::TrustRefusal refusal;  // the entry at fault and the kind of fault
    plat::String why;            // the reason as the message gives it
  };
  explicit ProgramRefused(std::vector<Place> tried);
  std::vector<Place> places;
  // HOME with its links resolved, when the caller knows it (null
  // otherwise): a fault at HOME or above it is in every folder below it.
  plat::String home;
};

// Copies the running image to "<dir>/<name>" in the first of dirs that
// passes plat::openTrustedFolder (made when missing), lies on a file system
// that lets programs run (not mounted noexec) and takes the whole copy. The
// copy is made through the checked folder's descriptor with O_EXCL after
// removing a file of that name left there, mode 0700; its whole length is
// written, checked and flushed to the disk (fsync) before its path is
// returned. The running program itself, kept there by the user, is never
// removed or written over: that folder is passed over with "<dir>/<name>
// is the running program itself, which no copy replaces". A copy that
// cannot be made or written whole (no room left, say) is removed and the
// next folder is tried. When no folder serves, throws ProgramRefused "No
// private folder to run the program from: " followed by each folder's
// reason.
plat::String copyOwnProgram(const std::vector<plat::String>& dirs, const char* name);

// The path of the running program when others may start it by that path:
// the path "/proc/self/exe" names passes plat::openTrustedFile (a system
// folder such as /usr/bin, or folders only root and the user can change)
// and the file there is the running image (same device and inode). A null
// String otherwise, with why.
plat::String trustedOwnProgramPath(plat::String& why);

// What others are to start: the program's own path when
// trustedOwnProgramPath gives it (copied false; no copy is made), else
// copyOwnProgram(dirs, name) (copied true). When neither serves, throws the
// failure of copyOwnProgram with "; the program's own path: " and why it
// does not serve appended (ProgramRefused, the own path its last place).
plat::String programForOthers(const std::vector<plat::String>& dirs, const char* name,
                              bool& copied);

// Removes "<dir>/<name>" for each of dirs that passes
// plat::openTrustedFolder (not made), through the folder's descriptor; a
// missing one is fine, and the running program itself is never removed.
// Never fails.
void removeOwnProgramCopies(const std::vector<plat::String>& dirs, const char* name);

} // namespace os
