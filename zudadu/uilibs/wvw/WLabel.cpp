/*
 * Keeps a text as a list of displayed lines and draws, measures and selects by that list. Setters
 * store a value, call rewrap when the lines may depend on it, and repaint. linePosition places the
 * lines for drawing, hit testing and the focus frame alike, so that these agree. The selection is
 * an anchor, selStart_, with a signed length, both in bytes through the displayed lines; rewrap
 * keeps them in range. After calls that may destroy the label, a lifeToken is tested before
 * members are touched again.
 */
#include "zudadu/uilibs/wvw/WLabel.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/plat/TextUtil.h"
#include "zudadu/uilibs/wvw/WLayout.h"
#include "zudadu/uilibs/wvw/WScrollView.h"

#include <algorithm>
#include <cstring>

namespace wvw {

namespace {

// Two nulls match, but null and an empty string differ; strcmp is not reached with a null.
bool sameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return strcmp(a, b) == 0;
}

} // namespace

WLabel::WLabel(const char* text, int hAlign) : hAlign_(hAlign) { setText(text); }

WLabel::~WLabel() = default;

void WLabel::setText(const char* text) {
  if (sameText(text, text_.get())) return;
  text_.assign(text);
  // Must precede rewrap: the old offsets mean nothing in the new text.
  selStart_ = selLength_ = 0;
  rewrap();
  repaint();
}

void WLabel::stripMnemonic() {
  if (!text_.get()) return;
  // Edits the label's own copy in place. The text may get shorter, so rewrap has to follow to
  // rebuild the lines and clamp the selection.
  plat::stripMnemonic(text_.buf());
  rewrap();
  repaint();
}

void WLabel::setAlignment(int hAlign, int vAlign) {
  if (hAlign == hAlign_ && vAlign == vAlign_) return;
  hAlign_ = hAlign;
  vAlign_ = vAlign;
  rewrap();
  repaint();
}

void WLabel::setMargin(int margin) {
  if (margin == margin_) return;
  margin_ = margin;
  rewrap();
  repaint();
}

void WLabel::setWrap(bool wrap) {
  if (wrap == wrap_) return;
  wrap_ = wrap;
  rewrap();
  repaint();
}

void WLabel::setTransparent(bool transparent) {
  if (transparent == transparent_) return;
  transparent_ = transparent;
  repaint();
}

void WLabel::setUnderline(bool underline) {
  if (underline == underline_) return;
  underline_ = underline;
  repaint();
}

void WLabel::setSelectable(bool selectable) {
  if (selectable == selectable_) return;
  selectable_ = selectable;
  // Ends a drag in progress, since mouseMove tests selecting_ alone and would go on changing the
  // selection.
  if (!selectable) selecting_ = false;
  repaint();
}

void WLabel::selectAll() {
  if (!selectable_) return;
  selStart_ = 0;
  selLength_ = totalLength_;
  // Moving the focus notifies handlers, which may destroy the label, so repaint runs only if the
  // token still lives.
  std::weak_ptr<int> self = lifeToken();
  setFocus();
  if (!self.expired()) repaint();
}

// A selection dragged backwards has a negative length: start 7 with length -3 gives lo 4 and hi 7.
void WLabel::selectionRange(int& lo, int& hi) const {
  lo = std::min(selStart_, selStart_ + selLength_);
  hi = std::max(selStart_, selStart_ + selLength_);
}

void WLabel::rewrap() {
  lines_.clear();
  totalLength_ = 0;
  if (!text_.get()) return;
  if (wrap_)
    font().wrapText(text_.get(), width() - 2 * margin_, lines_);
  else
    lines_.emplace_back(text_.get());
  // The total is the sum of the displayed lines, not the length of text_, because the selection
  // counts through the lines.
  for (const plat::String& l : lines_) totalLength_ += (int)strlen(l.c_str());
  selStart_ = std::min(selStart_, totalLength_);
  // Needs the clamped start from the line before. With a new total of 10, start 4 and length 9
  // become 4 and 6; start 12 and length 5 become 10 and 0.
  selLength_ = std::clamp(selLength_, -selStart_, totalLength_ - selStart_);
}

fb::Point WLabel::linePosition(int index) {
  int lh = font().getLineHeight();
  int blockHeight = (int)lines_.size() * lh;
  int y = margin_;
  if (vAlign_ == 1)
    y = (height() - blockHeight) / 2;
  else if (vAlign_ == 2)
    y = height() - blockHeight - margin_;
  int x = margin_;
  if (hAlign_ == 1 || hAlign_ == 2) {
    int lw = index >= 0 && index < (int)lines_.size() ? font().textWidth(lines_[index].c_str()) : 0;
    x = hAlign_ == 1 ? (width() - lw) / 2 : width() - lw - margin_;
  }
  return fb::Point(x, y + index * lh);
}

fb::Rect WLabel::textBounds() {
  fb::Rect box;
  int lh = font().getLineHeight();
  for (int i = 0; i < (int)lines_.size(); i++) {
    fb::Point at = linePosition(i);
    fb::Rect line(at.x, at.y, at.x + font().textWidth(lines_[i].c_str()), at.y + lh);
    // The first line starts the box and later ones widen it: lines spanning 10 to 40 and 5 to 45
    // give 5 to 45, from the first top to the last bottom.
    box = i == 0 ? line
                 : fb::Rect(std::min(box.x1, line.x1), box.y1, std::max(box.x2, line.x2), line.y2);
  }
  return box;
}

void WLabel::glyphBoxes(std::vector<fb::Rect>& out) {
  for (int i = 0; i < (int)lines_.size(); i++)
    font().glyphBoxes(lines_[i].c_str(), linePosition(i), out);
}

std::vector<fb::Rect> WLabel::focusClearance(const std::vector<fb::Rect>& glyphs) {
  std::vector<fb::Rect> out;
  out.reserve(glyphs.size());
  for (const fb::Rect& g : glyphs) out.push_back(grow(g, 1));
  return out;
}

bool WLabel::framedByScrollView() const {
  // The scroll view is looked for two levels up, as the parent of the label's own parent. If
  // either level is absent the cast gets null and the answer is false.
  const WLayout* viewport = parentLayout();
  auto* view = dynamic_cast<const WScrollView*>(viewport ? viewport->parentLayout() : nullptr);
  return view && view->framesFocusOf(this);
}

void WLabel::drawTextFocus(fb::WritablePixelBuffer& pb, const fb::Rect& box,
                           const std::vector<fb::Rect>& glyphs) {
  if (box.isEmpty()) return;
  fb::Rect frame = fb::Rect(box.x1 - 2, box.y1 - 1, box.x2 + 2, box.y2 + 1).intersect(visibleRect());
  drawFocusFrame(pb, frame, focusClearance(glyphs));
}

// A point above the text gives 0 and one below it the total. On a line, the bytes of the earlier
// lines are added: with "abc" and "de", a point before the "e" gives 3 + 1 = 4.
int WLabel::textOffsetAt(const fb::Point& point) {
  int lh = font().getLineHeight();
  int offset = 0;
  for (int i = 0; i < (int)lines_.size(); i++) {
    fb::Point at = linePosition(i);
    if (point.y < at.y) return offset;
    const char* line = lines_[i].c_str();
    if (point.y < at.y + lh) return offset + (int)(font().charAtX(point.x - at.x, line) - line);
    offset += (int)strlen(line);
  }
  return totalLength_;
}

void WLabel::editMenuCommand(uint32_t command) {
  if (command == WEditMenu::copyCommand)
    copy(this);
  else if (command == WEditMenu::selectAllCommand)
    selectAll();
}

bool WLabel::enabledChanged(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) repaint();
  if (self.expired()) return true;
  return Widget::enabledChanged(target);
}

// Rewraps before the notification goes on, so that handlers asking for the lines see those for the
// new width.
bool WLabel::resized(Widget* target) {
  if (target == this) rewrap();
  return Widget::resized(target);
}

void WLabel::giveCutText(const std::string& text) {
  if (text.empty() || !parent()) return;
  parent()->setCutText(text.c_str());
}

bool WLabel::copy(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  // Others get the request first. If one handles it, or the label is gone afterwards, nothing more
  // is done here.
  if (Widget::copy(target) || self.expired()) return true;
  if (target != this || !selectable_) return false;
  int lo, hi;
  selectionRange(lo, hi);
  std::string cut;
  int start = 0;
  bool first = true;
  for (const plat::String& l : lines_) {
    const char* line = l.c_str();
    int len = (int)strlen(line);
    // Cuts the selection to this line. With lines "abc" and "def" and selection 2 to 5, the first
    // gives "c" and the second "de", so the cut text is "c\nde".
    int a = std::max(lo, start), b = std::min(hi, start + len);
    if (a < b) {
      // The break goes in only before a later line that adds text, so there is no leading or
      // trailing one.
      if (!first) cut += '\n';
      cut.append(line + (a - start), (size_t)(b - a));
      first = false;
    }
    start += len;
  }
  giveCutText(cut);
  return true;
}

bool WLabel::focusChanged(bool reverse, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && selectable_) repaint();
  if (self.expired()) return true;
  return Widget::focusChanged(reverse, target);
}

void WLabel::coloursChanged() {
  rewrap();
  repaint();
}

bool WLabel::fillsOwnBackground() const {
  if (transparent_) return false;
  // Climbs from the parent outwards, and the nearest layout that fills its background decides by
  // its colour. If none is found up to the top, the label fills for itself.
  const plat::Colour& own = colours().background;
  for (const WLayout* l = parentLayout(); l; l = l->parentLayout()) {
    plat::Colour under;
    if (l->fillsBackground(&under)) return !(under == own);
    // A layout painting something of its own beneath: not the page.
    if (!l->opaqueRect().isEmpty()) return true;
  }
  return true;
}

void WLabel::draw(fb::WritablePixelBuffer& pb) {
  const WColours& c = colours();
  if (fillsOwnBackground()) fb::fillRect(pb, fb::Rect(0, 0, width(), height()), pixel(pb, c.background));
  uint32_t ink = pixel(pb, isEnabled() ? c.text : c.disabledText);
  const zududi::Font& f = *c.font;
  int lh = f.getLineHeight();
  int lo, hi;
  selectionRange(lo, hi);
  // Without the focus the selection is kept but not shown.
  bool showSelection = lo < hi && hasFocus();
  int start = 0;
  for (int i = 0; i < (int)lines_.size(); i++) {
    const char* line = lines_[i].c_str();
    int len = (int)strlen(line);
    fb::Point at = linePosition(i);
    // Turns the selection into offsets within this line: selection 2 to 5 on a three-byte line
    // starting at 3 gives clamp(-1) = 0 and clamp(2) = 2.
    int a = std::clamp(lo - start, 0, len), b = std::clamp(hi - start, 0, len);
    if (showSelection && a < b) {
      int xa = at.x + f.textWidth(line, line + a);
      int xb = xa + f.textWidth(line + a, line + b);
      f.drawText(pb, line, at, ink, line + a);
      // The fill has to come before the selected run, which is drawn over it; the runs before and
      // after keep the normal ink.
      fb::fillRect(pb, fb::Rect(xa, at.y, xb, at.y + lh), pixel(pb, c.selectionBg));
      f.drawText(pb, line + a, fb::Point(xa, at.y), pixel(pb, c.selectedText), line + b);
      f.drawText(pb, line + b, fb::Point(xb, at.y), ink, line + len);
    } else {
      f.drawText(pb, line, at, ink, line + len);
    }
    if (underline_) {
      int w = f.textWidth(line, line + len);
      fb::drawLine(pb, fb::Point(at.x, at.y + lh - 2), fb::Point(at.x + w, at.y + lh - 2), ink);
    }
    start += len;
  }
  if (selectable_ && isEnabled() && hasFocus() && !framedByScrollView()) {
    std::vector<fb::Rect> glyphs;
    glyphBoxes(glyphs);
    drawTextFocus(pb, textBounds(), glyphs);
  }
}

fb::Rect WLabel::opaqueRect() const {
  // Asks the same question as draw, so the label claims just the pixels it fills.
  return fillsOwnBackground() ? fb::Rect(0, 0, width(), height()) : fb::Rect();
}

fb::Size WLabel::preferredSize() {
  int widest = 0;
  for (const plat::String& l : lines_) widest = std::max(widest, font().textWidth(l.c_str()));
  return fb::Size(widest + 2 * margin_, (int)lines_.size() * font().getLineHeight());
}

int WLabel::preferredWidth() {
  if (lines_.empty()) return 0;
  // The wrapped lines keep the blanks they were broken at: each gap counts
  // as one space.
  int w = 0;
  for (const plat::String& l : lines_) {
    const char* s = l.c_str();
    const char* e = s + strlen(s);
    while (e > s && (e[-1] == ' ' || e[-1] == '\t')) e--;
    // Measured without the trailing blanks, or the gap added below would count them twice.
    w += font().textWidth(s, e);
  }
  // One gap fewer than lines: widths 18 and 20 with a space of 4 give 42.
  return w + (int)(lines_.size() - 1) * font().glyphAdvance(' ');
}

int WLabel::preferredHeight(int width) {
  int lh = font().getLineHeight();
  if (!wrap_) return lh;
  // Wraps into a local list, so asking about a trial width leaves lines_ and the selection alone.
  std::vector<plat::String> lines;
  font().wrapText(text_.get(), width - 2 * margin_, lines);
  return (int)lines.size() * lh;
}

bool WLabel::acceptsFocus() { return selectable_ && isEnabled() && isVisible(); }

bool WLabel::mouseMove(const fb::Point& position, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && selecting_) {
    if (buttons()) {
      // The anchor stays put; only the length follows the pointer, going negative when the pointer
      // is before the anchor.
      selLength_ = textOffsetAt(pointer()) - selStart_;
    } else {
      // No button is held any more, so the drag ends even if its release never reached the label.
      selecting_ = false;
    }
    repaint();
    if (self.expired()) return true;
  }
  return Widget::mouseMove(position, target);
}

bool WLabel::buttonDown(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && button == 0 && selectable_) {
    selecting_ = true;
    // Sets the anchor that mouseMove measures from; the empty length drops the earlier selection.
    selStart_ = textOffsetAt(pointer());
    selLength_ = 0;
    repaint();
    if (self.expired()) return true;
  }
  return Widget::buttonDown(button, target);
}

bool WLabel::buttonUp(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && selectable_) {
    // Releasing whichever button ends the drag; the selected range stays for copying.
    selecting_ = false;
    repaint();
    if (self.expired()) return true;
    if (button == 2) {
      if (!editMenu_)
        editMenu_ = std::make_unique<WEditMenu>(
            this, WEditMenu::copyCommand | WEditMenu::selectAllCommand);
      editMenu_->show(true, pointer(), this);
      // The menu uses up the release, so it is not passed on.
      return true;
    }
  }
  return Widget::buttonUp(button, target);
}

} // namespace wvw
