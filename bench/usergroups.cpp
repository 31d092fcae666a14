// Who holds a user's own group, where the user database lists n accounts
// besides the user's: plat::groupHolding asks the name service, for each
// listed account of another uid, which groups login gives it. The process
// keeps one answer per group, asked on a worker thread: each iteration
// drops the answers first (outside the timing) so that it times a whole
// decision, by the wall clock (the work is the worker's, not the
// benchmark thread's). The accounts
// come from the test directory source (DirectoryNss.c, after the files):
// bulk0 ... bulk<n-1>, each with its own group; the user is bulk0, whose
// group no one else gets, so that every account is asked.
//
// The peer is a floor, not a rival: the C library's listing and one
// getgrouplist per listed account of another uid, with nothing else (no
// group entries read, no names looked up, no time bound).

#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/UserDb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <grp.h>
#include <nss.h>
#include <pwd.h>
#include <string>
#include <utility>
#include <vector>

namespace {

const uid_t kUser = 200000;  // bulk0
const gid_t kGroup = 200000;

// The source loaded (the C library finds it by its name once loaded) and
// named after the files for both databases, listing n accounts.
void useDirectory(long n) {
  static bool loaded = [] {
    if (!dlopen(ZZ_BENCH_DIR_NSS, RTLD_NOW | RTLD_GLOBAL)) {
      fprintf(stderr, "usergroups: %s\n", dlerror());
      abort();
    }
    if (__nss_configure_lookup("passwd", "files zzdir") != 0 || __nss_configure_lookup("group", "files zzdir") != 0) {
      fprintf(stderr, "usergroups: cannot name the directory source\n");
      abort();
    }
    return true;
  }();
  (void)loaded;
  setenv("ZZ_DIR_NSS_LIST", std::to_string(n).c_str(), 1);
}

// The floor: whether login gives gid to a listed account of another uid.
bool peerHeldByAnother(uid_t uid, gid_t gid) {
  std::vector<std::pair<std::string, gid_t>> others;
  bool another = false;
  setpwent();
  while (struct passwd* pw = getpwent()) {
    if (pw->pw_uid == uid) continue;
    if (pw->pw_gid == gid) another = true;
    others.emplace_back(pw->pw_name, pw->pw_gid);
  }
  endpwent();
  std::vector<gid_t> groups(64);
  for (size_t i = 0; i < others.size() && !another; i++) {
    int count = (int)groups.size();
    while (getgrouplist(others[i].first.c_str(), others[i].second, groups.data(), &count) < 0) {
      groups.resize((size_t)std::max(count, 2 * (int)groups.size()));
      count = (int)groups.size();
    }
    another = std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
  }
  return another;
}

// Both sides must find the group the user's alone before anything is timed.
void checkSame(long n) {
  useDirectory(n);
  plat::setGroupHoldingBoundForTest(-1);
  bool ours = plat::groupHolding(kUser, kGroup) == plat::GroupHolding::userAlone;
  bool peer = !peerHeldByAnother(kUser, kGroup);
  if (!ours || !peer) {
    fprintf(stderr, "usergroups: n=%ld: ours %s, peer %s\n", n, ours ? "alone" : "not alone",
            peer ? "alone" : "not alone");
    abort();
  }
}

void BM_ours(benchmark::State& state) {
  checkSame(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    plat::setGroupHoldingBoundForTest(-1);
    state.ResumeTiming();
    benchmark::DoNotOptimize(plat::groupHolding(kUser, kGroup));
  }
}

void BM_peer(benchmark::State& state) {
  checkSame(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(peerHeldByAnother(kUser, kGroup));
}

} // namespace

BENCHMARK(BM_ours)->Name("GroupHolding/ours")->ArgName("n")->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer)->Name("GroupHolding/peer")->ArgName("n")->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);
