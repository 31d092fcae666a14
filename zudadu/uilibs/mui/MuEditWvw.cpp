/*
 * Joins the element to a wvw label-and-field widget. The element registers itself as the field's
 * filter and as the widget's input handler, so candidate texts arrive in accept and finished
 * changes in valueChanged, which passes them on as evChanged. A change made by setText is marked
 * with quiet_ and stops there. Both registrations and the bridge are undone in the destructor.
 */
#include "zudadu/uilibs/mui/MuEditWvw.h"

#include "zudadu/base/plat/Colours.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/MuiWvw.h"

#include <algorithm>
#include <climits>

namespace mui {

MuEdit* MuEditWvw::factory(MuContainer* parent, const char* name, const char* label,
                           uint32_t type, uint32_t flags) {
  return new MuEditWvw(parent, name, label, type, flags);
}

MuEditWvw::MuEditWvw(MuContainer* parent, const char* name, const char* label, uint32_t type,
                     uint32_t flags)
    : MuEdit(parent, name, label, type, flags), widget_(label, maxLength) {
  // With no current Mui, or one of another kind, the cast gives null and the default colours are
  // used.
  auto* root = dynamic_cast<MuiWvw*>(Mui::current());
  colours_ = root ? root->colours() : wvw::WColours::defaults();
  // Remembered separately because styleChanged overwrites contentBg and needs the original as its
  // fallback.
  fieldBackground_ = colours_.contentBg;
  widget_.setSpacing(Mui::metric(1));
  field().setColours(&colours_);
  field().setMasked(type == Password);
  field().setFilter(this);
  widget_.setInputHandler(this);
  setCommon(std::make_unique<MuCommonWvw>(this, &widget_));
}

MuEditWvw::~MuEditWvw() {
  // The bridge refers to the widget: it goes first.
  setCommon(nullptr);
  // The widget is a member and outlives this body, so it must drop its pointers to the element
  // now.
  field().setFilter(nullptr);
  widget_.setInputHandler(nullptr);
}

void MuEditWvw::setText(const char* text) {
  // Silences only changes that the field reports before its setText returns.
  quiet_ = true;
  field().setText(text, true);
  quiet_ = false;
}

const char* MuEditWvw::text() { return field().text(); }

void MuEditWvw::setAuxiliaryText(const char* text) { auxiliaryText_.assign(text); }

void MuEditWvw::setSelection(int start, int length) {
  if (start < 0) {
    field().setSelection(field().cursor(), field().cursor());
    return;
  }
  // The field takes an end offset, not a length: start 3 and length 4 give 7. The sum is made in
  // 64 bits and capped, so a huge length cannot overflow int.
  field().setSelection(start, length < 0 ? -1 : (int)std::min<int64_t>((int64_t)start + length,
                                                                         INT_MAX));
}

int MuEditWvw::selection(int& length) {
  int32_t lo, hi;
  field().selection(lo, hi);
  length = hi - lo;
  return lo;
}

void MuEditWvw::setAlignment(int horizontal, int vertical) {
  field().setAlignment(horizontal, vertical);
}

void MuEditWvw::setFocus() {
  MuEdit::setFocus();
  field().setSelection(0, -1);
}

void MuEditWvw::styleChanged() {
  MuEdit::styleChanged();
  colours_.contentBg = plat::getColor(effectiveStyle().background.get(), fieldBackground_);
  field().setColours(&colours_);
}

int MuEditWvw::labelWidth() { return widget_.label().preferredWidth(); }

void MuEditWvw::setWidths(int labelWidth, int fieldWidth) {
  widget_.setWidths(labelWidth, fieldWidth);
  // The new widths alter the preferred size, so sizes cached here and in the ancestors would be
  // stale.
  preferredSizeChanged();
}

bool MuEditWvw::valueChanged(wvw::Widget* target) {
  if (target != &field()) return false;
  if (!quiet_) notify(this, evChanged);
  return true;
}

bool MuEditWvw::accept(wvw::WEdit*, const char* candidate, uint32_t) {
  return !filter() || filter()->accept(candidate);
}

} // namespace mui
