#pragma once
// The one judge of a refused path: what is at fault where the system
// refused a read, a write or the making of a folder, and what may be
// offered to mend it. Every page that tells the user what to change (the
// settings page, the download page, the sign-in page, the registration,
// the program copy's folder) renders from its answer and judges nothing
// on its own. Reads the disk: not on the UI thread.

#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/TrustedWalk.h"

namespace plat {

// What was refused at the path given: reading the file there, writing the
// file there (or a folder there taking an entry), or making the folder
// there (and those missing above it).
enum class RefusedCall { reading, writing, making };

// The mount point of the mount holding a path (os::mountPointOf), which a
// read-only or full file system is named by; passed in by the callers
// above plat. Null: the entry itself is named.
using MountPointLookup = String (*)(const char* path);

// The judge of the call refused with code (an errno value) at path. The
// answer is a TrustRefusal: the kind, the entry named (path), the second
// name (related), the remedy and who carries it out (byAdmin), with the
// fields the sign-in advice reads (file, movable, fileLink, mayBeMadeOwn,
// mount, noSearch, shared) set to agree with the remedy. Its text is left
// empty for the caller.
//
// A remedy is followed literally, by the user or by root, on whatever the
// name reaches (a link, a hard link, a mount), so the judging goes by the
// real entries:
// The link to replace or remove is related, except for the link kind,
// where it is path itself.
// - Another user's link on the way (neither the user's nor root's; the
//   last link resolving path follows): link, named by it (path),
//   replaceLink (removeLink where it stands at the file's own place), by
//   the administrator where the user may not
//   rename it in its folder.
// - Not there (or making): the first entry there from path up (lstat) is
//   a link leading to nothing (a drive not mounted): linkMissing, named by
//   the link, related its target as a path from "/"; the drive mounted or
//   the link replaced (mountOrReplace). Else it is judged at the nearest
//   folder there, as a folder that refused an entry; ENOENT with nothing
//   there to judge is other.
// - A file's place (reading or writing a file) whose folder takes no entry
//   of the user's (no write or search, a read-only file system), or is
//   root's or another's outside HOME reached through the user's link, is
//   judged at that folder: a file is never moved out of a folder nobody lets the
//   user write, and a system file is never to be moved.
// - The file's place is a link (lstat) to root's or another user's entry:
//   removeLink, related the link (path the real entry); the administrator
//   does it where the user may not rename in the link's folder (or a
//   sticky one of another's). A folder at a file's place (EISDIR) is
//   occupied, moved aside.
// - readOnly, full: named by the mount point (lookup); remountWritable,
//   freeSpace (shared where the mount point is not a folder of the user's
//   alone). notWritable: the user's own (noSearch for a folder without
//   search); makeWritable.
// - rootOwned, otherOwner: where something is mounted anywhere from HOME
//   down to the entry (HOME itself, against its parent, included;
//   plat::homeMountOver), unmount, by the administrator, mount naming
//   it. Else root's folder that plat::folderMayBeMadeOwn allows (below
//   HOME, on HOME's mount, no mount point from HOME down): makeOwn. Else a
//   folder outside HOME by its real path reached through a link (the last
//   one on the way): replaceLink, related the link, by the administrator
//   where the link is not the user's to remove (root's link in root's
//   folder). Else moveAside, by the user where the user may rename the
//   entry in its folder (writes and searches it, and it is not a sticky
//   folder of another's), else by the administrator (never removing what
//   is another's); a file reached through the user's link keeps that link
//   as related (named, never to be removed: other programs' settings may
//   live behind it).
// Residue: an entry swapped after the judging is what the remedy then
// reaches; the page names what was there when it was judged.
TrustRefusal judgeRefusal(const char* path, int code, RefusedCall call,
                          MountPointLookup mountPointOf = nullptr);

// The remedy for r, a refusal of root's or another user's entry at r.path
// (rootOwned, otherOwner), as judgeRefusal gives it; related, when set, is
// the user's link the caller's walk followed there, linkFollowed the last
// link of anyone's it followed (null or "" for none), where r.path is the
// real path the walk reached. Nothing for other kinds.
void judgeOwnersRemedy(TrustRefusal& r, const char* linkFollowed = nullptr);

// The remedy for r, a refusal the trusted walk made (the entry and its
// kind its own), where none is set yet: as judgeRefusal gives it for the
// kind (another user's link, named as r.path, replaceLink by whoever may
// rename it in its folder; linkMissing mountOrReplace; readOnly, full,
// notWritable; rootOwned and otherOwner by judgeOwnersRemedy). Nothing for
// the kinds no remedy here mends (a group, an access list, a link's way).
void judgeRemedy(TrustRefusal& r, const char* linkFollowed = nullptr);

} // namespace plat
