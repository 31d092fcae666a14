#include "zudadu/base/plat/UserDb.h"

#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <locale.h>
#include <memory>
#include <pwd.h>
#include <string>
#include <vector>
#include <wctype.h>

namespace plat {

namespace {

// The system's databases, or two files a test names, in which every entry
// counts as listed. The C library's listing is one cursor per process:
// calls take turns.
Mutex& userDbMutex() {
  static Mutex* m = new Mutex();
  return *m;
}
std::string& testPasswdFile() {
  static std::string* s = new std::string();
  return *s;
}
std::string& testGroupFile() {
  static std::string* s = new std::string();
  return *s;
}

// Calls lookup(buffer, size) (a getpw*_r or getgr*_r call giving its error
// number) with a buffer that grows while the entry does not fit.
template <class F>
void withEntryBuffer(F lookup) {
  for (size_t size = 1024; size <= (1u << 22); size *= 2) {
    std::unique_ptr<char[]> buf(new char[size]);
    if (lookup(buf.get(), size) != ERANGE) return;
  }
}

// Calls f(entry, listed) on uid's own entry looked up by number (listed
// false), then on every user entry the listing gives (listed true), until
// f returns false.
template <class F>
void forEachUser(uid_t uid, F f) {
  if (!testPasswdFile().empty()) {
    FILE* in = fopen(testPasswdFile().c_str(), "re");
    if (!in) return;
    while (struct passwd* pw = fgetpwent(in))
      if (!f(*pw, true)) break;
    fclose(in);
    return;
  }
  bool go = true;
  withEntryBuffer([&](char* buf, size_t size) {
    struct passwd pw, *found = nullptr;
    int code = getpwuid_r(uid, &pw, buf, size, &found);
    if (code == 0 && found) go = f(*found, false);
    return code;
  });
  if (!go) return;
  setpwent();
  while (struct passwd* pw = getpwent())
    if (!f(*pw, true)) break;
  endpwent();
}

// The user entry called name, looked up by name, on f.
template <class F>
void withUserNamed(const char* name, F f) {
  if (!testPasswdFile().empty()) {
    FILE* in = fopen(testPasswdFile().c_str(), "re");
    if (!in) return;
    while (struct passwd* pw = fgetpwent(in)) {
      if (pw->pw_name && strcmp(pw->pw_name, name) == 0) {
        f(*pw);
        break;
      }
    }
    fclose(in);
    return;
  }
  withEntryBuffer([&](char* buf, size_t size) {
    struct passwd pw, *entry = nullptr;
    int code = getpwnam_r(name, &pw, buf, size, &entry);
    if (code == 0 && entry) f(*entry);
    return code;
  });
}

// Calls f on every entry of the group database with number gid (login
// gives a user each group whose entry lists them, not only the first
// entry's): the one looked up by number, then those the listing gives
// (the same entry may come twice).
template <class F>
void forEachGroupEntry(gid_t gid, F f) {
  auto take = [&](const struct group& g) {
    if (g.gr_gid == gid) f(g);
  };
  if (!testGroupFile().empty()) {
    FILE* in = fopen(testGroupFile().c_str(), "re");
    if (!in) return;
    while (struct group* g = fgetgrent(in)) take(*g);
    fclose(in);
    return;
  }
  withEntryBuffer([&](char* buf, size_t size) {
    struct group g, *entry = nullptr;
    int code = getgrgid_r(gid, &g, buf, size, &entry);
    if (code == 0 && entry) take(*entry);
    return code;
  });
  setgrent();
  while (struct group* g = getgrent()) take(*g);
  endgrent();
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A name as a directory client may match it: without its leading and
// trailing blanks, each letter in one case (the C library's Unicode case
// mapping, to upper case and back to lower, so that letters of one upper
// case form match; ASCII letters alone where the system has no UTF-8
// locale), bytes that are not UTF-8 as they are.
std::string nameKey(const std::string& name) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  const char* p = name.data();
  const char* end = p + name.size();
  while (p < end && isBlank(*p)) p++;
  while (end > p && isBlank(end[-1])) end--;
  std::string key;
  while (p < end) {
    const char* at = p;
    unsigned char lead = (unsigned char)*p++;
    if (lead < 0x80) {
      key += lead >= 'A' && lead <= 'Z' ? (char)(lead - 'A' + 'a') : (char)lead;
      continue;
    }
    uint32_t c = utf8Decode(lead, &p, (int)(end - at));
    if (c == kInvalidCodePoint || !unicode) {
      key.append(at, (size_t)(p - at));
      continue;
    }
    char room[4];
    char* out = room;
    utf8Encode((uint32_t)towlower_l(towupper_l((wint_t)c, unicode), unicode), &out);
    key.append(room, (size_t)(out - room));
  }
  return key;
}

// Whether name is uid's as login resolves it: looked up by name it gives
// uid (where two accounts share a name, the lookup's answer is the one
// login takes), and no listed account of another uid bears it, up to case
// and surrounding blanks (that account's own processes get the groups
// naming it, also from a directory client that matches names so).
// othersKeys: the nameKeys of the listed accounts of other uids.
bool isUsersName(uid_t uid, const std::string& name, const std::vector<std::string>& othersKeys) {
  if (name.empty() || contains(othersKeys, nameKey(name))) return false;
  bool users = false;
  withUserNamed(name.c_str(), [&](const struct passwd& pw) { users = pw.pw_uid == uid; });
  return users;
}

GroupHolding holding(uid_t uid, gid_t gid) {
  // Whether the listing gives the user and gid is the user's primary
  // group; the names other accounts are listed under (as nameKeys);
  // another account whose primary group it is.
  std::vector<std::string> othersKeys;
  bool primary = false, listed = false, another = false;
  forEachUser(uid, [&](const struct passwd& pw, bool fromListing) {
    if (pw.pw_uid == uid) {
      primary = primary || pw.pw_gid == gid;
      listed = listed || fromListing;
    } else if (pw.pw_gid == gid) {
      another = true;
    } else if (pw.pw_name) {
      othersKeys.push_back(nameKey(pw.pw_name));
    }
    return !another;
  });
  if (another) return GroupHolding::another;
  // The group's entries: a member other than the user (looked up once the
  // listing is over).
  std::vector<std::string> names, members;
  forEachGroupEntry(gid, [&](const struct group& g) {
    if (g.gr_name) names.emplace_back(g.gr_name);
    for (char** m = g.gr_mem; m && *m; m++)
      if (!contains(members, *m)) members.emplace_back(*m);
  });
  for (const std::string& m : members)
    if (!isUsersName(uid, m, othersKeys)) return GroupHolding::another;
  // An account named like the group, found by lookup though not listed.
  for (const std::string& n : names) {
    withUserNamed(n.c_str(), [&](const struct passwd& pw) {
      if (pw.pw_uid != uid && pw.pw_gid == gid) another = true;
    });
    if (another) return GroupHolding::another;
  }
  bool namedLikeUser = !names.empty() && isUsersName(uid, names.front(), othersKeys);
  bool bounded = listed || gid == (gid_t)uid;
  return primary && namedLikeUser && bounded ? GroupHolding::userAlone : GroupHolding::unbounded;
}

} // namespace

GroupHolding groupHolding(uid_t uid, gid_t gid) {
  Lock lock(userDbMutex());
  return holding(uid, gid);
}

String groupName(gid_t gid) {
  std::string name;
  {
    Lock lock(userDbMutex());
    forEachGroupEntry(gid, [&](const struct group& g) {
      if (name.empty() && g.gr_name) name = g.gr_name;
    });
  }
  if (name.empty()) name = std::to_string((unsigned)gid);
  return String(name.c_str(), (int)name.size());
}

void setUserDatabaseForTest(const char* passwdFile, const char* groupFile) {
  Lock lock(userDbMutex());
  testPasswdFile() = passwdFile ? passwdFile : "";
  testGroupFile() = groupFile ? groupFile : "";
}

} // namespace plat
