#pragma once
// wvw::WEditAutocomplete: an edit field that completes what is typed from
// a list of strings, selecting the added part so that further typing
// replaces it. A shorter completion is offered before a longer one that
// begins with it.

#include "zudadu/uilibs/wvw/WEdit.h"

#include <string>
#include <vector>

namespace wvw {

class WEditAutocomplete : public WEdit {
public:
  WEditAutocomplete(int32_t maxLength, bool contextMenu);

  void setCompletions(const std::vector<std::string>& completions, bool caseSensitive);
  const std::vector<std::string>& completions() const { return completions_; }

  bool keyEvent(uint32_t keysym, bool down, Widget* target) override;

private:
  // typed is a prefix of completion.
  bool isPrefix(const std::string& typed, const std::string& completion) const;

  std::vector<std::string> completions_;
  bool caseSensitive_ = false;
};

} // namespace wvw
