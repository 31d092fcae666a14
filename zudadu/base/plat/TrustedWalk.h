#pragma once
// The checked walk: opening files and folders from "/" one descriptor per
// folder, so that what is read or started is what was checked, and the
// refusals that tell the user what to change.

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <vector>

namespace plat {

class LogSrc;

// Files found through a folder that other users may be able to write, such
// as the program's own folder: a "top" is a folder found there (e.g.
// "<program dir>/ziz"). A file below a top may choose what this process
// does only when the file and every folder from "/" down to it are owned by
// root or the effective user and writable by no one else, and none of them
// is a symbolic link, and the file is a regular file. Group write is
// accepted only through the user's private group (GroupHolding::userAlone,
// UserDb.h) and only when no access list widens it. Above the top, a sticky folder owned
// by root (like /tmp, where others cannot replace what the user owns) may
// be open to all. Missing: the file (or a folder on the way) is not there.
enum class FileTrust { trusted, missing, refused };

// A regular file the gate opened for reading; what is read from it is the
// file that was checked. Move-only; closes its descriptor.
class CheckedFile {
public:
  CheckedFile() = default;
  ~CheckedFile();
  CheckedFile(CheckedFile&& other) noexcept;
  CheckedFile& operator=(CheckedFile&& other) noexcept;
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The path the file was opened through ("" when not open).
  const char* path() const { return path_.c_str(); }
  // The size fstat gave when it was opened.
  long long size() const { return size_; }
  // The whole file, at most limit bytes, as StdioFile::readAll (more
  // throws "Error: file is too large (%lld > %d)").
  void readAll(MBuf<unsigned char>& out, int limit) const;
  // The descriptor, now the caller's; the object is left closed.
  int release();
  void close();

private:
  friend FileTrust openOwnedBelow(const char*, const char*, CheckedFile&, String&);
  friend CheckedFile openIfMayBeRead(const std::vector<String>&, const char*, LogSrc&);
  int fd_ = -1;
  long long size_ = 0;
  String path_{""};
};

// The check: path is opened by a walk from "/" with one descriptor per
// folder (no component is looked up by name twice), and out holds the
// file when trusted. On refused, why names the entry at fault and the
// reason. A file that passes but cannot be opened (other than by being
// gone) throws SystemExceptionFmt "Error opening \"%s\"".
FileTrust openOwnedBelow(const char* top, const char* path, CheckedFile& out, String& why);
// The same check, the file closed again.
FileTrust pathCheckOwnedBelow(const char* top, const char* path, String& why);
// The one gate of the readers of such files: path opened for reading when
// it may be read, that is when it lies below none of tops (opened as it
// is), or lies below one and passes openOwnedBelow (the descriptor the
// walk checked). Not open for a missing file (the reader skips it, as it
// would skip a file that is not there) and for a refused one, which is
// logged at error level on log as "Ignoring %s: %s" (path and why, each
// escaped by escapeForDisplay). A file
// below no top that is there but cannot be opened (or is a folder) throws
// SystemExceptionFmt "Error opening \"%s\"".
CheckedFile openIfMayBeRead(const std::vector<String>& tops, const char* path, LogSrc& log);
// Whether openIfMayBeRead would give the file; readers read through
// openIfMayBeRead instead, so that what they read is what was checked.
bool fileMayBeRead(const std::vector<String>& tops, const char* path, LogSrc& log);
// The lookup of one named file in an ordered list of folders (such as the
// data directories): the first dirs[i]/name that is there and passes
// openIfMayBeRead; a refused one is passed over for the next folder as a
// missing one is. Not open when none; throws as openIfMayBeRead does.
CheckedFile findFileMayBeRead(const std::vector<String>& dirs, const std::vector<String>& tops,
                              const char* name, LogSrc& log);

// The kind of fault behind a refused place: what the user would have to
// change. The walk below gives the kinds up to noexec's; the others come
// from callers that judge what the walk cannot see (the file system's mount
// flags, what lies at a copy's place, a desktop tool's failure, a path that
// launchers do not read).
enum class TrustFault {
  other,             // cannot be made, opened or examined; not a folder
  writableByOthers,  // open to all for writing
  writableByGroup,   // a group another account holds
  unboundedGroup,    // a group no other account was found to hold, but which
                     // the databases cannot show to be the user's alone (or
                     // did not answer about in time)
  accessList,        // an access list gives another user or group write
  otherOwner,        // owned by another user
  rootOwned,         // root's, where the user must make or write entries
  notWritable,       // the user's own, but not writable by the user (its mode)
  readOnly,          // on a file system mounted read-only
  full,              // on a file system with no space or no inodes left, or
                     // over the user's quota there
  link,              // a symbolic link of another user
  linkLoop,          // a link that leads round in a circle (too many links)
  linkWay,           // a link whose way leads through /proc or a sticky folder
                     // others may write: the path is the first link of the
                     // path given
  linkMissing,       // a link followed to a folder that is not there and
                     // cannot be made (a drive that is not mounted): the
                     // path is the link (see openTrustedFolder)
  noexec,            // on a file system that lets no program run
  keptProgram,       // the running program itself lies at the copy's place
  occupied,          // a file this program did not write lies at the copy's place
  toolFailed,        // a desktop tool failed with nothing at fault in what it
                     // writes: the path is the tool
  toolMissing,       // a desktop tool is not there: the path is the tool
  toolUnstartable,   // a desktop tool is there but cannot be started (not
                     // executable, its interpreter missing): the path is the tool
  unreadablePath,    // a path launchers do not read (a "%", not UTF-8): nothing
                     // the user can change makes it serve
};
// The kind's name as written in code ("rootOwned"), for logs and tests.
const char* trustFaultName(TrustFault fault);
// The kind of fault behind a write, or the making of an entry, refused
// with code (an errno value) in the folder or on the file whose stat is
// st, on a file system mounted read-only when readOnlyFs: readOnly for
// EROFS or readOnlyFs; full for ENOSPC and EDQUOT (no space, no inodes, or
// the user's quota); for a refused permission (EACCES, EPERM) rootOwned
// when root owns it and the user is not root, otherOwner when another user
// does, notWritable when it is the user's own (its mode or attributes);
// other for any other code.
TrustFault writeFaultOf(int code, const struct stat& st, bool readOnlyFs);
// The same for the entry behind fd (an O_PATH descriptor will do), its
// stat and its mount's read-only flag read through fd; readOnly and full
// need no stat, other when it is needed and fd cannot be examined.
TrustFault writeFaultAt(int code, int fd);

// What may be offered at a refused place (plat::judgeRefusal,
// RefusalJudge.h, decides it; every page renders from it). byAdmin in the
// refusal tells whether the administrator does it, not the user.
enum class Remedy {
  none,             // nothing either may change that the page can name
  replaceLink,      // the link (related) replaced with a folder of the user's own
  removeLink,       // the link at the entry's own place (related) removed; its
                    // target is left as it is
  mountOrReplace,   // linkMissing: the drive mounted, or the link replaced
  unmount,          // what is mounted at mount unmounted (by the administrator)
  moveAside,        // the entry moved aside (renamed; never removed: it may be
                    // another's), the folder's page making a new one in its place
  makeOwn,          // the folder made the user's own (HOME's own mount only)
  makeWritable,     // the user's own entry: its mode gives write (and search)
  remountWritable,  // the file system remounted read-write
  freeSpace,        // room made on the full file system; shared: others' files
                    // may fill it
};
// The remedy's name as written in code ("moveAside"), for logs and tests.
const char* remedyName(Remedy remedy);

// One refusal: the kind, the entry at fault (one that exists, the first
// existing part of a folder that cannot be made; null when none is named)
// and the reason as logs give it.
// related: a second name the fault's sentence gives, null when none: the
// group's name (or number) for writableByGroup and unboundedGroup, for
// linkMissing the missing folder the link leads to, resolved (the link's
// target when that is what is missing), for full the link of the user's
// that leads onto the file system at fault from another one (the user may
// replace it; none when there is no such link), for noexec named at such
// a link of the user's (the path) the folder it leads to, resolved, for
// rootOwned and otherOwner from the walk the last link of the user's it
// followed before the fault (the user may replace it; none when it
// followed no link of the user's), the package that brings the tool for
// toolFailed, toolMissing and toolUnstartable.
// mayBeMadeOwn: for rootOwned, the entry is a folder that may be offered
// to be made the user's own (plat::folderMayBeMadeOwn, HomePlace.h):
// inside HOME by its real path, on the mount of HOME's own folder and no
// mount point from HOME down to it; false for another user's folder, a
// file, elsewhere, or where that is not known. Judged when the refusal is made: a mount or link put at the
// place after the page was shown is not seen (a residue: whoever follows
// the remedy acts on what is there then).
// mount: for rootOwned and otherOwner, where the entry lies inside HOME by
// its real path and something is mounted anywhere from HOME (itself
// included) down to it, that mount point (plat::homeMountOver): root
// unmounts it; a folder put in its place would not serve. Null otherwise.
// noSearch: for notWritable, a folder whose mode gives no search (it
// cannot be entered, whatever its mode gives of write).
// fileLink: for rootOwned and otherOwner, related is the user's link at a
// file's own place, leading to a file: the user removes it (a folder in
// its place would not serve).
// file: for rootOwned and otherOwner, the entry is not a folder: never to
// be made one's own (a hard link may make it anyone's), but moved out of
// its folder; movable: the user may move the entry (a file, or a folder
// to be moved aside) out of its place (writes and searches its folder,
// which is not another's sticky one), else root does.
// remedy, byAdmin: what may be offered, and whether the administrator
// does it (plat::judgeRefusal); none where the refusal was not judged.
// shared: full, on a file system whose mount point is not a folder of the
// user's alone (others' files may fill it).
struct TrustRefusal {
  TrustFault fault = TrustFault::other;
  Remedy remedy = Remedy::none;
  bool byAdmin = false;
  bool shared = false;
  String path;
  String text;
  String related;
  bool mayBeMadeOwn = false;
  String mount;
  bool noSearch = false;
  bool fileLink = false;
  bool file = false;
  bool movable = false;
};

// The walk for files that others run or read by path (a program copy that
// root or the desktop starts, or the program itself): the path is opened
// from "/" with one O_PATH descriptor per folder, each entry looked up once
// through its folder's descriptor. Every folder on the way must pass the
// check of openOwnedBelow (owned by root or the effective user, writable by
// no one else, group write only through the user's private group and no
// access list widening it). A symbolic link is followed only when nobody
// but the user or root can change it and it means the same to every
// process: it lies in a folder that passed, root or the effective user owns
// it, and it does not lie on /proc (like /proc/self/cwd, reached also
// through /dev/fd and /dev/stdin). Its target is walked by the same rule,
// from "/" when absolute, else from the link's folder, and ".." goes back
// to the folder walked before (never looked up by name). At most 40 links
// are followed on one walk. A link of another user, a link on /proc, or
// more links than that (a loop), is refused. Group write of the user's
// private group passes; a group another account holds is refused as
// writableByGroup, one the databases cannot show to be the user's alone
// as unboundedGroup, both with the group's name (or number) as related.
//
// A folder for such files: path opened (O_PATH) by the walk, creating the
// missing folders (mode 0700) when create. Above the folder itself, a
// sticky folder owned by root (like /tmp) may be open to all, but only
// before the walk has followed a link: a link keeps pointing to its name
// after the folder has been cleared, when another user may take it. A
// folder reached after a link is judged so however it is reached: one
// that ".." leads back to is judged again. The
// folder itself must be the effective user's and writable by no one else
// (read and search by others are fine: 0700, 0750 and 0755 pass), and must
// take files: writable and searchable by the user, on a file system mounted
// read-write. -1 with why naming the entry at fault and the reason when
// refused or when a folder cannot be made.
//
// refusal, when given, gets the whole refusal (its text is why), for
// callers that tell the user what to change. Its path is an entry that
// exists and has the fault: a folder that cannot be made is judged at the
// first part of its path that exists, the folder that cannot take its
// name, with the kind writeFaultOf gives (read-only file system, a full
// one, root's folder, the user's folder whose mode takes away write or
// search), except where it is linkMissing (below); a folder that cannot
// give the next entry is judged so too; a link's way is named by the first
// link of the path given; a missing folder not to be made names none. A
// folder that cannot be made for want of space, inodes or quota (ENOSPC,
// EDQUOT) is full, with as related the last link of the user's (below)
// that the walk followed before reaching the
// folder, when that link lies on another file system (a folder in its
// place on the full one would take room there too).
// A folder is linkMissing where it is not there as a link leads there and
// the user (not root) could not make it there: root's folder refuses it
// (permission, or a read-only file system, which the system reports before
// the permission), and either it is part of a link's target still being
// walked, whether that folder holds entries or not, or its place is the
// folder a link's target ended at and that folder holds nothing (a mount
// point whose drive is not mounted, where a folder made would vanish when
// the drive comes; a folder the user cannot read is not taken to be
// empty). It is named by the link that leads there (the outermost one
// whose target is being walked, else the outermost one whose target ended
// at that folder), with the missing folder's path as the walk reached it
// as related: "<link> leads to <missing>, which is not there (<folder>
// cannot take the folder <name>: <reason>)". A folder of the user's own
// keeps its kind where a link leads too (its mode, a read-only or full
// file system), and so does root's folder that a link's target ended at
// and that holds entries.
// A folder of root's or of another user that is refused (rootOwned,
// otherOwner: it cannot take or give an entry, it is another user's on the
// way, or it is the folder asked for and not the user's own) and that the
// walk reached after following a link of the user's, whether it is that
// link's target or lies below it, has the last such link as related: the
// user may replace it with a folder of their own. A link of the user's is
// one the user may remove: the user's own, or one in a folder of the
// user's (such as root's link left in HOME by a command run as root),
// never for root. Its mayBeMadeOwn and mount tell whether it may be made
// the user's own, and the mount that brings it into HOME. A folder of the user's
// own refused as notWritable tells whether its mode gives no search
// (noSearch).
//
// userLink, when given, gets on success the last link of the user's that
// the walk followed before reaching the folder, when it lies on another
// file system than the folder ("" when none): the caller that refuses the
// folder's file system may name it.
int openTrustedFolder(const char* path, bool create, String& why,
                      TrustRefusal* refusal = nullptr, String* userLink = nullptr);
// A folder to write a file into now, through the descriptor returned
// (openat, renameat), as the save of the user's settings does: path opened
// (O_PATH) by the walk above, the missing folders made (0700, mkdirat on
// the walk's descriptors), where a symbolic link is followed only when it
// is root's or the user's and not on /proc (another user's is refused as
// link, a loop as linkLoop), and every folder from "/" to the folder itself
// must be root's or the user's (another user's is refused as otherOwner,
// with the user's link on the way as openTrustedFolder gives it). Along a
// link's target, only the folder the target itself names is made, and only
// in a folder that holds entries (a drive there); a folder missing higher
// up in the target, or in a folder that holds nothing (a mount point whose
// drive is not mounted: a folder made there would vanish when the drive
// comes), is linkMissing with nothing made, and so is the target that
// cannot be made (openTrustedFolder's linkMissing), named by the link. Who else may write a folder is not judged
// (a folder shared with a group, root's sticky one, /tmp after a link):
// what is written goes through the descriptor, into the folder the walk
// checked, whatever is put at the path meanwhile, and is judged by the
// write itself (root's folder the user may not write refuses it).
int openFolderToWrite(const char* path, String& why, TrustRefusal* refusal = nullptr);
// A file others start by path (the program itself): opened (O_PATH) by the
// walk, where every folder from "/" must pass with no exception for sticky
// folders (what is left in /tmp may be taken by another user once it has
// been cleared), and the file must be a regular file owned by root or the
// effective user and writable by no one else. -1 with why when refused or
// missing.
int openTrustedFile(const char* path, String& why, TrustRefusal* refusal = nullptr);

// The last symbolic link of the user's (one the effective user, who is not
// root, may remove: owned by that user, or lying in a folder of that
// user's, whoever made it) that resolving path follows, as openTrustedFolder's walk
// follows links ("." skipped, ".." going back to the folder reached
// before, a link's target resolved in its place), whatever mount or file
// system it lies on. Where an entry on the way is not there, the last such
// link before it. "" when there is none, when the effective user is root,
// or when path cannot be resolved (more than 40 links, a link that cannot
// be read).
String lastUserLink(const char* path);
// The same for the last link of anyone's (root's link in root's folder
// too); "" when path follows none.
String lastLinkOf(const char* path);

} // namespace plat
