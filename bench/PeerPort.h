// Reading a spawned peer server's announced port from its output pipe.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace bench {

// Reads lines from fd until one starts with prefix and returns the number
// after it; aborts if the pipe ends first or the number is not positive.
inline int readPeerPort(int fd, const char* prefix) {
  std::string want(prefix);
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.rfind(want, 0) == 0) {
      int port = atoi(line.c_str() + want.size());
      if (port <= 0) abort();
      return port;
    }
    line.clear();
  }
  abort();
}

}  // namespace bench
