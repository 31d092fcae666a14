#pragma once
// wvw::WLabelCheckBoxHK: the labelled check box of the element toolkit. Its
// caption shows the text without the "&" mnemonic markers ("&&" shows one
// "&"); everything else is wvw::WLabelCheckBox's.

#include "zudadu/uilibs/wvw/WLabelCheckBox.h"

namespace wvw {

class WLabelCheckBoxHK : public WLabelCheckBox {
public:
  WLabelCheckBoxHK(const char* labelText, const char* imageBase, int state);

  // The text with its markers removed.
  void setLabelText(const char* text) override;
};

} // namespace wvw
