/*
 * Starts both pages at 1; an unused axis, with maximum 0, is filled by the thumb.
 */
#include "zudadu/uilibs/wvw/WSlider.h"

namespace wvw {

WSlider::WSlider(bool horizontal, WLayout* parentLayout)
    : WSlider2D(parentLayout), horizontal_(horizontal) {
  setPage(1, 1);
}

} // namespace wvw
