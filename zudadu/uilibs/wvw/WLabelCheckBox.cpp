/*
 * Puts a member check box into a caption row and makes the caption act for it. Presses and
 * releases on the caption arrive here with the label as target and are turned into focus and
 * activation of the box. The focus frame is drawn by the row, after its own drawing, because it
 * surrounds the caption and not the box.
 */
#include "zudadu/uilibs/wvw/WLabelCheckBox.h"

namespace wvw {

WLabelCheckBox::WLabelCheckBox(const char* labelText, const char* imageBase, int state)
    : WLabelWidget(labelText, 0, -1), checkBox_(imageBase, state) {
  setVerticalAlignment(0);
  // Room for the focus frame beside the caption.
  label().setMargin(focusPad);
  setChild(&checkBox_);
}

WLabelCheckBox::~WLabelCheckBox() { setChild(nullptr); }

bool WLabelCheckBox::focusChanged(bool reverse, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  // The caption's frame lies outside the box.
  if (target == &checkBox_) repaint();
  if (self.expired()) return true;
  return WLabelWidget::focusChanged(reverse, target);
}

void WLabelCheckBox::draw(fb::WritablePixelBuffer& pb) {
  WLabelWidget::draw(pb);
  if (!checkBox_.hasFocus()) return;
  const fb::Rect whole(0, 0, width(), height());
  fb::Rect text = label().textBounds();
  // Without a caption the box shows the focus itself.
  if (!hasLabelText() || text.isEmpty()) return;
  fb::Rect at = childRect(&label());
  std::vector<fb::Rect> glyphs;
  label().glyphBoxes(glyphs);
  // Moves each glyph box from label to row coordinates, then adds the clear pixel: a left edge at
  // 3 in a label at x 20 becomes 22.
  for (fb::Rect& g : glyphs) g = grow(g.translate(at.tl()), 1);
  drawFocusFrame(pb, grow(text.translate(at.tl()), focusPad).intersect(whole), glyphs);
}

bool WLabelCheckBox::buttonDown(uint8_t button, Widget* target) {
  if (target == &label() && button == 0) {
    if (checkBox_.acceptsFocus()) checkBox_.setFocus();
    // Handled even when the box refuses the focus.
    return true;
  }
  return WLabelWidget::buttonDown(button, target);
}

bool WLabelCheckBox::buttonUp(uint8_t button, Widget* target) {
  if (target == &label() && button == 0) {
    const fb::Point& p = label().pointer();
    // Counts only if the pointer is still over the caption, so dragging off it before the release
    // cancels the click.
    if (p.x >= 0 && p.y >= 0 && p.x < label().width() && p.y < label().height() &&
        checkBox_.activated(&checkBox_))
      return true;
  }
  return WLabelWidget::buttonUp(button, target);
}

} // namespace wvw
