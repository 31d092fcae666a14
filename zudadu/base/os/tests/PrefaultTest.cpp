// Memory made present ahead of use: afterwards, touching it costs no page
// fault (counted by the kernel for this process).

#include "zudadu/base/os/Prefault.h"

#include <gtest/gtest.h>

#include <link.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

long minorFaults() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt;
}

const size_t kPage = (size_t)sysconf(_SC_PAGESIZE);

// The faults taken while f runs.
template <typename F> long faultsDuring(F f) {
  long before = minorFaults();
  f();
  return minorFaults() - before;
}

// One byte of each page of [p, p + n) read or written, unseen by the
// address sanitizer: its checks would touch (and fault in) shadow pages of
// their own, and it reads the program's constants as out of bounds.
__attribute__((no_sanitize_address, noinline)) void touchPages(volatile char* p, size_t n,
                                                                 bool write) {
  for (size_t off = 0; off < n; off += kPage) {
    if (write)
      p[off] = 1;
    else
      (void)p[off];
  }
}

// Whether this kernel can map a range in one call (Linux 5.14 and later).
bool canPrefault() {
  void* p = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  bool can = p != MAP_FAILED && os::prefault(p, kPage, true);
  if (p != MAP_FAILED) munmap(p, kPage);
  return can;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  return false;
}

TEST(Prefault, RangeIsPresentAfterOneCall) {
  if (!canPrefault()) GTEST_SKIP() << "a kernel without MADV_POPULATE_WRITE";
  const size_t pages = 64;
  for (bool write : {true, false}) {
    SCOPED_TRACE(write ? "writable" : "readable");
    char* p = (char*)mmap(nullptr, pages * kPage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    // A range that starts and ends inside pages covers those pages whole.
    ASSERT_TRUE(os::prefault(p + 100, pages * kPage - 200, write));
    long faults = faultsDuring([&] { touchPages(p, pages * kPage, write); });
    EXPECT_LE(faults, 2) << "of " << pages << " pages";
    munmap(p, pages * kPage);
  }
}

TEST(Prefault, RefusesWhatIsNotMapped) {
  char* p = (char*)mmap(nullptr, 4 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  munmap(p + 2 * kPage, 2 * kPage);
  EXPECT_FALSE(os::prefault(p, 4 * kPage, true));  // half of it gone
  EXPECT_FALSE(os::prefault(nullptr, kPage, true));
  EXPECT_FALSE(os::prefault(p, 0, true));
  munmap(p, 2 * kPage);
}

TEST(Prefault, ProgramCodeIsMappedOnce) {
  if (!canPrefault()) GTEST_SKIP() << "a kernel without MADV_POPULATE_READ";
  size_t bytes = os::prefaultProgramCode();
  ASSERT_GT(bytes, 0u);
  // Every page of the program's read-only segments reads without a fault.
  struct Segment {
    volatile char* p;
    size_t n;
  };
  std::vector<Segment> segments;
  dl_iterate_phdr(
    [](struct dl_phdr_info* info, size_t, void* data) -> int {
      for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && !(ph.p_flags & PF_W))
          static_cast<std::vector<Segment>*>(data)->push_back(
            {(volatile char*)(info->dlpi_addr + ph.p_vaddr), (size_t)ph.p_memsz});
      }
      return 1;
    },
    &segments);
  size_t total = 0;
  for (const Segment& s : segments) total += s.n;
  EXPECT_EQ(bytes, total);
  long faults = faultsDuring([&] {
    for (const Segment& s : segments) touchPages(s.p, s.n, false);
  });
  EXPECT_LE(faults, 2) << "reading " << total / kPage << " pages";
}

// The probe (glibc's allocator, whatever this test is built with) writes
// 128 fresh blocks of 4000 bytes: "made <bytes> faults <faults>".
std::pair<size_t, long> probe(const char* arg) {
  std::string cmd = std::string(ZZ_PREFAULT_PROBE) + " " + arg;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return {0, -1};
  size_t made = 0;
  long faults = -1;
  if (fscanf(f, "made %zu faults %ld", &made, &faults) != 2) faults = -1;
  pclose(f);
  return {made, faults};
}

TEST(Prefault, StartupHeapServesTheFirstAllocations) {
  if (!canPrefault()) GTEST_SKIP() << "a kernel without MADV_POPULATE_WRITE";
  // Without it, the writes fault page after page: what the count measures.
  auto [none, without] = probe("-without");
  ASSERT_GE(without, 0) << "the probe did not answer";
  EXPECT_EQ(none, 0u);
  if (without < 64) GTEST_SKIP() << "fresh heap pages fault in larger units here (" << without
                                 << " faults for 125 pages)";
  auto [made, faults] = probe("");
  EXPECT_GE(made, (size_t)1 << 20);
  EXPECT_GE(faults, 0);
  EXPECT_LE(faults, 8) << "writing 128 fresh blocks of 4000 bytes";
}

TEST(Prefault, StartupHeapOncePerProcessAndAllocationGoesOn) {
  size_t done = os::prefaultStartupHeap(1 << 20);
  // A sanitizer's allocator has no brk heap: nothing is done there.
  if (sanitized()) {
    EXPECT_EQ(done, 0u);
  }
  std::vector<char*> blocks;
  for (int i = 0; i < 300; i++) {
    blocks.push_back((char*)malloc(4000));
    ASSERT_NE(blocks.back(), nullptr);
    memset(blocks.back(), i, 4000);
  }
  for (int i = 0; i < 300; i++) EXPECT_EQ(blocks[(size_t)i][3999], (char)i);
  for (char* b : blocks) free(b);
  EXPECT_EQ(os::prefaultStartupHeap(1 << 20), 0u);
}

} // namespace
