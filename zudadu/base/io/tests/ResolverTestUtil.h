#pragma once
// Helpers shared by the name-resolution and TCP connector tests.

#include "zudadu/base/io/IpResolver.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/Time.h"

#include <atomic>
#include <dirent.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

namespace restest {

// The name of the resolver's worker thread.
const char* const worker = "IpResolveThread";
// Looking up an unknown name may wait for the DNS server's time-outs.
const int dnsLimitMs = 60000;

// Threads of this process, and how many carry the given name.
inline int countThreads(const char* name = nullptr) {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (!name) {
      n++;
      continue;
    }
    std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
    FILE* f = fopen(path.c_str(), "r");
    if (!f) continue;
    char buf[64] = {0};
    if (fgets(buf, sizeof(buf), f)) {
      buf[strcspn(buf, "\n")] = 0;
      if (strcmp(buf, name) == 0) n++;
    }
    fclose(f);
  }
  closedir(d);
  return n;
}

// Waits until countThreads(name) is n (a new thread takes its name, and an
// ended one leaves the list, a moment later); false after a generous limit.
inline bool waitThreads(const char* name, int n) {
  for (int i = 0; i < 10000; i++) {
    if (countThreads(name) == n) return true;
    usleep(1000);
  }
  return false;
}

// What a resolver callback heard.
struct Answers : io::IpResolver::Callback {
  std::vector<std::vector<std::string>> resolved;  // endpoint names per answer
  std::vector<std::string> failures;               // "[tag] message"
  std::vector<int> codes;                          // GetAddrInfo codes (0 otherwise)
  int deleted = 0;
  bool inCall = false;  // set by the test around a request call

  void ipResolved(io::IpResolver*, const std::vector<io::IpInfo>& addrs) override {
    EXPECT_FALSE(inCall) << "answered from inside the request";
    std::vector<std::string> names;
    for (const io::IpInfo& a : addrs) names.push_back(a.endpointName());
    resolved.push_back(names);
  }
  void ipResolveFailed(io::IpResolver*, const plat::Exception& e) override {
    EXPECT_FALSE(inCall) << "answered from inside the request";
    char buf[256];
    failures.push_back(plat::formatException(buf, e));
    auto* g = dynamic_cast<const io::GetAddrInfoException*>(&e);
    codes.push_back(g ? g->code : 0);
  }
  void resolverDeleted(io::IpResolver*) override { deleted++; }
  int answers() const { return (int)(resolved.size() + failures.size()); }
};

// Replaces the monotonic clock while it exists; time moves only when the
// test says so.
struct FakeClock {
  static inline std::atomic<int64_t> now{0};
  static int64_t read(int64_t, bool* jumped) {
    if (jumped) *jumped = false;
    return now.load();
  }
  plat::MonotonicClockFn previous;
  FakeClock() {
    now = 1000000000;
    previous = plat::setMonotonicClock(read);
  }
  ~FakeClock() { plat::setMonotonicClock(previous); }
  void advanceMs(int ms) { now += (int64_t)ms * 10000; }
};

} // namespace restest
