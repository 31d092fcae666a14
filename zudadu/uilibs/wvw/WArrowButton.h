#pragma once
// wvw::WArrowButton: a bevel button showing an arrow.

#include "zudadu/uilibs/wvw/WArrow.h"
#include "zudadu/uilibs/wvw/WBevelButton.h"

namespace wvw {

class WArrowButton : public WBevelButton {
public:
  explicit WArrowButton(int direction, WLayout* parentLayout = nullptr);
  ~WArrowButton() override;

  WArrow& arrow() { return arrow_; }

private:
  WArrow arrow_;
};

} // namespace wvw
