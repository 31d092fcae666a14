// Built without the sanitizers, so that malloc is the C library's own: makes
// the start-up heap present (unless "-without"), then writes 128 fresh
// blocks of 4000 bytes and prints "made <bytes> faults <faults while writing>".

#include "zudadu/base/os/Prefault.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long minorFaults() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt;
}

} // namespace

int main(int argc, char** argv) {
  bool without = argc > 1 && strcmp(argv[1], "-without") == 0;
  size_t made = without ? 0 : os::prefaultStartupHeap(1 << 20);
  static char* blocks[128];
  long before = minorFaults();
  for (int i = 0; i < 128; i++) {
    blocks[i] = (char*)malloc(4000);
    if (!blocks[i]) return 1;
    memset(blocks[i], i, 4000);
  }
  long faults = minorFaults() - before;
  for (char* b : blocks) free(b);
  printf("made %zu faults %ld\n", made, faults);
  return 0;
}
