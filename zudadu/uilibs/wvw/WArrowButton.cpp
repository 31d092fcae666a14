/*
 * Shows an embedded arrow as the child of a bevel button.
 */
#include "zudadu/uilibs/wvw/WArrowButton.h"

namespace wvw {

WArrowButton::WArrowButton(int direction, WLayout* parentLayout)
    : WBevelButton(parentLayout), arrow_(direction) {
  setChild(&arrow_);
}

// Detaches arrow_ while it still exists, since members are destroyed before the base class.
WArrowButton::~WArrowButton() { setChild(nullptr); }

} // namespace wvw
