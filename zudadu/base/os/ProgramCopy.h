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
// The calls here wait for the disk (a copy is written whole; a look at a
// copy's place reads the whole file there, unless it is a copy this process
// wrote, unchanged since): callers on a loop run them through
// io::DiskWorker.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/TrustedWalk.h"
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
// may be), and each place tried with its refusal (its text the reason as
// the message gives it), in the message's order: the folders of dirs, then
// (programForOthers) the program's own path.
class ProgramRefused : public plat::Exception {
public:
  struct Place {
    plat::String path;           // the folder tried, or null for the program's own path
    plat::TrustRefusal refusal;  // the entry at fault, the kind of fault and the reason
  };
  explicit ProgramRefused(std::vector<Place> tried);
  std::vector<Place> places;
  // HOME with its links resolved, when the caller knows it (null
  // otherwise): a fault at HOME or above it is in every folder below it.
  plat::String home;
};

// Each copy this program writes is recorded beside it, in
// "<dir>/.<name>.copy": one line with the copy's content as written, its
// length and its SHA-256 digest. A copy is known by its content alone, so
// that it is still known after its file system comes back under another
// device number (a renumbered loop device; network and some other file
// systems number their devices at mount time) or after a restore from a
// backup (another inode and time). Only a regular file at the copy's place
// whose content is the recorded one, byte for byte, is ever replaced or
// removed as a copy (the length is compared first, then the digest of that
// many bytes); anything else there (an older version of the program the
// user keeps, say) is the user's and stays. The digest is taken from the
// bytes as they are written; within the process that wrote it, the copy is
// known without being read again while it is the same file (device and
// inode) with the length, modification and change time it had once named,
// and its record holds the digest this process took, where those times
// tell every change: on a file system that keeps them finer than a
// millisecond (not both on a whole millisecond, as they are for a while on
// about one machine in 10^6), once the clock has passed the copy's change
// time (a few clock ticks are waited for at most; a change time still
// ahead of the clock then, as on a file server whose clock runs ahead,
// tells nothing), and where no other process opened or changed the copy
// until then (a change within the clock tick it was named in may keep its
// times, as on ramfs): it is watched (inotify) from before it has a name,
// so a copy written at its name, where the file system has no unnamed
// files, is not known. A copy not known so is judged by its content wherever it
// is looked at, and an abort's removal is given nothing of it to take
// (WrittenCopy stays empty): it stays until a later run replaces or removes
// it by its record (see os::removeUriSchemeFilesForAbort). A record goes only
// when nothing lies at its place any more, or with the copy it names when
// this program replaces or removes it; a file there that is not the copy
// leaves it as it is. Records of the earlier form ("copy dev=.. ino=.. size=.. mtime=..")
// are read too: the file there with that inode, length and modification
// time (to the nanosecond) is the copy, whatever its device number now.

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
// "<dir>/<name>". A folder on a mount that is noexec is refused with
// plat::TrustFault::noexec at that mount's mount point (os::mountPointOf):
// "<mount point> does not let programs run (noexec)"; where the walk
// reached it through a link of the user's that lies where programs may
// run (so on another mount, whatever device the two share), the link is
// named instead (the user may replace it), with the folder it leads to
// (resolved) as related: "<link> leads to <folder>, whose mount <mount
// point> does not let programs run (noexec)" ("<link> leads to <mount
// point>, which ..." where the two are one). A copy that cannot be made or
// written whole leaves nothing behind, and the next folder is tried; a
// removal, making or write refused in the folder is judged by
// plat::writeFaultAt at the folder (no room left, ENOSPC or EDQUOT, is
// plat::TrustFault::full, the user's link onto that file system as
// related). When no folder serves, throws ProgramRefused "No private
// folder to run the program from: " followed by each folder's reason.
// written, when given, gets the copy as this process wrote it where this
// process knows it (see above), else nothing (empty).
class WrittenCopy;
plat::String copyOwnProgram(const std::vector<plat::String>& dirs, const char* name,
                            WrittenCopy* written = nullptr);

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
// with trustedOwnProgramPath's refusal). written, when given, gets the
// copy as copyOwnProgram gives it.
plat::String programForOthers(const std::vector<plat::String>& dirs, const char* name,
                              bool& copied, WrittenCopy* written = nullptr);

// Removes the copy this program wrote at "<dir>/<name>", and its record,
// for each of dirs that passes plat::openTrustedFolder (not made), through
// the folder's descriptor. A file its record does not name (the user's),
// and the running program itself, are never removed; a missing one is
// fine. Never fails.
void removeOwnProgramCopies(const std::vector<plat::String>& dirs, const char* name);

// A copy as this process wrote it, for a removal that cannot read its
// record (an abort's signal handler): the folder it was written in, open,
// its name, and the file's device, inode, length and change time as named.
// Within one process these tell the copy apart from anything put at its
// place since: every write, truncation or change of its times moves the
// change time, and nothing sets it back (a rewrite of the same length with
// its modification time set back is caught too). Empty (no folder) until
// copyOwnProgram fills it in, and where its times cannot tell so (the
// copy is not known to this process: see above); the folder's descriptor
// is closed with the holder. Move-only.
class WrittenCopy {
public:
  WrittenCopy() = default;
  ~WrittenCopy();
  WrittenCopy(WrittenCopy&& other) noexcept;
  WrittenCopy& operator=(WrittenCopy&& other) noexcept;
  WrittenCopy(const WrittenCopy&) = delete;
  WrittenCopy& operator=(const WrittenCopy&) = delete;

  // The folder's descriptor, or -1; the caller owns what it takes.
  int takeFolder();
  bool empty() const { return folder < 0; }

  int folder = -1;
  plat::String name;
  unsigned long long dev = 0, ino = 0;
  long long size = 0, ctimeSec = 0, ctimeNsec = 0;
};

} // namespace os
