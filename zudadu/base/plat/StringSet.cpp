/*
 * Keeps an ordered set of owned copies; lookups compare the caller's pointer directly, without
 * building a String.
 */
#include "zudadu/base/plat/StringSet.h"

namespace plat {

StringSet::StringSet(const char* list, char sep) {
  if (!list) return;
  // Tokenising moves a cursor through writable text, so it runs on a copy.
  String copy(list);
  char* cursor = copy.buf();
  while (cursor) insert(strToken(&cursor, sep, false));
}

bool StringSet::insert(const char* str) {
  if (contains(str)) return false;
  set_.insert(strDup(str));
  return true;
}

bool StringSet::contains(const char* str) const { return set_.find(str) != set_.end(); }

bool StringSet::erase(const char* str) {
  auto it = set_.find(str);
  if (it == set_.end()) return false;
  set_.erase(it);
  return true;
}

} // namespace plat
