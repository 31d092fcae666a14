#include "zudadu/base/io/IoMessages.h"

#include <cstring>

namespace io {

// Until the translation registry is linked in, a key stands for itself and
// a format text is expanded positionally here.
void registerIoMessages() {}

const char* ioText(const char* key) { return key; }

plat::DString ioFormat(const char* key, const char* arg1, const char* arg2) {
  plat::DString out;
  out.append(key);
  out.append(": ");
  out.append(arg1);
  if (arg2) {
    out.append(": ");
    out.append(arg2);
  }
  return out;
}

} // namespace io
