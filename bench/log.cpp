// What a log line costs, against the same work done by hand:
// - filtered out: a level test that skips the formatting;
// - formatted into a destination that discards it, against snprintf;
// - written by the file destination (to /dev/null), against snprintf of the
//   same full line (time stamp, host, program, pid, source) and one write()
//   to /dev/null.
// The file line's form is checked against the hand-made one first.

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/LogDestFile.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

#define LINE_FMT "request %d for %s took %.3f ms"
#define LINE_ARGS(i) (i), "example.invalid", 12.5

class DiscardDest : public plat::LogDest {
public:
  DiscardDest() : plat::LogDest("benchdiscard") {}
  void write(int, const char*, const char* text) override { benchmark::DoNotOptimize(text); }
};

// Sources: one routed to the discarding destination, one to the file
// destination on /dev/null.
struct Setup {
  plat::LogSrc* discard;
  plat::LogSrc* file;
  plat::LogDestFile* fileDest;
};

const Setup& setup() {
  static Setup s = [] {
    new DiscardDest();
    Setup r;
    r.discard = new plat::LogSrc("BenchSrc");
    r.file = new plat::LogSrc("BenchFile");
    r.fileDest = new plat::LogDestFile("benchfile", "bench");
    r.fileDest->setKeepBackup(false);
    r.fileDest->setFilename("/dev/null");
    plat::setLogRouting("BenchSrc:benchdiscard:30,BenchFile:benchfile:30");
    plat::logStartupDone();
    return r;
  }();
  return s;
}

std::string shortHost() {
  char buf[256];
  if (gethostname(buf, sizeof buf) != 0) return "";
  buf[sizeof buf - 1] = 0;
  std::string h = buf;
  return h.substr(0, h.find('.'));
}

// The file destination's long line form, by hand.
int formatLine(char* buf, size_t size, const char* host, const char* src, int i) {
  char text[256];
  snprintf(text, sizeof text, LINE_FMT, LINE_ARGS(i));
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  gmtime_r(&tv.tv_sec, &tm);
  return snprintf(buf, size, "<14> %04d-%02d-%02dT%02d:%02d:%02d.%03dZ %s %s[%lld]: %s: %s\n",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  (int)(tv.tv_usec / 1000), host, "bench", (long long)getpid(), src, text);
}

std::string digitsBlanked(std::string s) {
  for (char& c : s)
    if (isdigit((unsigned char)c)) c = '#';
  return s;
}

// One line through a file destination of its own into a scratch file,
// against the hand-made line.
bool sameLine() {
  char dir[] = "/tmp/zzlogbenchXXXXXX";
  if (!mkdtemp(dir)) return false;
  std::string path = std::string(dir) + "/b.log";
  bool same = false;
  {
    plat::LogDestFile dest("benchcheck", "bench");
    dest.setFilename(path.c_str());
    char text[256];
    snprintf(text, sizeof text, LINE_FMT, LINE_ARGS(7));
    dest.write(plat::LogLevelInfo, "BenchFile", text);
    // The destination's writer thread writes the file.
    if (!dest.drain(60000)) return false;
    std::ifstream f(path);
    std::stringstream got;
    got << f.rdbuf();
    char want[512];
    formatLine(want, sizeof want, shortHost().c_str(), "BenchFile", 7);
    same = digitsBlanked(got.str()) == digitsBlanked(want);
  }
  unlink(path.c_str());
  rmdir(dir);
  return same;
}

volatile int threshold = plat::LogLevelInfo;

void BM_FilteredOutOurs(benchmark::State& state) {
  plat::LogSrc& src = *setup().discard;
  int i = 0;
  for (auto _ : state) src.debug(LINE_FMT, LINE_ARGS(i++));
}
BENCHMARK(BM_FilteredOutOurs)->Name("LogFilteredOut/ours");

void BM_FilteredOutPeer(benchmark::State& state) {
  char buf[4096];
  int i = 0;
  for (auto _ : state) {
    if (plat::LogLevelDebug <= threshold) snprintf(buf, sizeof buf, LINE_FMT, LINE_ARGS(i));
    i++;
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_FilteredOutPeer)->Name("LogFilteredOut/peer");

void BM_FormatOurs(benchmark::State& state) {
  plat::LogSrc& src = *setup().discard;
  int i = 0;
  for (auto _ : state) src.info(LINE_FMT, LINE_ARGS(i++));
}
BENCHMARK(BM_FormatOurs)->Name("LogFormat/ours");

void BM_FormatPeer(benchmark::State& state) {
  char buf[4096];
  int i = 0;
  for (auto _ : state) {
    snprintf(buf, sizeof buf, LINE_FMT, LINE_ARGS(i++));
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_FormatPeer)->Name("LogFormat/peer");

void BM_FileLineOurs(benchmark::State& state) {
  if (!sameLine()) state.SkipWithError("results differ");
  plat::LogSrc& src = *setup().file;
  plat::LogDestFile* dest = setup().fileDest;
  int i = 0;
  // Lines are written by the destination's thread: the loop waits for it
  // every 1024 lines, so that what is timed includes the writing (and the
  // queue never reaches its bound, past which lines would be dropped).
  for (auto _ : state) {
    src.info(LINE_FMT, LINE_ARGS(i++));
    if ((i & 1023) == 0) dest->drain(60000);
  }
  dest->drain(60000);
}
BENCHMARK(BM_FileLineOurs)->Name("LogFileLine/ours");

void BM_FileLinePeer(benchmark::State& state) {
  if (!sameLine()) state.SkipWithError("results differ");
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string host = shortHost();
  char buf[4096];
  int i = 0;
  for (auto _ : state) {
    int n = formatLine(buf, sizeof buf, host.c_str(), "BenchFile", i++);
    benchmark::DoNotOptimize(write(fd, buf, (size_t)n));
  }
  close(fd);
}
BENCHMARK(BM_FileLinePeer)->Name("LogFileLine/peer");

} // namespace
