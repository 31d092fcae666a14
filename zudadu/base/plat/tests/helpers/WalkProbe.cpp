// The probe of the private-group lookup test, started fresh (so that the C
// library reads the name-service configuration of the mount namespace it
// runs in):
//
//   plat_walk_probe <account> <folder>...
//
// looks the account up by name (or, where it is a number, by number: an
// account whose name the lookup by name resolves to another) while still
// root (which loads the name-service modules), prints "<account>
// <uid>:<gid> listed" or "... not listed" (whether the listing of the user
// database gives it),
// takes the account's uid and primary group with no supplementary groups,
// and prints for each folder "passes" or the reason plat::openTrustedFolder
// (not making it) refuses it, one line each. Exit status 2 when the account
// is unknown or cannot be taken.

#include "zudadu/base/plat/TrustedWalk.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <account> <folder>...\n", argv[0]);
    return 2;
  }
  bool byNumber = argv[1][0] && strspn(argv[1], "0123456789") == strlen(argv[1]);
  struct passwd* pw = byNumber ? getpwuid((uid_t)strtoul(argv[1], nullptr, 10)) : getpwnam(argv[1]);
  if (!pw) {
    printf("no account %s\n", argv[1]);
    return 2;
  }
  uid_t uid = pw->pw_uid;
  gid_t gid = pw->pw_gid;
  bool listed = false;
  setpwent();
  while (struct passwd* e = getpwent())
    if (byNumber ? e->pw_uid == uid : e->pw_name && strcmp(e->pw_name, argv[1]) == 0) listed = true;
  endpwent();
  printf("%s %u:%u %s\n", argv[1], (unsigned)uid, (unsigned)gid, listed ? "listed" : "not listed");
  if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
    printf("cannot become %s: %s\n", argv[1], strerror(errno));
    return 2;
  }
  for (int i = 2; i < argc; i++) {
    plat::String why;
    int fd = plat::openTrustedFolder(argv[i], false, why);
    if (fd >= 0) close(fd);
    printf("%s\n", fd >= 0 ? "passes" : why.c_str());
  }
  return 0;
}
