#pragma once
// wvw::WLabelCheckBox: a caption beside a check box it owns. Clicking the
// caption acts on the box (focus on press, toggle on release).

#include "zudadu/uilibs/wvw/WCheckBox.h"
#include "zudadu/uilibs/wvw/WLabelWidget.h"

namespace wvw {

class WLabelCheckBox : public WLabelWidget {
public:
  WLabelCheckBox(const char* labelText, const char* imageBase, int state);
  ~WLabelCheckBox() override;

  WCheckBox& checkBox() { return checkBox_; }

  bool buttonDown(uint8_t button, Widget* target) override;
  bool buttonUp(uint8_t button, Widget* target) override;

private:
  WCheckBox checkBox_;
};

} // namespace wvw
