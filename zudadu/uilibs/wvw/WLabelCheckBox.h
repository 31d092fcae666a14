#pragma once
// wvw::WLabelCheckBox: a caption beside a check box it owns. Clicking the
// caption acts on the box (focus on press, toggle on release). While the
// box has the keyboard focus a dotted frame goes round the caption's text
// (the caption keeps focusPad pixels free on each side for it).

#include "zudadu/uilibs/wvw/WCheckBox.h"
#include "zudadu/uilibs/wvw/WLabelWidget.h"

namespace wvw {

class WLabelCheckBox : public WLabelWidget {
public:
  static constexpr int focusPad = 2;

  WLabelCheckBox(const char* labelText, const char* imageBase, int state);
  ~WLabelCheckBox() override;

  WCheckBox& checkBox() { return checkBox_; }

  bool focusChanged(bool reverse, Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  bool buttonDown(uint8_t button, Widget* target) override;
  bool buttonUp(uint8_t button, Widget* target) override;

private:
  WCheckBox checkBox_;
};

} // namespace wvw
