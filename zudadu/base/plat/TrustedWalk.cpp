#include "zudadu/base/plat/TrustedWalk.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/HomePlace.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/RefusalJudge.h"
#include "zudadu/base/plat/StdioFile.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/UserDb.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

// Who may write the entry behind fd besides its owner, by its access list
// when it has one: with a list, the group bits of the mode are the list's
// mask and say nothing about who they are; the owning group's own entry
// says whether its members may write, and named users or groups may be
// given write of their own. A list that cannot be read counts as giving
// write to others. Asked only where the mode's group bits give write: with
// a list, its mask lets every entry it bounds write.
struct GroupWrite {
  bool byList = false;   // a named user or group of the list may write
  bool byGroup = false;  // the owning group's members may write
};
GroupWrite groupWrite(int fd, const struct stat& st) {
  GroupWrite out;
  bool maskWrites = (st.st_mode & S_IWGRP) != 0;
  char proc[64];
  snprintf(proc, sizeof(proc), "/proc/self/fd/%d", fd);
  unsigned char buf[4 + 8 * 64];
  ssize_t n = getxattr(proc, "system.posix_acl_access", buf, sizeof(buf));
  if (n < 0) {
    out.byList = !(errno == ENODATA || errno == ENOTSUP);
    out.byGroup = maskWrites;
    return out;
  }
  // A version word, then entries of {tag u16, permissions u16, id u32}.
  const unsigned tagUser = 0x02, tagGroupObj = 0x04, tagGroup = 0x08, tagMask = 0x10;
  const unsigned permWrite = 0x02;
  if (n < 4 || (n - 4) % 8 != 0) {
    out.byList = true;
    return out;
  }
  bool hasMask = false, groupObjWrites = maskWrites;
  for (ssize_t off = 4; off < n; off += 8) {
    unsigned tag = buf[off] | (unsigned)buf[off + 1] << 8;
    unsigned perm = buf[off + 2] | (unsigned)buf[off + 3] << 8;
    if ((tag == tagUser || tag == tagGroup) && (perm & permWrite)) out.byList = true;
    if (tag == tagGroupObj) groupObjWrites = (perm & permWrite) != 0;
    if (tag == tagMask) hasMask = true;
  }
  out.byGroup = groupObjWrites && (maskWrites || !hasMask);
  return out;
}

// One refusal: the entry at fault (null when none is), the kind, the text.
TrustRefusal refusalOf(TrustFault fault, const std::string& path, const std::string& text) {
  TrustRefusal r;
  r.fault = fault;
  if (!path.empty()) r.path.assign(path.c_str());
  r.text.assign(text.c_str());
  return r;
}

// The group answers of one walk, taken from the process's (UserDb.h: one
// answer per group for the whole process).
class GroupHoldings {
public:
  GroupHolding of(gid_t gid) {
    auto it = answers_.find(gid);
    if (it != answers_.end()) return it->second;
    GroupHolding answer = groupHolding(geteuid(), gid);
    answers_[gid] = answer;
    return answer;
  }

private:
  std::map<gid_t, GroupHolding> answers_;
};

// Whether an entry of the walk (p, st from fstat of fd) is refused, with
// the refusal in out. aboveTop: the entry is a folder above the top, where
// a sticky folder of root's may be open to all.
bool entryProblem(const std::string& p, int fd, const struct stat& st, bool aboveTop,
                  GroupHoldings& groups, TrustRefusal& out) {
  char buf[160];
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    snprintf(buf, sizeof(buf), " is owned by another user (uid %u)", (unsigned)st.st_uid);
    out = refusalOf(TrustFault::otherOwner, p, p + buf);
    return true;
  }
  unsigned mode = (unsigned)(st.st_mode & 07777);
  if (aboveTop && (st.st_mode & S_ISVTX) && st.st_uid == 0) return false;
  if (st.st_mode & S_IWOTH) {
    snprintf(buf, sizeof(buf), " is writable by other users (mode %04o)", mode);
    out = refusalOf(TrustFault::writableByOthers, p, p + buf);
    return true;
  }
  if (st.st_mode & S_IWGRP) {
    // The access list first: where it gives the write, the group may have
    // none.
    GroupWrite writers = groupWrite(fd, st);
    if (writers.byList) {
      snprintf(buf, sizeof(buf), " is writable by other users through its access list (mode %04o)",
               mode);
      out = refusalOf(TrustFault::accessList, p, p + buf);
      return true;
    }
    GroupHolding holding = writers.byGroup ? groups.of(st.st_gid) : GroupHolding::userAlone;
    if (holding != GroupHolding::userAlone) {
      String group = groupName(st.st_gid);
      snprintf(buf, sizeof(buf), " (mode %04o)", mode);
      std::string text = p + " is writable by group " + group.c_str() + buf;
      TrustFault fault = TrustFault::writableByGroup;
      if (holding == GroupHolding::unbounded) {
        text += ", which the account databases cannot show to be the user's alone";
        fault = TrustFault::unboundedGroup;
      } else if (holding == GroupHolding::unanswered) {
        text += ", whose holders the account databases did not tell in time";
        fault = TrustFault::unboundedGroup;
      }
      out = refusalOf(fault, p, text);
      out.related = group;
      return true;
    }
  }
  return false;
}

struct FdCloser {
  int fd = -1;
  ~FdCloser() { reset(-1); }
  void reset(int n) {
    if (fd >= 0) ::close(fd);
    fd = n;
  }
};

} // namespace

CheckedFile::~CheckedFile() { close(); }

CheckedFile::CheckedFile(CheckedFile&& other) noexcept
  : fd_(other.fd_), size_(other.size_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

CheckedFile& CheckedFile::operator=(CheckedFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    size_ = other.size_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

void CheckedFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  path_.assign("");
}

int CheckedFile::release() {
  int fd = fd_;
  fd_ = -1;
  close();
  return fd;
}

void CheckedFile::readAll(MBuf<unsigned char>& out, int limit) const {
  PLAT_ASSERT_TEXT(fd_ >= 0, "fd_ >= 0");
  int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw SystemException("dup", errno);
  FILE* f = fdopen(copy, "rb");
  if (!f) {
    int code = errno;
    ::close(copy);
    throw SystemException("fdopen", code);
  }
  StdioFile file(f);
  if (fseeko(f, 0, SEEK_SET) != 0) throw StdlibException("Reading from file failed");
  file.readAll(out, limit);
}

FileTrust openOwnedBelow(const char* top, const char* path, CheckedFile& out, String& why) {
  out.close();
  why.assign("");
  std::string t = top ? std::string(pathNormalise(top).c_str()) : std::string();
  std::string full = path ? std::string(pathNormalise(path).c_str()) : std::string();
  if (t.empty() || t[0] != '/' || t == "/" || !pathAtOrBelow(full.c_str(), t.c_str()) || full == t) {
    struct stat st;
    if (full.empty() || lstat(full.c_str(), &st) != 0) return FileTrust::missing;
    why.assign((full + " is not below " + t).c_str());
    return FileTrust::refused;
  }
  std::vector<std::string> parts = pathComponents(full.c_str());
  size_t topDepth = pathComponents(t.c_str()).size();
  std::string problem;
  auto note = [&problem](const std::string& p) {
    if (problem.empty()) problem = p;
  };
  GroupHoldings groups;
  auto judge = [&](const std::string& p, int fd, const struct stat& st, bool aboveTop) {
    TrustRefusal r;
    if (entryProblem(p, fd, st, aboveTop, groups, r)) note(r.text.c_str());
  };

  FdCloser dir;
  dir.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (dir.fd < 0 || fstat(dir.fd, &st) != 0) {
    why.assign("/ cannot be examined");
    return FileTrust::refused;
  }
  judge("/", dir.fd, st, true);
  std::string prefix;
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    prefix += "/" + parts[i];
    int next = openat(dir.fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      int code = errno;
      if (code == ENOENT || code == EACCES) return FileTrust::missing;
      if (fstatat(dir.fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FileTrust::missing;
      note(prefix + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a folder"));
      why.assign(problem.c_str());
      return FileTrust::refused;
    }
    dir.reset(next);
    if (fstat(dir.fd, &st) != 0)
      note(prefix + " cannot be examined");
    else if (!S_ISDIR(st.st_mode))
      note(prefix + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a folder"));
    else
      judge(prefix, dir.fd, st, i + 1 < topDepth);
  }
  prefix += "/" + parts.back();
  const char* name = parts.back().c_str();
  if (fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return FileTrust::missing;
  if (S_ISLNK(st.st_mode))
    note(prefix + " is a symbolic link");
  else if (!S_ISREG(st.st_mode))
    note(prefix + " is not a regular file");
  if (!problem.empty()) {
    why.assign(problem.c_str());
    return FileTrust::refused;
  }
  // Non-blocking, so that a file swapped for a pipe meanwhile cannot hold
  // the open; what was opened is examined again below.
  FdCloser file;
  file.reset(openat(dir.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) {
    int code = errno;
    if (code == ENOENT) return FileTrust::missing;
    if (code != ELOOP) throw SystemExceptionFmt("Error opening \"%s\"", code, full.c_str());
    why.assign((prefix + " is a symbolic link").c_str());
    return FileTrust::refused;
  }
  if (fstat(file.fd, &st) != 0)
    note(prefix + " cannot be examined");
  else if (!S_ISREG(st.st_mode))
    note(prefix + " is not a regular file");
  else
    judge(prefix, file.fd, st, false);
  if (!problem.empty()) {
    why.assign(problem.c_str());
    return FileTrust::refused;
  }
  int flags = fcntl(file.fd, F_GETFL);
  if (flags >= 0) fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
  out.fd_ = file.fd;
  file.fd = -1;
  out.size_ = (long long)st.st_size;
  out.path_.assign(full.c_str());
  return FileTrust::trusted;
}

const char* remedyName(Remedy remedy) {
  switch (remedy) {
    case Remedy::none: return "none";
    case Remedy::replaceLink: return "replaceLink";
    case Remedy::removeLink: return "removeLink";
    case Remedy::mountOrReplace: return "mountOrReplace";
    case Remedy::unmount: return "unmount";
    case Remedy::moveAside: return "moveAside";
    case Remedy::makeOwn: return "makeOwn";
    case Remedy::makeWritable: return "makeWritable";
    case Remedy::remountWritable: return "remountWritable";
    case Remedy::freeSpace: return "freeSpace";
  }
  return "?";
}

const char* trustFaultName(TrustFault fault) {
  switch (fault) {
    case TrustFault::other: return "other";
    case TrustFault::writableByOthers: return "writableByOthers";
    case TrustFault::writableByGroup: return "writableByGroup";
    case TrustFault::unboundedGroup: return "unboundedGroup";
    case TrustFault::accessList: return "accessList";
    case TrustFault::otherOwner: return "otherOwner";
    case TrustFault::rootOwned: return "rootOwned";
    case TrustFault::notWritable: return "notWritable";
    case TrustFault::readOnly: return "readOnly";
    case TrustFault::full: return "full";
    case TrustFault::link: return "link";
    case TrustFault::linkLoop: return "linkLoop";
    case TrustFault::linkWay: return "linkWay";
    case TrustFault::linkMissing: return "linkMissing";
    case TrustFault::noexec: return "noexec";
    case TrustFault::keptProgram: return "keptProgram";
    case TrustFault::occupied: return "occupied";
    case TrustFault::toolFailed: return "toolFailed";
    case TrustFault::toolMissing: return "toolMissing";
    case TrustFault::toolUnstartable: return "toolUnstartable";
    case TrustFault::unreadablePath: return "unreadablePath";
  }
  return "?";
}

TrustFault writeFaultOf(int code, const struct stat& st, bool readOnlyFs) {
  if (code == EROFS || readOnlyFs) return TrustFault::readOnly;
  if (code == ENOSPC || code == EDQUOT) return TrustFault::full;
  if (code != EACCES && code != EPERM) return TrustFault::other;
  if (st.st_uid == 0 && geteuid() != 0) return TrustFault::rootOwned;
  if (st.st_uid != geteuid()) return TrustFault::otherOwner;
  return TrustFault::notWritable;
}

TrustFault writeFaultAt(int code, int fd) {
  struct statvfs vfs;
  bool readOnlyFs = fstatvfs(fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
  if (code == EROFS || readOnlyFs || code == ENOSPC || code == EDQUOT) {
    struct stat none = {};
    return writeFaultOf(code, none, readOnlyFs);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return TrustFault::other;
  return writeFaultOf(code, st, false);
}

FileTrust pathCheckOwnedBelow(const char* top, const char* path, String& why) {
  CheckedFile file;
  return openOwnedBelow(top, path, file, why);
}

namespace {

constexpr int MaxWalkLinks = 40;

// The walk of openTrustedFolder and openTrustedFile: one O_PATH descriptor
// per folder from "/", each entry looked up once through its folder's
// descriptor. The folders walked so far form a stack, so that ".." goes
// back to the folder walked before (never looked up by name). A symbolic
// link in a folder that passed is followed when root or the user owns it
// and it does not lie on /proc: its target is walked from "/" when
// absolute, else from the link's folder. From the first link on, a sticky
// folder gets no exception: the link keeps its target's name, which
// another user may take once the sticky folder has been cleared. That
// holds for a folder judged before the first link that ".." leads back to:
// it is judged again.
//
// Every refusal is one TrustRefusal naming an entry that exists: the entry
// at fault, the folder on top for an entry it cannot take or give, the
// first link of the path given for a link's way, the link that leads there
// for a folder not there where a link leads (cannotMake). A missing entry
// that is not to be made names none. A folder of root's or of another user
// reached after a link of the user's gives the last such link as related
// (offerUserLink).
class TrustedWalk {
public:
  // stickyAbove: a sticky folder of root's may be open to all (above the
  // end of the walk; the end is judged by the caller).
  explicit TrustedWalk(bool stickyAbove) : stickyAbove_(stickyAbove) {}
  // ownersOnly: folders on the way are judged by their owner alone (root's
  // or the user's), for a write into the last folder through the walk's
  // descriptors (openFolderToWrite).
  TrustedWalk(bool stickyAbove, bool ownersOnly) : stickyAbove_(stickyAbove), ownersOnly_(ownersOnly) {}
  ~TrustedWalk() {
    for (Entry& e : stack_)
      if (e.fd >= 0) ::close(e.fd);
  }
  TrustedWalk(const TrustedWalk&) = delete;
  TrustedWalk& operator=(const TrustedWalk&) = delete;

  // Walks the folders of path; with lastIsFile the last component is
  // opened (O_PATH) into file instead. Missing folders are made (0700) when
  // create. False with refusal() set when refused.
  bool walk(const char* path, bool create, bool lastIsFile, int& file) {
    file = -1;
    if (!toRoot()) return false;
    pending_.clear();
    push(path);
    while (!pending_.empty()) {
      std::string name = std::move(pending_.front());
      pending_.pop_front();
      while (!ways_.empty() && ways_.back().rest > pending_.size()) ways_.pop_back();
      if (name == ".") continue;
      if (name == "..") {
        if (stack_.size() > 1) {
          ::close(stack_.back().fd);
          stack_.pop_back();
        }
        if (links_ > 0 && !top().afterLink && !judgeAgain()) return false;
        continue;
      }
      bool last = lastIsFile && pending_.empty();
      std::string at = join(name);
      int fd = openat(top().fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT && create && !last) {
        if (ownersOnly_ && notToMakeAlongLink(name)) return false;
        if (mkdirat(top().fd, name.c_str(), 0700) != 0 && errno != EEXIST)
          return fail(cannotMake(name, errno));
        fd = openat(top().fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) return fail(cannotOpen(at, errno));
      struct stat st;
      if (fstat(fd, &st) != 0) {
        ::close(fd);
        return fail(refusalOf(TrustFault::other, at, at + " cannot be examined"));
      }
      if (S_ISLNK(st.st_mode)) {
        bool followed = follow(at, fd, st);
        ::close(fd);
        if (!followed) return false;
        continue;
      }
      if (last) {
        TrustRefusal r;
        bool refused = true;
        if (!S_ISREG(st.st_mode))
          r = refusalOf(TrustFault::other, at, at + " is not a regular file");
        else
          refused = entryProblem(at, fd, st, false, groups_, r);
        if (refused) {
          ::close(fd);
          return fail(std::move(r));
        }
        file = fd;
        return true;
      }
      if (!S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(refusalOf(TrustFault::other, at, at + " is not a folder"));
      }
      pushEntry(fd, at, st);
      TrustRefusal r;
      if (folderProblem(at, fd, st, r)) return fail(std::move(r));
    }
    if (lastIsFile)
      return fail(refusalOf(TrustFault::other, top().path, top().path + " is not a regular file"));
    return true;
  }

  int topFd() const { return stack_.back().fd; }
  const std::string& topPath() const { return stack_.back().path; }
  // The last link of the user's followed before the last folder was
  // reached, when it lies on another file system than that folder; "" when
  // none.
  std::string topUserLink() const { return userLinkAcross(top()); }
  // r, a refusal of the last folder: see offerUserLink.
  void offerTopUserLink(TrustRefusal& r) const { offerUserLink(r); }
  // The descriptor of the last folder, now the caller's.
  int releaseTop() {
    int fd = stack_.back().fd;
    stack_.back().fd = -1;
    return fd;
  }
  GroupHoldings& groups() { return groups_; }
  const TrustRefusal& refusal() const { return refusal_; }

private:
  struct Entry {
    int fd;
    std::string path;
    bool afterLink;  // judged once a link had been followed
    dev_t dev;
    // The outermost link whose target ends at this folder ("" when none).
    std::string ledBy;
    // The last link of the user's followed before this folder was reached,
    // and the file system it lies on.
    std::string userLink;
    dev_t userLinkDev;
  };
  // A link whose target is being walked: its path, and how many components
  // were still to walk after it (its target's are walked while more are).
  struct Way {
    std::string link;
    size_t rest;
  };
  // The refusal r, its remedy the judge's (judgeRemedy).
  bool fail(TrustRefusal r) {
    judgeRemedy(r, lastLink_.c_str());
    refusal_ = std::move(r);
    return false;
  }
  const Entry& top() const { return stack_.back(); }
  std::string join(const std::string& name) const {
    return top().path == "/" ? "/" + name : top().path + "/" + name;
  }
  // The folder (fd, st) at path on top of the stack; named: reached by
  // its name, the last component of any target whose rest is what is
  // still to walk (else "/", where a walk starts again).
  void pushEntry(int fd, const std::string& path, const struct stat& st, bool named = true) {
    std::string ledBy;
    for (const Way& w : ways_) {
      if (!named || w.rest != pending_.size()) continue;
      if (ledBy.empty()) ledBy = w.link;
    }
    stack_.push_back({fd, path, links_ > 0, st.st_dev, ledBy, userLink_, userLinkDev_});
  }
  // A refusal r as root's or another user's, of a folder the walk has
  // reached: the last link of the user's followed on the way there is
  // given as related (the user may replace it, whether the folder is its
  // target or lies below it), and the remedy is the judge's
  // (judgeOwnersRemedy, RefusalJudge.h).
  void offerUserLink(TrustRefusal& r) const {
    if (r.fault != TrustFault::rootOwned && r.fault != TrustFault::otherOwner) return;
    if (!userLink_.empty()) r.related.assign(userLink_.c_str());
    judgeOwnersRemedy(r, lastLink_.c_str());
  }
  std::string userLinkAcross(const Entry& e) const {
    return e.userLink.empty() || e.userLinkDev == e.dev ? std::string() : e.userLink;
  }
  // The components of path before those still to walk.
  void push(const char* path) {
    std::vector<std::string> parts = pathComponents(path);
    pending_.insert(pending_.begin(), parts.begin(), parts.end());
  }
  // The walk starts again at "/".
  bool toRoot() {
    for (Entry& e : stack_) ::close(e.fd);
    stack_.clear();
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      return fail(refusalOf(TrustFault::other, "/", "/ cannot be examined"));
    }
    pushEntry(fd, "/", st, false);
    TrustRefusal r;
    return !folderProblem("/", fd, st, r) || fail(std::move(r));
  }
  // The folder on top, which ".." led back to after a link had been
  // followed, judged as on the link's way (it may have been judged before
  // the first link, with a sticky folder's exception).
  bool judgeAgain() {
    struct stat st;
    if (fstat(top().fd, &st) != 0)
      return fail(refusalOf(TrustFault::other, top().path, top().path + " cannot be examined"));
    stack_.back().afterLink = true;
    TrustRefusal r;
    return !folderProblem(top().path, top().fd, st, r) || fail(std::move(r));
  }
  // Whether a folder on the way is refused, with the refusal in out. Once
  // a link has been followed, a sticky folder of root's that anyone but
  // root and the user may write (open to all, or to a group that is not
  // the user's alone) is refused as the link's way.
  bool folderProblem(const std::string& at, int fd, const struct stat& st, TrustRefusal& out) {
    if (ownersOnly_) return ownerProblem(at, st, out);
    bool rootSticky = (st.st_mode & S_ISVTX) && st.st_uid == 0;
    if (!entryProblem(at, fd, st, stickyAbove_ && links_ == 0, groups_, out)) return false;
    offerUserLink(out);
    bool opened = out.fault == TrustFault::writableByOthers ||
                  out.fault == TrustFault::writableByGroup ||
                  out.fault == TrustFault::unboundedGroup || out.fault == TrustFault::accessList;
    if (stickyAbove_ && rootSticky && links_ > 0 && opened) {
      std::string text = std::string(out.text.c_str()) +
                         (out.fault == TrustFault::unboundedGroup ? "," : "") +
                         " on a symbolic link's way: once it is cleared, another user may take the "
                         "link's target";
      out = refusalOf(TrustFault::linkWay, firstLink_, text);
    }
    return true;
  }
  // Why the folder on top cannot take the folder name (code from mkdirat):
  // judged at that folder, the first part of the path that exists
  // (judgeTop). A full file system (no space, no inodes, or the user's
  // quota) is full, with the user's link that leads onto it from another
  // file system as related.
  // The name is linkMissing where it is not there as a link leads there and
  // the user could not make it there: the folder on top is root's (the user
  // is not root) and refuses it (permission, or a read-only file system,
  // which stands before the permission), and either the name is part of a
  // link's target still being walked (whether the folder holds entries or
  // not), or the folder on top is the target a link led to and holds
  // nothing (a mount point of a drive that is not mounted, where a folder
  // made would vanish when the drive comes; one the user cannot read is not
  // taken to be empty). The link named is the outermost one whose target is
  // being walked, else the outermost one whose target is the folder on top.
  // Anything else keeps its own kind, link or not: a folder of the user's
  // own (whose mode refuses entries, or on a read-only or full file system)
  // and root's folder that a link's target ended at and that holds entries,
  // which gives the user's link that leads there as related.
  TrustRefusal cannotMake(const std::string& name, int code) {
    std::string reason = top().path + " cannot take the folder " + name + ": " + strerror(code);
    const std::string& link = ways_.empty() ? top().ledBy : ways_.front().link;
    if (!link.empty() && (code == EACCES || code == EPERM || code == EROFS) && topIsRoots() &&
        (!ways_.empty() || topIsEmpty())) {
      std::string missing = join(name);
      TrustRefusal r = refusalOf(TrustFault::linkMissing, link,
                                 link + " leads to " + missing + ", which is not there (" + reason + ")");
      r.related.assign(missing.c_str());
      return r;
    }
    TrustRefusal r = judgeTop(code, true, reason);
    if (r.fault == TrustFault::full) {
      std::string across = userLinkAcross(top());
      if (!across.empty()) r.related.assign(across.c_str());
    }
    return r;
  }
  // Whether the folder on top is root's, for a user who is not root (root
  // may make folders there).
  bool topIsRoots() const {
    struct stat st;
    return geteuid() != 0 && fstat(top().fd, &st) == 0 && st.st_uid == 0;
  }
  // Whether the folder on top holds nothing. One that cannot be read is
  // not taken to be empty.
  bool topIsEmpty() const {
    int fd = openat(top().fd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
      ::close(fd);
      return false;
    }
    bool empty = true;
    errno = 0;
    while (struct dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
        empty = false;
        break;
      }
    }
    if (errno != 0) empty = false;
    closedir(d);
    return empty;
  }
  // Why the entry at cannot be opened (code from openat): missing (nothing
  // named), or judged at the folder on top, which cannot give it (root's
  // folder reached through a link of the user's gives that link as
  // related).
  TrustRefusal cannotOpen(const std::string& at, int code) {
    std::string text = at + " cannot be opened: " + strerror(code);
    if (code == ENOENT) return refusalOf(TrustFault::other, "", text);
    return judgeTop(code, false, text);
  }
  // The refusal of the folder on top that refused an entry with code: its
  // kind by writeFaultOf, with text and, making, a note on the kind added.
  // Making, a file system mounted read-only is readOnly whatever the
  // code (a lookup is refused for other reasons). The folder on top passed
  // the walk: it is root's or the user's. Root's gives the user's link on
  // the way (offerUserLink); the user's own whose mode gives no search is
  // noSearch.
  TrustRefusal judgeTop(int code, bool making, const std::string& text) {
    struct statvfs vfs;
    bool readOnlyFs = making && fstatvfs(top().fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
    struct stat st;
    if (fstat(top().fd, &st) != 0) {
      if (!readOnlyFs && (code == EACCES || code == EPERM))
        return refusalOf(TrustFault::other, top().path, text);
      st = {};  // not asked
    }
    TrustFault fault = writeFaultOf(code, st, readOnlyFs);
    unsigned mode = (unsigned)(st.st_mode & 07777);
    mode_t needed = making ? S_IWUSR | S_IXUSR : S_IXUSR;
    char buf[96] = "";
    if (fault == TrustFault::readOnly && code != EROFS)
      snprintf(buf, sizeof(buf), " (its file system is mounted read-only)");
    else if (fault == TrustFault::full)
      snprintf(buf, sizeof(buf), " (its file system is full)");
    else if (fault == TrustFault::rootOwned)
      snprintf(buf, sizeof(buf), " (it belongs to root, mode %04o)", mode);
    else if (fault == TrustFault::notWritable && (st.st_mode & needed) != needed)
      snprintf(buf, sizeof(buf), " (its mode %04o gives the user no write or search)", mode);
    TrustRefusal r = refusalOf(fault, top().path, making ? text + buf : text);
    r.noSearch = fault == TrustFault::notWritable && !(st.st_mode & S_IXUSR);
    offerUserLink(r);
    return r;
  }
  // The link at (fd, st) in the folder on top, which passed.
  bool follow(const std::string& at, int fd, const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
      char buf[96];
      snprintf(buf, sizeof(buf), " is a symbolic link of another user (uid %u)",
               (unsigned)st.st_uid);
      return fail(refusalOf(TrustFault::link, at, at + buf));
    }
    // Such a link (/proc/self, /proc/<pid>/cwd, the descriptors below
    // /proc/<pid>/fd) names what the process reading it has: this walk
    // would judge its own, and whoever starts the program later another.
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return fail(refusalOf(TrustFault::other, at, at + " cannot be examined"));
    if (fs.f_type == PROC_SUPER_MAGIC)
      return fail(refusalOf(TrustFault::linkWay, firstLink_.empty() ? at : firstLink_,
                            at + " is a symbolic link on /proc, whose target depends on the "
                                 "process that reads it"));
    if (links_ == 0) firstLink_ = at;
    lastLink_ = at;
    // The user may remove a link of their own, and any in a folder of
    // theirs (HOME): root's link left there by a command run as root too.
    struct stat up;
    if (geteuid() != 0 &&
        (st.st_uid == geteuid() || (fstat(top().fd, &up) == 0 && up.st_uid == geteuid()))) {
      userLink_ = at;
      userLinkDev_ = st.st_dev;
    }
    if (++links_ > MaxWalkLinks) {
      char buf[96];
      snprintf(buf, sizeof(buf), " is a symbolic link beyond the %d a path may lead through",
               MaxWalkLinks);
      return fail(refusalOf(TrustFault::linkLoop, at, at + buf));
    }
    char target[PATH_MAX];
    ssize_t n = readlinkat(fd, "", target, sizeof(target));
    if (n <= 0 || n >= (ssize_t)sizeof(target))
      return fail(refusalOf(TrustFault::other, at, at + " cannot be read"));
    target[n] = 0;
    if (target[0] == '/' && !toRoot()) return false;
    ways_.push_back({at, pending_.size()});
    push(target);
    return true;
  }

  // A folder of another user on the way of a walk judging owners alone:
  // otherOwner, with the user's link on the way (offerUserLink).
  bool ownerProblem(const std::string& at, const struct stat& st, TrustRefusal& out) const {
    if (st.st_uid == 0 || st.st_uid == geteuid()) return false;
    char buf[64];
    snprintf(buf, sizeof(buf), " is owned by another user (uid %u)", (unsigned)st.st_uid);
    out = refusalOf(TrustFault::otherOwner, at, at + buf);
    offerUserLink(out);
    return true;
  }

  // For a walk judging owners alone: whether the missing folder name,
  // part of a link's target, is not to be made (refused as linkMissing,
  // with nothing made). Along a link only the folder the innermost link's
  // target names itself is made, and only in a folder that holds entries:
  // a folder missing higher up in the target, or one whose folder holds
  // nothing (a mount point whose drive is not mounted, where a folder made
  // would vanish when the drive comes), is where a drive is not mounted.
  bool notToMakeAlongLink(const std::string& name) {
    if (ways_.empty()) return false;
    if (ways_.back().rest == pending_.size() && !topIsEmpty()) return false;
    std::string missing = join(name);
    const std::string& link = ways_.front().link;
    TrustRefusal r = refusalOf(TrustFault::linkMissing, link,
                               link + " leads to " + missing + ", which is not there (" +
                                 (ways_.back().rest == pending_.size()
                                    ? top().path + " holds nothing"
                                    : top().path + " holds no folder " + name) +
                                 ")");
    r.related.assign(missing.c_str());
    fail(std::move(r));
    return true;
  }

  bool stickyAbove_;
  bool ownersOnly_ = false;
  std::vector<Entry> stack_;
  std::deque<std::string> pending_;
  int links_ = 0;
  std::string firstLink_;  // the first link followed: the one on the path given
  std::string lastLink_;   // the last link followed, anyone's
  std::string userLink_;  // the last link the user may remove followed (not for root)
  dev_t userLinkDev_ = 0;
  std::vector<Way> ways_;  // outermost first
  GroupHoldings groups_;
  TrustRefusal refusal_;
};

// The refusal's text as why, and the whole refusal in out when given.
int refuse(TrustRefusal r, String& why, TrustRefusal* out) {
  judgeRemedy(r);
  why.assign(r.text.c_str());
  if (out) *out = std::move(r);
  return -1;
}

} // namespace

int openTrustedFolder(const char* path, bool create, String& why, TrustRefusal* refusal,
                      String* userLink) {
  why.assign("");
  if (refusal) *refusal = TrustRefusal();
  if (userLink) userLink->assign("");
  if (!path || path[0] != '/' || pathComponents(path).empty())
    return refuse(refusalOf(TrustFault::other, "",
                            std::string(path ? path : "") + " is not an absolute folder path"),
                  why, refusal);
  TrustedWalk walk(true);
  int unused;
  if (!walk.walk(path, create, false, unused)) return refuse(walk.refusal(), why, refusal);
  // The folder itself: the user's, writable by no one else (a sticky folder
  // open to all is no exception here), and able to take files: writable
  // and searchable by the user, on a file system mounted read-write.
  const std::string& at = walk.topPath();
  struct stat st;
  struct statvfs vfs;
  char buf[96];
  TrustRefusal r;
  if (fstat(walk.topFd(), &st) != 0)
    return refuse(refusalOf(TrustFault::other, at, at + " cannot be examined"), why, refusal);
  if (st.st_uid != geteuid()) {
    // Root's, for a user who is not root: the walk refuses another user's
    // folder.
    snprintf(buf, sizeof(buf), " is not the user's own (uid %u)", (unsigned)st.st_uid);
    r = refusalOf(TrustFault::rootOwned, at, at + buf);
    walk.offerTopUserLink(r);
    return refuse(r, why, refusal);
  }
  if (entryProblem(at, walk.topFd(), st, false, walk.groups(), r)) return refuse(r, why, refusal);
  if (fstatvfs(walk.topFd(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
    return refuse(refusalOf(TrustFault::readOnly, at, at + " is on a file system mounted read-only"),
                  why, refusal);
  if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
    bool noSearch = !(st.st_mode & S_IXUSR);
    snprintf(buf, sizeof(buf), " is not %s by the user (mode %04o)",
             noSearch ? "searchable" : "writable", (unsigned)(st.st_mode & 07777));
    r = refusalOf(TrustFault::notWritable, at, at + buf);
    r.noSearch = noSearch;
    return refuse(r, why, refusal);
  }
  if (userLink) userLink->assign(walk.topUserLink().c_str());
  return walk.releaseTop();
}

int openFolderToWrite(const char* path, String& why, TrustRefusal* refusal) {
  why.assign("");
  if (refusal) *refusal = TrustRefusal();
  if (!path || path[0] != '/' || pathComponents(path).empty())
    return refuse(refusalOf(TrustFault::other, "",
                            std::string(path ? path : "") + " is not an absolute folder path"),
                  why, refusal);
  TrustedWalk walk(true, true);
  int unused;
  if (!walk.walk(path, true, false, unused)) return refuse(walk.refusal(), why, refusal);
  return walk.releaseTop();
}

int openTrustedFile(const char* path, String& why, TrustRefusal* refusal) {
  why.assign("");
  if (refusal) *refusal = TrustRefusal();
  if (!path || path[0] != '/')
    return refuse(refusalOf(TrustFault::other, "",
                            std::string(path ? path : "") + " is not an absolute path"),
                  why, refusal);
  TrustedWalk walk(false);
  int fd = -1;
  if (!walk.walk(path, false, true, fd)) return refuse(walk.refusal(), why, refusal);
  return fd;
}

CheckedFile openIfMayBeRead(const std::vector<String>& tops, const char* path, LogSrc& log) {
  CheckedFile out;
  std::string full = path ? std::string(pathNormalise(path).c_str()) : std::string();
  if (full.empty()) return out;
  const String* below = nullptr;
  for (const String& top : tops) {
    if (!top.get() || !top.get()[0]) continue;
    std::string t = pathNormalise(top.get()).c_str();
    if (pathAtOrBelow(full.c_str(), t.c_str())) {
      below = &top;
      break;
    }
  }
  if (!below) {
    int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return out;
      throw SystemExceptionFmt("Error opening \"%s\"", errno, path);
    }
    struct stat st;
    int code = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (code) {
      ::close(fd);
      throw SystemExceptionFmt("Error opening \"%s\"", code, path);
    }
    out.fd_ = fd;
    out.size_ = (long long)st.st_size;
    out.path_.assign(path);
    return out;
  }
  String why;
  FileTrust trust = openOwnedBelow(below->get(), full.c_str(), out, why);
  // Both may hold names from another's hands (a folder's, a group's).
  if (trust == FileTrust::refused)
    log.error("Ignoring %s: %s", escapeForDisplay(full.c_str()).c_str(),
              escapeForDisplay(why.get()).c_str());
  return out;
}

bool fileMayBeRead(const std::vector<String>& tops, const char* path, LogSrc& log) {
  return openIfMayBeRead(tops, path, log).isOpen();
}

CheckedFile findFileMayBeRead(const std::vector<String>& dirs, const std::vector<String>& tops,
                              const char* name, LogSrc& log) {
  for (const String& dir : dirs) {
    if (!dir.get() || !name) continue;
    CheckedFile f = openIfMayBeRead(tops, pathJoin(dir.get(), name).c_str(), log);
    if (f.isOpen()) return f;
  }
  return CheckedFile();
}


namespace {

// The last symbolic link resolving path follows: of the user's alone
// (usersOnly), else of anyone's; see lastUserLink.
String lastLinkOn(const char* path, bool usersOnly) {
  if (usersOnly && geteuid() == 0) return String("");
  std::deque<std::string> pending;
  // The components of p, put before those still to resolve.
  auto push = [&](const char* p) {
    std::vector<std::string> parts;
    for (const char* c = p; *c;) {
      const char* end = strchrnul(c, '/');
      if (end > c) parts.emplace_back(c, end);
      c = *end ? end + 1 : end;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
  };
  push(path);
  std::string at = "/", link;
  int links = 0;
  while (!pending.empty()) {
    std::string part = pending.front();
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      at.resize(std::max<size_t>(at.rfind('/'), 1));  // "/" stays
      continue;
    }
    std::string next = at == "/" ? "/" + part : at + "/" + part;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) break;
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    char target[PATH_MAX];
    ssize_t n = readlink(next.c_str(), target, sizeof(target));
    if (++links > 40 || n <= 0 || n >= (ssize_t)sizeof(target)) return String("");
    target[n] = 0;
    struct stat up;
    if (!usersOnly || st.st_uid == geteuid() ||
        (lstat(at.c_str(), &up) == 0 && up.st_uid == geteuid()))
      link = next;
    if (target[0] == '/') at.resize(1);  // "/", where an absolute target starts
    push(target);
  }
  return String(link.c_str(), (int)link.size());
}

} // namespace

String lastUserLink(const char* path) { return lastLinkOn(path, true); }

String lastLinkOf(const char* path) { return lastLinkOn(path, false); }

} // namespace plat
