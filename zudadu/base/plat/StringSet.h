#pragma once
// plat::StringSet: an ordered set of owned NUL-terminated strings compared
// with strcmp, a null entry ordering before every string.

#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/strUtil.h"

#include <set>

namespace plat {

struct StringLess {
  using is_transparent = void;
  bool operator()(const String& a, const String& b) const {
    return strCmpNullSafe(a.get(), b.get()) < 0;
  }
  bool operator()(const String& a, const char* b) const { return strCmpNullSafe(a.get(), b) < 0; }
  bool operator()(const char* a, const String& b) const { return strCmpNullSafe(a, b.get()) < 0; }
};

class StringSet {
public:
  using Set = std::set<String, StringLess>;
  using const_iterator = Set::const_iterator;

  StringSet() = default;
  // Splits a copy of list at each sep (empty items count) and inserts a copy
  // of each item unless an equal one is present. A null list gives an empty
  // set, an empty list a set holding the empty string.
  StringSet(const char* list, char sep);

  // Inserts a copy of str (null allowed); false when an equal one was there.
  bool insert(const char* str);
  bool contains(const char* str) const;
  bool erase(const char* str);
  size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }
  void clear() { set_.clear(); }
  const_iterator begin() const { return set_.begin(); }
  const_iterator end() const { return set_.end(); }

private:
  Set set_;
};

} // namespace plat
