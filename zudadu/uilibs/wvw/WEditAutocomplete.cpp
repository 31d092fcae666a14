#include "zudadu/uilibs/wvw/WEditAutocomplete.h"

#include <cstring>
#include <strings.h>

namespace wvw {

WEditAutocomplete::WEditAutocomplete(int32_t maxLength, bool contextMenu)
    : WEdit(maxLength, nullptr, contextMenu) {}

bool WEditAutocomplete::isPrefix(const std::string& typed, const std::string& completion) const {
  if (typed.size() > completion.size()) return false;
  return caseSensitive_ ? strncmp(typed.c_str(), completion.c_str(), typed.size()) == 0
                        : strncasecmp(typed.c_str(), completion.c_str(), typed.size()) == 0;
}

void WEditAutocomplete::setCompletions(const std::vector<std::string>& completions,
                                       bool caseSensitive) {
  caseSensitive_ = caseSensitive;
  completions_.clear();
  for (const std::string& s : completions) {
    auto at = completions_.begin();
    while (at != completions_.end() && !isPrefix(s, *at)) ++at;
    completions_.insert(at, s);
  }
}

bool WEditAutocomplete::keyEvent(uint32_t keysym, bool down, Widget* target) {
  if (!down || target != this) return WEdit::keyEvent(keysym, down, target);
  int32_t lo, hi;
  selection(lo, hi);
  std::weak_ptr<int> self = lifeToken();
  bool handled = WEdit::keyEvent(keysym, down, target);
  if (self.expired()) return true;
  std::string typed = text();
  int32_t selLo, selHi;
  selection(selLo, selHi);
  if ((int32_t)typed.size() > lo && selLo == selHi && cursor() == (int32_t)typed.size()) {
    for (const std::string& c : completions_) {
      if (!isPrefix(typed, c)) continue;
      setText(c.c_str(), true);
      if (self.expired()) return true;
      setSelection((int32_t)typed.size(), -1);
      break;
    }
  }
  return handled;
}

} // namespace wvw
