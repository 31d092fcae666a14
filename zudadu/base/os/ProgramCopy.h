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

// Each copy this program writes is recorded beside it, in
// "<dir>/.<name>.copy": one line naming the file (device and inode) and its
// content as written (length, modification time to the nanosecond). Only
// the file its record names, unchanged, is ever replaced or removed as a
// copy; anything else at a copy's place (an older version of the program
// the user keeps there, say) is the user's and stays. A record that names
// no file there any more (gone, another file, or changed) is dropped when
// next looked at.

// Copies the running image to "<dir>/<name>" in the first of dirs that
// passes plat::openTrustedFolder (made when missing), lies on a file system
// that lets programs run (not mounted noexec) and takes the whole copy. The
// copy is made through the checked folder's descriptor, mode 0700: written
// unnamed (O_TMPFILE) where the file system can, its whole length checked
// and flushed to the disk (fsync), recorded, then given its name (never
// over a file: a name taken meanwhile fails); elsewhere written at its name
// with O_EXCL and recorded once whole. A copy this program wrote earlier is
// replaced. Anything else at the copy's place is never removed or written
// over, and that folder is passed over: the running program itself (kept
// there by the user) with "<dir>/<name> is the running program itself,
// which no copy replaces" (plat::TrustFault::keptProgram), any other file,
// link or folder with "<dir>/<name> is a file this program did not write,
// which no copy replaces" (plat::TrustFault::occupied), both with the path
// "<dir>/<name>". A copy that cannot be made or written whole (no room
// left, say) leaves nothing behind, and the next folder is tried. When no
// folder serves, throws ProgramRefused "No private folder to run the
// program from: " followed by each folder's reason.
plat::String copyOwnProgram(const std::vector<plat::String>& dirs, const char* name);

// The path of the running program when others may start it by that path:
// the path "/proc/self/exe" names passes plat::openTrustedFile (a system
// folder such as /usr/bin, or folders only root and the user can change)
// and the file there is the running image (same device and inode). A null
// String otherwise, with refusal: the walk's (the entry at fault and its
// kind), or "<path> is not the running program" (plat::TrustFault::other,
// the path the program was started from), or "the running program cannot
// be examined" (no path); the reason in refusal.text.
plat::String trustedOwnProgramPath(plat::TrustRefusal& refusal);

// What others are to start: the program's own path when
// trustedOwnProgramPath gives it (copied false; no copy is made), else
// copyOwnProgram(dirs, name) (copied true). When neither serves, throws the
// failure of copyOwnProgram with "; the program's own path: " and why it
// does not serve appended (ProgramRefused, the own path its last place,
// with trustedOwnProgramPath's refusal).
plat::String programForOthers(const std::vector<plat::String>& dirs, const char* name,
                              bool& copied);

// Removes the copy this program wrote at "<dir>/<name>", and its record,
// for each of dirs that passes plat::openTrustedFolder (not made), through
// the folder's descriptor. A file its record does not name (the user's),
// and the running program itself, are never removed; a missing one is
// fine. Never fails.
void removeOwnProgramCopies(const std::vector<plat::String>& dirs, const char* name);

} // namespace os
