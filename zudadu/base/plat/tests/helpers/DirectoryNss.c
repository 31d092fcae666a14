/* A name-service module standing for a directory client whose listing is
 * off: it finds its accounts and groups by number and by name, and lists
 * none of them (libnss_zzdir.so.2, named "zzdir" in nsswitch.conf); login
 * (initgroups) gets the groups whose entry names the account.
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
 *
 * Like a common directory client, it matches names without the case of
 * ASCII letters and without surrounding blanks: a lookup by name, and the
 * groups login gives (the account's primary group and those naming it),
 * also for a local account whose name differs only so.
 */
#include <errno.h>
#include <grp.h>
#include <nss.h>
#include <pwd.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/types.h>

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
  {"dirpad", 4404, 4404}, {"dirupper", 4406, 4406},
};

static const struct team teams[] = {
  {"dirdesk", 4300, 0}, {"dirpal", 4310, "dirfriend"}, {"dirfriend", 4311, 0},
  {"dirlisted", 4321, 0}, {"dircrew", 4331, 0}, {"dirstaff", 4345, 0},
  {"dirteam", 4355, "dirmate1"}, {"dirself", 4371, 0}, {"dirnamesake", 4390, "dirnamesake"},
  {"dirsame", 4392, 0}, {"dirdouble", 4395, 0}, {"dircase", 4400, 0},
  {"dirmember", 4402, "dirmember"}, {"dirpad", 4404, 0}, {"dirupper", 4406, " DirUpper "},
};

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static int isBlank(char c) { return c == ' ' || c == '\t'; }

/* Whether two names match as the directory matches them: without the case
 * of ASCII letters and without leading and trailing blanks. */
static int sameName(const char* a, const char* b) {
  while (isBlank(*a)) a++;
  while (isBlank(*b)) b++;
  size_t n = strlen(a), m = strlen(b);
  while (n > 0 && isBlank(a[n - 1])) n--;
  while (m > 0 && isBlank(b[m - 1])) m--;
  return n == m && strncasecmp(a, b, n) == 0;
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
  pw->pw_uid = a->uid;
  pw->pw_gid = a->gid;
  if (!(pw->pw_name = put(a->name, &buf, &len)) || !(pw->pw_passwd = put("x", &buf, &len)) ||
      !(pw->pw_gecos = put(a->name, &buf, &len)) || !(pw->pw_dir = put("/nonexistent", &buf, &len)) ||
      !(pw->pw_shell = put("/bin/sh", &buf, &len))) {
    *errnop = ERANGE;
    return NSS_STATUS_TRYAGAIN;
  }
  return NSS_STATUS_SUCCESS;
}

static enum nss_status fillTeam(const struct team* t, struct group* gr, char* buf, size_t len,
                                int* errnop) {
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
  if (!(gr->gr_name = put(t->name, &buf, &len)) || !(gr->gr_passwd = put("x", &buf, &len)) ||
      (t->member && !(members[0] = put(t->member, &buf, &len)))) {
    *errnop = ERANGE;
    return NSS_STATUS_TRYAGAIN;
  }
  return NSS_STATUS_SUCCESS;
}

enum nss_status _nss_zzdir_getpwuid_r(uid_t uid, struct passwd* pw, char* buf, size_t len, int* errnop) {
  for (size_t i = 0; i < COUNT(accounts); i++)
    if (accounts[i].uid == uid) return fillAccount(&accounts[i], pw, buf, len, errnop);
  *errnop = ENOENT;
  return NSS_STATUS_NOTFOUND;
}

enum nss_status _nss_zzdir_getpwnam_r(const char* name, struct passwd* pw, char* buf, size_t len,
                                      int* errnop) {
  for (size_t i = 0; i < COUNT(accounts); i++)
    if (sameName(accounts[i].name, name)) return fillAccount(&accounts[i], pw, buf, len, errnop);
  *errnop = ENOENT;
  return NSS_STATUS_NOTFOUND;
}

enum nss_status _nss_zzdir_getgrgid_r(gid_t gid, struct group* gr, char* buf, size_t len, int* errnop) {
  for (size_t i = 0; i < COUNT(teams); i++)
    if (teams[i].gid == gid) return fillTeam(&teams[i], gr, buf, len, errnop);
  *errnop = ENOENT;
  return NSS_STATUS_NOTFOUND;
}

enum nss_status _nss_zzdir_getgrnam_r(const char* name, struct group* gr, char* buf, size_t len,
                                      int* errnop) {
  for (size_t i = 0; i < COUNT(teams); i++)
    if (sameName(teams[i].name, name)) return fillTeam(&teams[i], gr, buf, len, errnop);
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
  for (size_t i = 0; i < COUNT(accounts); i++) {
    if (!sameName(accounts[i].name, user) || accounts[i].gid == group) continue;
    if (!addGroup(accounts[i].gid, start, size, groupsp, limit, errnop)) return NSS_STATUS_TRYAGAIN;
    break;
  }
  for (size_t i = 0; i < COUNT(teams); i++) {
    if (!teams[i].member || !sameName(teams[i].member, user) || teams[i].gid == group) continue;
    if (!addGroup(teams[i].gid, start, size, groupsp, limit, errnop)) return NSS_STATUS_TRYAGAIN;
  }
  return NSS_STATUS_SUCCESS;
}

/* The listing: nothing. */
enum nss_status _nss_zzdir_setpwent(int stayopen) {
  (void)stayopen;
  return NSS_STATUS_SUCCESS;
}
enum nss_status _nss_zzdir_endpwent(void) { return NSS_STATUS_SUCCESS; }
enum nss_status _nss_zzdir_getpwent_r(struct passwd* pw, char* buf, size_t len, int* errnop) {
  (void)pw, (void)buf, (void)len;
  *errnop = ENOENT;
  return NSS_STATUS_NOTFOUND;
}
enum nss_status _nss_zzdir_setgrent(int stayopen) {
  (void)stayopen;
  return NSS_STATUS_SUCCESS;
}
enum nss_status _nss_zzdir_endgrent(void) { return NSS_STATUS_SUCCESS; }
enum nss_status _nss_zzdir_getgrent_r(struct group* gr, char* buf, size_t len, int* errnop) {
  (void)gr, (void)buf, (void)len;
  *errnop = ENOENT;
  return NSS_STATUS_NOTFOUND;
}
