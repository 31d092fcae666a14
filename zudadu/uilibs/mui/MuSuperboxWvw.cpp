/*
 * Backs the superbox with a labelled text field and feeds the field's events into the element: key
 * presses go to keyPressed, and edits become evChanged. A flag tells text set by the program from
 * text the user typed, so that only the latter notifies.
 */
#include "zudadu/uilibs/mui/MuSuperboxWvw.h"

#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/MuiWvw.h"

#include <cstring>

namespace mui {

MuSuperboxWvw::MuSuperboxWvw(MuContainer* parent, const char* name, const char* label,
                             Callback* callback, int popupHeight)
    : MuSuperbox(parent, name, label, callback, popupHeight), widget_(label, maxLength) {
  auto* root = dynamic_cast<MuiWvw*>(Mui::current());
  colours_ = root ? root->colours() : wvw::WColours::defaults();
  widget_.setSpacing(Mui::metric(1));
  field().setColours(&colours_);
  widget_.setInputHandler(this);
  setCommon(std::make_unique<MuCommonWvw>(this, &widget_));
}

MuSuperboxWvw::~MuSuperboxWvw() {
  // The bridge refers to the widget: it goes first.
  setCommon(nullptr);
  widget_.setInputHandler(nullptr);
}

const char* MuSuperboxWvw::text() { return field().text(); }

void MuSuperboxWvw::setText(const char* text) {
  // The field can report valueChanged while its text is being set; the flag makes that handler
  // stay silent.
  suppress_ = true;
  field().setText(text, true);
  suppress_ = false;
  field().setSelection(0, -1);
}

void MuSuperboxWvw::setHint(const char* text) {
  const char* old = hint_.get();
  // The first test covers two nulls, and strcmp runs only when neither side is null.
  if (old == text || (old && text && strcmp(old, text) == 0)) return;
  hint_.assign(text);
  field().setHint(text);
}

fb::Rect MuSuperboxWvw::anchorRect() { return widget_.childRect(&field()); }

int MuSuperboxWvw::labelWidth() { return widget_.label().preferredWidth(); }

void MuSuperboxWvw::setWidths(int labelWidth, int fieldWidth) {
  widget_.setWidths(labelWidth, fieldWidth);
  preferredSizeChanged();
}

bool MuSuperboxWvw::keyEvent(uint32_t keysym, bool down, wvw::Widget* target) {
  // Releases stop here, so letting go of a key does not run its handling again.
  if (!down || target != &field()) return false;
  return keyPressed(keysym);
}

bool MuSuperboxWvw::valueChanged(wvw::Widget* target) {
  if (target == &field() && !suppress_) notify(this, evChanged);
  return false;
}

} // namespace mui
