/* A name-service module standing for a directory client whose listing is
 * off: it finds its accounts and groups by number and by name, and lists
 * none of them but the bulk accounts below (libnss_zzdir.so.2, named
 * "zzdir" in nsswitch.conf); login (initgroups) gets the groups whose entry
 * names the account.
 *
 *   dirdesk   4300:4300   group dirdesk   4300, no members
 *   dirpal    4310:4310   group dirpal    4310, member dirfriend
 *   dirfriend 4311:4311   group dirfriend 4311, no members
 *   dirlisted 4320:4321   group dirlisted 4321, no members (the primary
 *                         group of an account the test lists in the files)
 *   dirtwin   4330:4331   group dircrew   4331, no members
 *   dircrew   4332:4331
 *   dirshare1 4340:4345   group dirstaff  4345, no members (two accounts'
 *   dirshare2 4341:4345                   primary group)
 *   dirmate1  4350:4355   group dirteam   4355, member dirmate1 only (two
 *   dirmate2  4351:4355                   accounts' primary group)
 *   dirusers  4361:100    (the local group "users", which a test gives a
 *                         listed account as its primary group too)
 *   dirself   4370:4371   group dirself   4371, no members (named like the
 *                         account, its number not the account's)
 *   dirnamesake 4390:4390 group dirnamesake 4390, member dirnamesake (the
 *                         test lists a local account of that name)
 *   dirsame   4392:4392   group dirsame   4392, no members (the test lists a
 *                         local account of that name)
 *   dirdouble 4394:4394   (two accounts of one name: a lookup by name gives
 *   dirdouble 4395:4395   the first) group dirdouble 4395, no members
 *   dircase   4400:4400   group dircase   4400, no members (the test lists
 *                         a local account DirCase)
 *   dirmember 4402:4402   group dirmember 4402, member dirmember (the test
 *                         lists a local account DIRMEMBER)
 *   dirpad    4404:4404   group dirpad    4404, no members (the test lists
 *                         a local account "dirpad ")
 *   dirupper  4406:4406   group dirupper  4406, member " DirUpper "
 *   jdoe      4410:4410   group jdoe      4410, no members (the test
 *                         lists a local account jdoe)
 *   iris      4412:4412   group iris      4412, no members (the test lists
 *                         a local account "ıris", dotless i)
 *   strauß    4420:4420   and, each with its own group of its name and
 *   fwuser    4422:4422   number and no members, beside local accounts the
 *   zwuser    4424:4424   test lists under names that differ only in what
 *   nbuser    4426:4426   the folding mode below folds
 *   josé      4428:4428
 *
 * How it matches names depends on ZZ_DIR_NSS_MODE in the environment of
 * the process that loads it:
 * - unset or empty: like a common directory client, without the case of
 *   ASCII letters and without surrounding blanks: a lookup by name, and the
 *   groups login gives (the account's primary group and those naming it),
 *   also for a local account whose name differs only so;
 * - "exact": byte for byte;
 * - "suffix": as a client with a default domain suffix: every account and
 *   group is called by its name and "@corp.example", and a name without a
 *   domain is looked up, and given groups at login, as that name in it
 *   (a lookup of jdoe answers with jdoe@corp.example);
 * - "fold": as a client that folds names beyond ASCII: full-width letters
 *   as ASCII ones, zero-width and other format characters left out, a
 *   no-break space as a blank (surrounding blanks left out), accents
 *   precomposed or decomposed alike, and full case folding (ß as ss).
 *
 * Its listing is off unless ZZ_DIR_NSS_LIST gives a count n: it then lists
 * n accounts bulk0 ... bulk<n-1> (uid and gid 200000 + i, each with its own
 * group of its name and number, no members), found by lookup too, and, from
 * n = 2 on, the group bulkcrew (199999) whose entry names bulk1.
 *
 * Slow and failing modes, for the name service's bounds:
 * - ZZ_DIR_NSS_DELAY_MS=<ms>: each answer of the kinds ZZ_DIR_NSS_SLOW
 *   names (a comma-separated list of "lookup": by number or name, "list":
 *   one entry of a listing, "login": the groups login gives; unset: all)
 *   comes after that long;
 * - ZZ_DIR_NSS_HANG=<name>: the groups login gives that account never come
 *   (the call sleeps until the process ends), or, with
 *   ZZ_DIR_NSS_HANG_MS=<ms>, come only after that long;
 * - ZZ_DIR_NSS_DOWN=1: the groups login gives are unavailable (a directory
 *   that is down, whose lookups a cache still answers);
 * - ZZ_DIR_NSS_COUNT=<file>: each answer of the module appends its kind
 *   and a newline to the file.
 */
#include <errno.h>
#include <stdio.h>
#include <grp.h>
#include <nss.h>
#include <pwd.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

struct account {
  const char* name;
  uid_t uid;
  gid_t gid;
};

struct team {
  const char* name;
  gid_t gid;
  const char* member; /* null for none */
};

static const struct account accounts[] = {
  {"dirdesk", 4300, 4300},  {"dirpal", 4310, 4310},  {"dirfriend", 4311, 4311},
  {"dirlisted", 4320, 4321}, {"dirtwin", 4330, 4331}, {"dircrew", 4332, 4331},
  {"dirshare1", 4340, 4345}, {"dirshare2", 4341, 4345}, {"dirmate1", 4350, 4355},
  {"dirmate2", 4351, 4355},  {"dirusers", 4361, 100},   {"dirself", 4370, 4371},
  {"dirnamesake", 4390, 4390}, {"dirsame", 4392, 4392}, {"dirdouble", 4394, 4394},
  {"dirdouble", 4395, 4395}, {"dircase", 4400, 4400}, {"dirmember", 4402, 4402},
  {"dirpad", 4404, 4404}, {"dirupper", 4406, 4406}, {"jdoe", 4410, 4410},
  {"iris", 4412, 4412}, {"strau\u00df", 4420, 4420}, {"fwuser", 4422, 4422},
  {"zwuser", 4424, 4424}, {"nbuser", 4426, 4426}, {"jos\u00e9", 4428, 4428},
};

static const struct team teams[] = {
  {"dirdesk", 4300, 0}, {"dirpal", 4310, "dirfriend"}, {"dirfriend", 4311, 0},
  {"dirlisted", 4321, 0}, {"dircrew", 4331, 0}, {"dirstaff", 4345, 0},
  {"dirteam", 4355, "dirmate1"}, {"dirself", 4371, 0}, {"dirnamesake", 4390, "dirnamesake"},
  {"dirsame", 4392, 0}, {"dirdouble", 4395, 0}, {"dircase", 4400, 0},
  {"dirmember", 4402, "dirmember"}, {"dirpad", 4404, 0}, {"dirupper", 4406, " DirUpper "},
  {"jdoe", 4410, 0}, {"iris", 4412, 0}, {"strau\u00df", 4420, 0}, {"fwuser", 4422, 0},
  {"zwuser", 4424, 0}, {"nbuser", 4426, 0}, {"jos\u00e9", 4428, 0},
};

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

/* The listed group that names a listed account (bulk1), from two on. */
#define kCrewGid ((gid_t)199999)
static const struct team kCrew = {"bulkcrew", kCrewGid, "bulk1"};

static int isBlank(char c) { return c == ' ' || c == '\t'; }

static const char* mode(void) {
  const char* m = getenv("ZZ_DIR_NSS_MODE");
  return m ? m : "";
}

static const char kSuffix[] = "@corp.example";

/* One answer of kind ("lookup", "list", "login") begins: counted and
 * slowed as the environment says. */
static void answering(const char* kind) {
  const char* file = getenv("ZZ_DIR_NSS_COUNT");
  if (file && *file) {
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
      char line[16];
      int n = snprintf(line, sizeof line, "%s\n", kind);
      if (write(fd, line, (size_t)n) != n) { /* a count that is short shows itself */ }
      close(fd);
    }
  }
  const char* delay = getenv("ZZ_DIR_NSS_DELAY_MS");
  long ms = delay ? strtol(delay, 0, 10) : 0;
  if (ms <= 0) return;
  const char* slow = getenv("ZZ_DIR_NSS_SLOW");
  if (slow && *slow) {
    size_t k = strlen(kind);
    const char* p = slow;
    int named = 0;
    while (!named && (p = strstr(p, kind)) != 0) {
      named = (p == slow || p[-1] == ',') && (p[k] == 0 || p[k] == ',');
      p += k;
    }
    if (!named) return;
  }
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

/* Login's groups for user never come (ZZ_DIR_NSS_HANG): sleeps until the
 * process ends, or for ZZ_DIR_NSS_HANG_MS when that is set. */
static void hangFor(const char* user) {
  const char* hang = getenv("ZZ_DIR_NSS_HANG");
  if (!hang || strcmp(hang, user) != 0) return;
  const char* late = getenv("ZZ_DIR_NSS_HANG_MS");
  long ms = late ? strtol(late, 0, 10) : 0;
  if (ms > 0) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
    return;
  }
  for (;;) {
    struct timespec t = {3600, 0};
    nanosleep(&t, 0);
  }
}

/* The number of accounts the listing gives (ZZ_DIR_NSS_LIST). */
static long listed(void) {
  const char* n = getenv("ZZ_DIR_NSS_LIST");
  long count = n ? strtol(n, 0, 10) : 0;
  return count > 0 ? count : 0;
}

/* Appends code point c to out (cap bytes, *n used) as UTF-8. */
static void putCode(unsigned c, char* out, size_t cap, size_t* n) {
  char b[4];
  size_t k;
  if (c < 0x80) {
    b[0] = (char)c, k = 1;
  } else if (c < 0x800) {
    b[0] = (char)(0xC0 | c >> 6), b[1] = (char)(0x80 | (c & 0x3F)), k = 2;
  } else if (c < 0x10000) {
    b[0] = (char)(0xE0 | c >> 12), b[1] = (char)(0x80 | ((c >> 6) & 0x3F));
    b[2] = (char)(0x80 | (c & 0x3F)), k = 3;
  } else {
    b[0] = (char)(0xF0 | c >> 18), b[1] = (char)(0x80 | ((c >> 12) & 0x3F));
    b[2] = (char)(0x80 | ((c >> 6) & 0x3F)), b[3] = (char)(0x80 | (c & 0x3F)), k = 4;
  }
  if (*n + k < cap) memcpy(out + *n, b, k), *n += k;
}

/* The Latin-1 letters U+00C0-U+00FF without their accent, in lower case
 * (0: none), and the combining accent they carry (that of U+00FF aside). */
static const char kBase[] = "aaaaaa\0ceeeeiiii\0nooooo\0\0uuuuy\0\0aaaaaa\0ceeeeiiii\0nooooo\0\0uuuuy\0y";
static const unsigned short kAccent[] = {
  0x300, 0x301, 0x302, 0x303, 0x308, 0x30A, 0, 0x327, 0x300, 0x301, 0x302, 0x308, 0x300, 0x301, 0x302, 0x308,
  0,     0x303, 0x300, 0x301, 0x302, 0x303, 0x308, 0, 0, 0x300, 0x301, 0x302, 0x308, 0x301, 0, 0};

/* The name as the folding mode matches it: full-width forms as ASCII,
 * format characters left out, no-break spaces as blanks, surrounding
 * blanks left out, Latin-1 accents decomposed, letters folded to lower
 * case (ß and ẞ to ss). Bytes that are not UTF-8 stay as they are. */
static void foldName(const char* in, char* out, size_t cap) {
  size_t n = 0;
  const unsigned char* p = (const unsigned char*)in;
  while (*p) {
    unsigned c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    int ok = 1;
    for (int i = 0; i < more; i++) ok = ok && (p[i] & 0xC0) == 0x80;
    if (ok && more) {
      c &= 0x3F >> more;
      for (int i = 0; i < more; i++) c = c << 6 | (*p++ & 0x3F);
    }
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (c == 0xA0 || c == 0x2007 || c == 0x202F || c == 0x3000) c = ' ';
    if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF) continue;
    if (c == 0xDF || c == 0x1E9E) {
      putCode('s', out, cap, &n), putCode('s', out, cap, &n);
      continue;
    }
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c >= 0xC0 && c <= 0xFF && kBase[c - 0xC0]) {
      putCode((unsigned char)kBase[c - 0xC0], out, cap, &n);
      c = c == 0xFF ? 0x308 : kAccent[(c - 0xC0) % 32];
    } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
      c += 0x20;
    }
    putCode(c, out, cap, &n);
  }
  out[n] = 0;
  char* a = out;
  while (isBlank(*a)) a++;
  n = strlen(a);
  while (n > 0 && isBlank(a[n - 1])) n--;
  memmove(out, a, n);
  out[n] = 0;
}

/* Whether the name the caller gives (asked) matches the directory's name
 * (own) as the mode matches them. */
static int sameName(const char* own, const char* asked) {
  const char* m = mode();
  if (strcmp(m, "exact") == 0) return strcmp(own, asked) == 0;
  if (strcmp(m, "suffix") == 0) {
    size_t n = strlen(own);
    return strncmp(own, asked, n) == 0 && (asked[n] == 0 || strcmp(asked + n, kSuffix) == 0);
  }
  if (strcmp(m, "fold") == 0) {
    char a[256], b[256];
    foldName(own, a, sizeof a);
    foldName(asked, b, sizeof b);
    return strcmp(a, b) == 0;
  }
  while (isBlank(*own)) own++;
  while (isBlank(*asked)) asked++;
  size_t n = strlen(own), k = strlen(asked);
  while (n > 0 && isBlank(own[n - 1])) n--;
  while (k > 0 && isBlank(asked[k - 1])) k--;
  return n == k && strncasecmp(own, asked, n) == 0;
}

/* The name the directory gives for its name own (into room). */
static const char* shownName(const char* own, char* room, size_t cap) {
  if (strcmp(mode(), "suffix") != 0) return own;
  snprintf(room, cap, "%s%s", own, kSuffix);
  return room;
}

/* A listed account's number i (bulk<i>) from its name, or -1. */
static long bulkIndex(const char* name) {
  char room[64];
  if (strncmp(name, "bulk", 4) != 0) return -1;
  char* end;
  long k = strtol(name + 4, &end, 10);
  if (end == name + 4 || k < 0 || k >= listed()) return -1;
  snprintf(room, sizeof room, "bulk%ld", k);
  return sameName(room, name) ? k : -1;
}

/* Copies text into the caller's buffer at *at; null when it does not fit. */
static char* put(const char* text, char** at, size_t* left) {
  size_t n = strlen(text) + 1;
  if (n > *left) return 0;
  char* out = *at;
  memcpy(out, text, n);
  *at += n;
  *left -= n;
  return out;
}

static enum nss_status fillAccount(const struct account* a, struct passwd* pw, char* buf, size_t len,
                                   int* errnop) {
  char room[256];
  const char* name = shownName(a->name, room, sizeof room);
  pw->pw_uid = a->uid;
  pw->pw_gid = a->gid;
  if (!(pw->pw_name = put(name, &buf, &len)) || !(pw->pw_passwd = put("x", &buf, &len)) ||
      !(pw->pw_gecos = put(name, &buf, &len)) || !(pw->pw_dir = put("/nonexistent", &buf, &len)) ||
      !(pw->pw_shell = put("/bin/sh", &buf, &len))) {
    *errnop = ERANGE;
    return NSS_STATUS_TRYAGAIN;
  }
  return NSS_STATUS_SUCCESS;
}

static enum nss_status fillTeam(const struct team* t, struct group* gr, char* buf, size_t len,
                                int* errnop) {
  char room[256], memberRoom[256];
  /* The member list (two pointers) first, aligned. */
  size_t pad = (sizeof(char*) - (size_t)((uintptr_t)buf % sizeof(char*))) % sizeof(char*);
  if (len < pad + 2 * sizeof(char*)) {
    *errnop = ERANGE;
    return NSS_STATUS_TRYAGAIN;
  }
  char** members = (char**)(void*)(buf + pad);
  buf += pad + 2 * sizeof(char*);
  len -= pad + 2 * sizeof(char*);
  members[0] = members[1] = 0;
  gr->gr_gid = t->gid;
  gr->gr_mem = members;
  if (!(gr->gr_name = put(shownName(t->name, room, sizeof room), &buf, &len)) ||
      !(gr->gr_passwd = put("x", &buf, &len)) ||
      (t->member && !(members[0] = put(shownName(t->member, memberRoom, sizeof memberRoom), &buf, &len)))) {
    *errnop = ERANGE;
    return NSS_STATUS_TRYAGAIN;
  }
  return NSS_STATUS_SUCCESS;
}

/* The listed account i and its group (bulk<i>, 200000 + i). */
static struct account bulkAccount(long i, char* room, size_t cap) {
  snprintf(room, cap, "bulk%ld", i);
  struct account a = {room, (uid_t)(200000 + i), (gid_t)(200000 + i)};
  return a;
}
static struct team bulkTeam(long i, char* room, size_t cap) {
  struct account a = bulkAccount(i, room, cap);
  struct team t = {a.name, a.gid, 0};
  return t;
}

enum nss_status _nss_zzdir_getpwuid_r(uid_t uid, struct passwd* pw, char* buf, size_t len, int* errnop) {
  answering("lookup");
  for (size_t i = 0; i < COUNT(accounts); i++)
    if (accounts[i].uid == uid) return fillAccount(&accounts[i], pw, buf, len, errnop);
  char room[32];
  if (uid >= 200000 && (long)(uid - 200000) < listed()) {
    struct account a = bulkAccount((long)(uid - 200000), room, sizeof room);
    return fillAccount(&a, pw, buf, len, errnop);
  }
  *errnop = ENOENT;
  return NSS_STATUS_NOTFOUND;
}

enum nss_status _nss_zzdir_getpwnam_r(const char* name, struct passwd* pw, char* buf, size_t len,
                                      int* errnop) {
  answering("lookup");
  for (size_t i = 0; i < COUNT(accounts); i++)
    if (sameName(accounts[i].name, name)) return fillAccount(&accounts[i], pw, buf, len, errnop);
  char room[32];
  long k = bulkIndex(name);
  if (k >= 0) {
    struct account a = bulkAccount(k, room, sizeof room);
    return fillAccount(&a, pw, buf, len, errnop);
  }
  *errnop = ENOENT;
  return NSS_STATUS_NOTFOUND;
}

enum nss_status _nss_zzdir_getgrgid_r(gid_t gid, struct group* gr, char* buf, size_t len, int* errnop) {
  answering("lookup");
  for (size_t i = 0; i < COUNT(teams); i++)
    if (teams[i].gid == gid) return fillTeam(&teams[i], gr, buf, len, errnop);
  if (gid == kCrewGid && listed() >= 2) return fillTeam(&kCrew, gr, buf, len, errnop);
  char room[32];
  if (gid >= 200000 && (long)(gid - 200000) < listed()) {
    struct team t = bulkTeam((long)(gid - 200000), room, sizeof room);
    return fillTeam(&t, gr, buf, len, errnop);
  }
  *errnop = ENOENT;
  return NSS_STATUS_NOTFOUND;
}

enum nss_status _nss_zzdir_getgrnam_r(const char* name, struct group* gr, char* buf, size_t len,
                                      int* errnop) {
  answering("lookup");
  for (size_t i = 0; i < COUNT(teams); i++)
    if (sameName(teams[i].name, name)) return fillTeam(&teams[i], gr, buf, len, errnop);
  if (listed() >= 2 && sameName(kCrew.name, name)) return fillTeam(&kCrew, gr, buf, len, errnop);
  char room[32];
  long k = bulkIndex(name);
  if (k >= 0) {
    struct team t = bulkTeam(k, room, sizeof room);
    return fillTeam(&t, gr, buf, len, errnop);
  }
  *errnop = ENOENT;
  return NSS_STATUS_NOTFOUND;
}

/* Adds gid to *groupsp at *start, the array grown as needed (up to limit
 * when it is positive); 0 when it cannot grow. */
static int addGroup(gid_t gid, long int* start, long int* size, gid_t** groupsp, long int limit,
                    int* errnop) {
  for (long int i = 0; i < *start; i++)
    if ((*groupsp)[i] == gid) return 1;
  if (*start == *size) {
    if (limit > 0 && *size >= limit) return 1;
    long int grown = *size > 0 ? 2 * *size : 8;
    if (limit > 0 && grown > limit) grown = limit;
    gid_t* more = (gid_t*)realloc(*groupsp, (size_t)grown * sizeof(gid_t));
    if (!more) {
      *errnop = ENOMEM;
      return 0;
    }
    *groupsp = more;
    *size = grown;
  }
  (*groupsp)[(*start)++] = gid;
  return 1;
}

/* The groups of user for login (initgroups): the primary group of the
 * directory account of that name, and the groups whose entry names it;
 * group, the primary group login has already, is left out. */
enum nss_status _nss_zzdir_initgroups_dyn(const char* user, gid_t group, long int* start,
                                          long int* size, gid_t** groupsp, long int limit,
                                          int* errnop) {
  answering("login");
  hangFor(user);
  const char* down = getenv("ZZ_DIR_NSS_DOWN");
  if (down && strcmp(down, "1") == 0) {
    *errnop = EAGAIN;
    return NSS_STATUS_UNAVAIL;
  }
  if (listed() >= 2 && sameName("bulk1", user) && group != kCrewGid &&
      !addGroup(kCrewGid, start, size, groupsp, limit, errnop))
    return NSS_STATUS_TRYAGAIN;
  for (size_t i = 0; i < COUNT(accounts); i++) {
    if (!sameName(accounts[i].name, user) || accounts[i].gid == group) continue;
    if (!addGroup(accounts[i].gid, start, size, groupsp, limit, errnop)) return NSS_STATUS_TRYAGAIN;
    break;
  }
  for (size_t i = 0; i < COUNT(teams); i++) {
    if (!teams[i].member || !sameName(teams[i].member, user) || teams[i].gid == group) continue;
    if (!addGroup(teams[i].gid, start, size, groupsp, limit, errnop)) return NSS_STATUS_TRYAGAIN;
  }
  long k = bulkIndex(user);
  if (k >= 0 && (gid_t)(200000 + k) != group &&
      !addGroup((gid_t)(200000 + k), start, size, groupsp, limit, errnop))
    return NSS_STATUS_TRYAGAIN;
  return NSS_STATUS_SUCCESS;
}

/* The listing: the bulk accounts and their groups, if any. One cursor per
 * database, as the C library keeps one per process. */
static long nextAccount, nextTeam;

enum nss_status _nss_zzdir_setpwent(int stayopen) {
  (void)stayopen;
  nextAccount = 0;
  return NSS_STATUS_SUCCESS;
}
enum nss_status _nss_zzdir_endpwent(void) { return NSS_STATUS_SUCCESS; }
enum nss_status _nss_zzdir_getpwent_r(struct passwd* pw, char* buf, size_t len, int* errnop) {
  answering("list");
  if (nextAccount < listed()) {
    char room[32];
    struct account a = bulkAccount(nextAccount, room, sizeof room);
    enum nss_status status = fillAccount(&a, pw, buf, len, errnop);
    if (status == NSS_STATUS_SUCCESS) nextAccount++;
    return status;
  }
  *errnop = ENOENT;
  return NSS_STATUS_NOTFOUND;
}
enum nss_status _nss_zzdir_setgrent(int stayopen) {
  (void)stayopen;
  nextTeam = 0;
  return NSS_STATUS_SUCCESS;
}
enum nss_status _nss_zzdir_endgrent(void) { return NSS_STATUS_SUCCESS; }
enum nss_status _nss_zzdir_getgrent_r(struct group* gr, char* buf, size_t len, int* errnop) {
  answering("list");
  if (nextTeam == listed() && listed() >= 2) {
    enum nss_status status = fillTeam(&kCrew, gr, buf, len, errnop);
    if (status == NSS_STATUS_SUCCESS) nextTeam++;
    return status;
  }
  if (nextTeam < listed()) {
    char room[32];
    struct team t = bulkTeam(nextTeam, room, sizeof room);
    enum nss_status status = fillTeam(&t, gr, buf, len, errnop);
    if (status == NSS_STATUS_SUCCESS) nextTeam++;
    return status;
  }
  *errnop = ENOENT;
  return NSS_STATUS_NOTFOUND;
}
