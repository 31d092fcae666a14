/*
 * A caption row whose other part is a member choice, detached before that member is destroyed.
 */
#include "zudadu/uilibs/wvw/WLabelChoice.h"

namespace wvw {

WLabelChoice::WLabelChoice(const char* labelText, bool editable, int32_t style)
    : WLabelWidget(labelText, 0, -1), choice_(this, editable, style) {
  setChild(&choice_);
}

WLabelChoice::~WLabelChoice() { setChild(nullptr); }

} // namespace wvw
