/*
 * Strips the markers before a caption reaches the base; the constructor passes null there and then
 * uses this setter.
 */
#include "zudadu/uilibs/wvw/WLabelCheckBoxHK.h"

#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/TextUtil.h"

namespace wvw {

WLabelCheckBoxHK::WLabelCheckBoxHK(const char* labelText, const char* imageBase, int state)
    : WLabelCheckBox(nullptr, imageBase, state) {
  setLabelText(labelText);
}

void WLabelCheckBoxHK::setLabelText(const char* text) {
  // Stripping edits in place, so it needs a copy.
  plat::String shown(text);
  if (shown.get()) plat::stripMnemonic(shown.buf());
  WLabelCheckBox::setLabelText(shown.get());
}

} // namespace wvw
