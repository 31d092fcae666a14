#pragma once
// wvw::WLabelWithMnemonic: a label whose text may mark one character with
// "&" as its keyboard mnemonic ("&&" is a literal "&"). The marker is not
// shown; the marked character is remembered for the menus and drawn
// underlined in the first line. Main thread only.

#include "zudadu/uilibs/wvw/WLabel.h"

namespace wvw {

class WLabelWithMnemonic : public WLabel {
public:
  static constexpr uint32_t noOffset = 0xFFFFFFFF;

  explicit WLabelWithMnemonic(const char* text = nullptr, int hAlign = 0);

  // Strips the markers, remembers the marked character and shows the rest.
  void setText(const char* text);
  void draw(fb::WritablePixelBuffer& pb) override;

  // Read by the menus.
  uint32_t mnemonic = 0;        // code point, 0 for none
  uint32_t mnemonicOffset = noOffset;  // in the shown text
  bool showMnemonic = true;
};

} // namespace wvw
