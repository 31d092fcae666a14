#pragma once
// wvw::WLabelChoice: a caption beside a drop-down choice it owns.

#include "zudadu/uilibs/wvw/WChoice.h"
#include "zudadu/uilibs/wvw/WLabelWidget.h"

namespace wvw {

class WLabelChoice : public WLabelWidget {
public:
  // style: the choice's maximum text length.
  WLabelChoice(const char* labelText, bool editable, int32_t style);
  ~WLabelChoice() override;

  WChoice& choice() { return choice_; }

private:
  WChoice choice_;
};

} // namespace wvw
