#pragma once
// wvw::WLabelButton: a bevel button showing a centred text.

#include "zudadu/uilibs/wvw/WBevelButton.h"
#include "zudadu/uilibs/wvw/WLabel.h"

namespace wvw {

class WLabelButton : public WBevelButton {
public:
  explicit WLabelButton(const char* text, WLayout* parentLayout = nullptr);
  ~WLabelButton() override;

  WLabel& label() { return label_; }
  // At least 60 pixels wide.
  fb::Size preferredSize() override;

private:
  WLabel label_;
};

} // namespace wvw
