/*
 * A caption row around a member edit field, detached before that field is destroyed.
 */
#include "zudadu/uilibs/wvw/WLabelEdit.h"

namespace wvw {

WLabelEdit::WLabelEdit(const char* labelText, int32_t maxLength)
    : WLabelWidget(labelText, 0, -1), edit_(maxLength, nullptr, true) {
  setChild(&edit_);
}

WLabelEdit::~WLabelEdit() { setChild(nullptr); }

} // namespace wvw
