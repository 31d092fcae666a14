#pragma once
// Exclusive advisory write locks on whole files.

#include <cstdio>

namespace plat {

// true when locked; false when another process holds the lock; other
// failures throw "fileLock". With wait, blocks until the lock is free.
bool fileLock(FILE* f, bool wait);
void fileUnlock(FILE* f);

} // namespace plat
