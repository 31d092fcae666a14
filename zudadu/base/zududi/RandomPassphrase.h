#pragma once
// zududi::randomPassphrase: a random, readable pass phrase of capitalised
// words from the pass-phrase word list (PassPhrase.h), proposed to the user
// as a password.

#include "zudadu/base/plat/String.h"

namespace rdr {
class InStream;
}

namespace zududi {

// n words joined by the separator, from (n * 4) / 3 + 1 bytes of the
// process's random stream. n = 0 gives "".
plat::String randomPassphrase(int n, const char* separator);
// The same, with the random bytes read from the given stream.
plat::String randomPassphrase(int n, const char* separator, rdr::InStream& random);

} // namespace zududi
