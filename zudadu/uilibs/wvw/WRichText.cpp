/*
 * Turns markup into a flat list of styled text runs and then draws, hit-tests, selects and copies
 * from that list alone. A layout pass parses the text, and the layout calls back into setStyle(),
 * drawText(), drawLink() and endParagraph(), which record runs instead of painting; placeRuns()
 * then moves them to their final positions. Hover, press and focus are indices into runs_, so they
 * hold only until the next layout. Selection offsets count the bytes of the runs' text in order,
 * without the line breaks.
 */
#include "zudadu/uilibs/wvw/WRichText.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/uilibs/wvw/WvwTestSeam.h"

#include <algorithm>
#include <cstring>

namespace wvw {

namespace {

// Counts real parses: a pass without text returns before it is raised.
int layoutRuns = 0;

constexpr uint32_t keySpace = 0x20;

} // namespace

int richTextLayoutCount() { return layoutRuns; }

// The base gets no text, and the markup is set once style_ and the callback are in place, since
// nothing of this class exists while the base constructor runs. A null callback is allowed:
// activate() then does nothing.
WRichText::WRichText(plat::Markup::LinkCallback* linkCallback, const char* markup)
    : WLabel(nullptr, 0), linkCallback_(linkCallback) {
  style_ = colours();
  setText(markup);
}

WRichText::~WRichText() = default;

// ---- Layout

void WRichText::rewrap() {
  // The focused link is kept across the new layout (it changes only when
  // the focus comes or goes): remembered as its place among the links.
  int focusOrdinal = -1;
  if (focusLink_ >= 0 && focusLink_ < (int)runs_.size() && runs_[focusLink_].isLink) {
    std::vector<int> starts = linkStarts();
    // focusLink_ may be any run of a link, as Shift+Tab stops on a link's last run, so the nearest
    // start at or before it is wanted. With starts 2, 5, 9 and focus on run 6, upper_bound finds 9
    // at place 2, which gives ordinal 1.
    auto after = std::upper_bound(starts.begin(), starts.end(), focusLink_);
    focusOrdinal = (int)(after - starts.begin()) - 1;
  }
  runs_.clear();
  totalLength_ = 0;
  hasLinks_ = false;
  laidOutWidth_ = laidOutHeight_ = 0;
  // These index the runs just cleared, so they are dropped before the early return below. A press
  // begun before the new layout therefore activates nothing.
  hoverLink_ = pressLink_ = focusLink_ = -1;
  paragraphAlign_ = 0;
  paragraphFirstRun_ = 0;
  if (!text_.get()) return;
  style_ = colours();
  underlineRun_ = false;
  // The wrap width leaves a margin on both sides: 200 wide with a margin of 4 gives 192. Without
  // wrapping 0 is passed.
  plat::Markup::Layout layout(*this, wrap_ ? width() - 2 * margin_ : 0);
  layoutRuns++;
  plat::Markup::ParserHtml::instance().parse(text_.get(), &layout);
  laidOutWidth_ = layout.usedWidth();
  laidOutHeight_ = layout.usedHeight();
  // Has to wait for the whole parse, since it needs the total height and the indents that
  // endParagraph() writes back.
  placeRuns();
  // The length is signed, as a selection can run backwards from its start, so both ends are
  // clamped. With 10 bytes left, start 15 and length 5 become start 10 and length 0.
  selStart_ = std::min(selStart_, totalLength_);
  selLength_ = std::clamp(selLength_, -selStart_, totalLength_ - selStart_);
  // When the new text has fewer links than the ordinal needs, the focus stays at -1.
  if (focusOrdinal >= 0) {
    std::vector<int> starts = linkStarts();
    if (focusOrdinal < (int)starts.size()) focusLink_ = starts[focusOrdinal];
  }
}

// Links as Tab visits them: a link starts at a link run whose address
// differs from the previous link run's.
std::vector<int> WRichText::linkStarts() const {
  std::vector<int> starts;
  // Not reset by plain text, so a link interrupted by unlinked words still counts once: runs A, A,
  // text, A, B give starts 0 and 4.
  const std::string* last = nullptr;
  for (int i = 0; i < (int)runs_.size(); i++) {
    if (!runs_[i].isLink) continue;
    if (!last || *last != runs_[i].link) starts.push_back(i);
    last = &runs_[i].link;
  }
  return starts;
}

// Shifts the runs in place from layout to widget coordinates, so it must run exactly once per
// layout. With height 100, text 60 high and margin 4, dy is 4 at the top, 20 in the middle and 36
// at the bottom.
void WRichText::placeRuns() {
  int dy = margin_;
  if (vAlign_ == 1)
    dy = (height() - laidOutHeight_) / 2;
  else if (vAlign_ == 2)
    dy = height() - laidOutHeight_ - margin_;
  size_t i = 0;
  while (i < runs_.size()) {
    size_t end = i;
    int lineWidth = 0;
    // Runs that share y1 form a line. The end is found before any of them moves, because a moved
    // y1 no longer compares with the unmoved ones after it.
    while (end < runs_.size() && runs_[end].rect.y1 == runs_[i].rect.y1) {
      lineWidth += runs_[end].rect.width();
      end++;
    }
    const Run& first = runs_[i];
    // The runs start at the paragraph's left indent already: the line is
    // moved so that its first run starts where the alignment puts it.
    int x;
    if (first.align == plat::Markup::AlignCenter)
      x = first.left + (first.right - first.left + width() - lineWidth) / 2;
    else if (first.align == plat::Markup::AlignRight)
      x = width() - lineWidth - margin_ - first.right;
    else
      x = margin_ + first.left;
    // One shift for the whole line keeps the spacing between its runs. The line takes its
    // alignment and indents from its first run.
    int dx = x - first.rect.x1;
    for (size_t k = i; k < end; k++) runs_[k].rect = runs_[k].rect.translate(fb::Point(dx, dy));
    i = end;
  }
}

// Applies to the runs added from now on; those already recorded keep theirs.
void WRichText::setAlignment(uint32_t alignment) { paragraphAlign_ = alignment; }

// The indents arrive only when the paragraph ends, so they are written back to the runs added
// since the previous call.
void WRichText::endParagraph(int leftIndent, int rightIndent) {
  for (size_t i = paragraphFirstRun_; i < runs_.size(); i++) {
    runs_[i].left = leftIndent;
    runs_[i].right = rightIndent;
  }
  paragraphFirstRun_ = runs_.size();
}

// Starts again from the widget's colours, so nothing carries over from the previous style. A
// colour given in the markup wins over link blue, and links are underlined whether or not the flag
// asks for it.
bool WRichText::setStyle(const plat::Markup::Style& style) {
  style_ = colours();
  if (!style.color.isNull())
    style_.text = plat::getColor(style.color.get(), plat::Colour{});
  else if (style.flags & plat::Markup::Style::Link)
    style_.text = fixedColour(FixedColour::linkBlue);
  zududi::FontDesc desc;
  desc.style = (int)style.flags;
  desc.size = style.size;
  desc.weight = style.weight;
  style_.font = zududi::Font::getFont(desc);
  underlineRun_ = (style.flags & (plat::Markup::Style::Underline | plat::Markup::Style::Link)) != 0;
  return underlineRun_;
}

int WRichText::lineHeight() { return style_.font->getLineHeight(); }

// Uses the widget's own font rather than the current style's, so the gap does not vary with the
// text beside it.
int WRichText::paragraphGap() { return font().getLineHeight() / 2; }

int WRichText::textWidth(const char* begin, const char* end) {
  return style_.font->textWidth(begin, end);
}

void WRichText::drawText(const char* begin, const char* end, const plat::Markup::Rect& rect, int) {
  addRun(nullptr, begin, end, rect);
}

void WRichText::drawLink(const char* target, const char* begin, const char* end,
                         const plat::Markup::Rect& rect, int) {
  // A missing target becomes "", because addRun() takes null to mean plain text; the run remains a
  // link with an empty address.
  addRun(target ? target : "", begin, end, rect);
}

void WRichText::addRun(const char* link, const char* begin, const char* end,
                       const plat::Markup::Rect& rect) {
  Run r;
  // Each run keeps its own copy of style and text, so it can be drawn after the style has moved on
  // and the parser has finished.
  r.colours = style_;
  r.align = paragraphAlign_;
  r.underline = underlineRun_;
  r.text.assign(begin, (size_t)(end - begin));
  if (link) {
    r.link = link;
    r.isLink = true;
    hasLinks_ = true;
  }
  r.rect = fb::Rect(rect.x1, rect.y1, rect.x2, rect.y2);
  totalLength_ += (int)r.text.size();
  runs_.push_back(std::move(r));
}

int WRichText::textOffsetAt(const fb::Point& p) {
  int count = 0;
  for (const Run& r : runs_) {
    // The first run that starts below the point ends the search. With "Hello" above "world", a
    // point to the right of "Hello" gives 5, the end of its line; a point below everything gives
    // the total length.
    if (r.rect.y1 > p.y) return count;
    if (p.x >= r.rect.x1 && p.x < r.rect.x2 && p.y < r.rect.y2) {
      const char* t = r.text.c_str();
      return count + (int)(r.colours.font->charAtX(p.x - r.rect.x1, t, t + r.text.size()) - t);
    }
    count += (int)r.text.size();
  }
  return count;
}

// ---- Sizes

void WRichText::checkMemo() {
  // Forgets the measured sizes once anything they depend on differs. The font is compared besides
  // the colours' address, since the same colours object can be given another font. Null text is
  // told apart from empty text.
  const WColours* c = &colours();
  bool same = memo_.textNull == !text_.get() && (!text_.get() || memo_.text == text_.get()) &&
              memo_.margin == margin_ && memo_.wrap == wrap_ && memo_.colours == c &&
              memo_.font == c->font.get();
  if (same) return;
  memo_.textNull = !text_.get();
  memo_.text = text_.get() ? text_.get() : "";
  memo_.margin = margin_;
  memo_.wrap = wrap_;
  memo_.colours = c;
  memo_.font = c->font.get();
  memo_.preferredWidth = -1;
  memo_.heights.clear();
}

fb::Size WRichText::preferredSize() {
  // Reports the layout as it stands at the present width; preferredWidth() and preferredHeight()
  // measure other widths without touching it.
  return fb::Size(laidOutWidth_ + 2 * margin_, laidOutHeight_);
}

int WRichText::preferredWidth() {
  checkMemo();
  if (memo_.preferredWidth < 0) {
    // A separate widget does the measuring, so the runs, hover, focus and selection here stay as
    // they are. Its text is set last: until then it has nothing to lay out, and one parse with the
    // final settings is enough.
    WRichText probe(nullptr, nullptr);
    probe.setColours(&colours());
    probe.setMargin(margin_);
    probe.setWrap(false);
    probe.setText(text_.get());
    memo_.preferredWidth = probe.laidOutWidth() + 2 * margin_;
  }
  return memo_.preferredWidth;
}

int WRichText::preferredHeight(int width) {
  checkMemo();
  auto i = memo_.heights.find(width);
  if (i != memo_.heights.end()) return i->second;
  WRichText probe(nullptr, nullptr);
  probe.setColours(&colours());
  probe.setMargin(margin_);
  probe.setWrap(wrap_);
  // The height of 0 does no harm: it affects only where the runs are placed, and just the laid-out
  // height is read.
  probe.resize(fb::Size(width, 0));
  probe.setText(text_.get());
  // A few widths are asked again and again; keep the table small.
  if (memo_.heights.size() >= 16) memo_.heights.clear();
  memo_.heights[width] = probe.laidOutHeight();
  return probe.laidOutHeight();
}

// ---- Drawing

void WRichText::draw(fb::WritablePixelBuffer& pb) {
  const WColours& c = colours();
  if (fillsOwnBackground())
    fb::fillRect(pb, fb::Rect(0, 0, width(), height()), pixel(pb, c.background));
  int lo, hi;
  selectionRange(lo, hi);
  // The selection is kept without the focus but not shown.
  bool showSelection = lo < hi && hasFocus();
  const plat::Colour& red = fixedColour(FixedColour::linkRed);
  int start = 0;
  for (int i = 0; i < (int)runs_.size(); i++) {
    const Run& r = runs_[i];
    const zududi::Font& f = *r.colours.font;
    const char* t = r.text.c_str();
    int len = (int)r.text.size();
    plat::Colour colour = r.colours.text;
    if (!isEnabled())
      colour = r.colours.disabledText;
    else if (r.isLink && (sameLink(i, hoverLink_) || sameLink(i, focusLink_)))
      colour = red;
    uint32_t ink = pixel(pb, colour);
    // Cuts the selection down to this run, in bytes from the run's start. For selection 3 to 8, a
    // run at 0 of 5 bytes gets 3 to 5 and the next one of 6 bytes gets 0 to 3; a run outside it
    // gets a == b.
    int a = std::clamp(lo - start, 0, len), b = std::clamp(hi - start, 0, len);
    if (showSelection && a < b) {
      int xa = r.rect.x1 + f.textWidth(t, t + a);
      int xb = xa + f.textWidth(t + a, t + b);
      f.drawText(pb, t, r.rect.tl(), ink, t + a);
      // Filled before the selected part is drawn, which would otherwise be covered. The text goes
      // out in three pieces, each starting at the x where the one before it ends.
      fb::fillRect(pb, fb::Rect(xa, r.rect.y1, xb, r.rect.y2), pixel(pb, c.selectionBg));
      f.drawText(pb, t + a, fb::Point(xa, r.rect.y1), pixel(pb, c.selectedText), t + b);
      f.drawText(pb, t + b, fb::Point(xb, r.rect.y1), ink, t + len);
    } else {
      f.drawText(pb, t, r.rect.tl(), ink, t + len);
    }
    if (r.underline) {
      int y = r.rect.y1 + f.getLineHeight() - 2;
      fb::drawLine(pb, fb::Point(r.rect.x1, y), fb::Point(r.rect.x2, y), ink);
    }
    start += len;
  }
  if (!isEnabled() || !hasFocus()) return;
  // The focus: a frame round each run of the focused link, or round the
  // whole text (a selectable one without links; a scroll view showing it
  // may frame it instead).
  std::vector<fb::Rect> glyphs;
  glyphBoxes(glyphs);
  if (focusLink_ >= 0) {
    for (int i = 0; i < (int)runs_.size(); i++)
      if (sameLink(i, focusLink_)) drawTextFocus(pb, runs_[i].rect, glyphs);
  } else if (selectable_ && !framedByScrollView()) {
    drawTextFocus(pb, textBounds(), glyphs);
  }
}

fb::Rect WRichText::textBounds() {
  fb::Rect box;
  for (size_t i = 0; i < runs_.size(); i++) {
    const fb::Rect& r = runs_[i].rect;
    // The first run seeds the box, so the default rect takes no part in the union; without runs
    // that default is returned.
    box = i == 0 ? r
                 : fb::Rect(std::min(box.x1, r.x1), std::min(box.y1, r.y1), std::max(box.x2, r.x2),
                            std::max(box.y2, r.y2));
  }
  return box;
}

void WRichText::glyphBoxes(std::vector<fb::Rect>& out) {
  for (const Run& r : runs_)
    r.colours.font->glyphBoxes(r.text.c_str(), r.rect.tl(), out, r.text.c_str() + r.text.size());
}

// ---- Links

bool WRichText::sameLink(int a, int b) const {
  // Compares addresses, so a link wrapped over several lines lights up as one, and so do separate
  // links with the same address. An index of -1 matches nothing.
  if (a < 0 || b < 0 || a >= (int)runs_.size() || b >= (int)runs_.size()) return false;
  return runs_[a].isLink && runs_[b].isLink && runs_[a].link == runs_[b].link;
}

int WRichText::linkAt(const fb::Point& p) const {
  for (int i = 0; i < (int)runs_.size(); i++)
    if (runs_[i].isLink && runs_[i].rect.contains(p)) return i;
  return -1;
}

void WRichText::setHover(int run) {
  // Called for every mouse move, so it repaints only when the link run under the pointer changes.
  if (run == hoverLink_) return;
  hoverLink_ = run;
  repaint();
}

void WRichText::activate(int run) {
  // The callback may also destroy this widget, so nothing is touched after it, and callers that go
  // on must check their lifeToken().
  if (run < 0 || run >= (int)runs_.size() || !isEnabled() || !linkCallback_) return;
  std::string address = runs_[run].link;  // the callback may change the text
  linkCallback_->linkActivated(address.c_str());
}

bool WRichText::acceptsFocus() {
  return WLabel::acceptsFocus() || (hasLinks_ && isEnabled() && isVisible());
}

bool WRichText::keyEvent(uint32_t keysym, bool down, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (routeKeyEvent(keysym, down, target) || self.expired()) return true;
  if (target == this && down && hasFocus()) {
    if (keysym == keys::tab) {
      bool back = isShiftDown();
      int n = (int)runs_.size();
      // Without a focused link the search starts just outside the list, so that its first step
      // lands on run 0 going forward or on the last run going back.
      int i = focusLink_ >= 0 ? focusLink_ : (back ? n : -1);
      for (i += back ? -1 : 1; i >= 0 && i < n; i += back ? -1 : 1) {
        if (!runs_[i].isLink) continue;
        // Skips the other runs of the focused link: with runs A, text, A, B and focus on run 0,
        // Tab goes to run 3.
        if (focusLink_ >= 0 && runs_[i].link == runs_[focusLink_].link) continue;
        break;
      }
      if (i >= 0 && i < n) {
        focusLink_ = i;
        repaint();
        return true;
      }
      // Past the last link in that direction, the key goes on to the default handling with no link
      // focused.
      focusLink_ = -1;
    } else if (keysym == keySpace || keysym == keys::returnKey) {
      if (focusLink_ >= 0) activate(focusLink_);
      return true;
    }
  }
  return defaultKeyEvent(keysym, down, target);
}

bool WRichText::focusChanged(bool reverse, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) {
    if (hasFocus()) {
      focusLink_ = -1;
      int n = (int)runs_.size();
      for (int k = 0; k < n; k++) {
        // Focus arriving in reverse takes the last link, so that going back visits the links from
        // the end.
        int i = reverse ? n - 1 - k : k;
        if (runs_[i].isLink) {
          focusLink_ = i;
          break;
        }
      }
    } else {
      focusLink_ = -1;
    }
    repaint();
    if (self.expired()) return true;
  }
  return WLabel::focusChanged(reverse, target);
}

bool WRichText::copy(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (Widget::copy(target) || self.expired()) return true;
  if (target != this || !selectable_) return false;
  int lo, hi;
  selectionRange(lo, hi);
  std::string cut;
  int start = 0;
  bool first = true;
  for (size_t i = 0; i < runs_.size(); i++) {
    const Run& r = runs_[i];
    int len = (int)r.text.size();
    int a = std::max(lo, start), b = std::min(hi, start + len);
    if (a < b) {
      // A break goes between selected runs on different lines, wrapped ones included. Selecting 3
      // to 8 in "Hello" above "world" copies "lo", a newline, then "wor".
      if (!first && i > 0 && runs_[i - 1].rect.y1 != r.rect.y1) cut += '\n';
      cut.append(r.text, (size_t)(a - start), (size_t)(b - a));
      first = false;
    }
    start += len;
  }
  giveCutText(cut);
  return true;
}

bool WRichText::mouseMove(const fb::Point& position, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) {
    setHover(linkAt(pointer()));
    if (self.expired()) return true;
  }
  return WLabel::mouseMove(position, target);
}

bool WRichText::buttonDown(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && button == 0) {
    setHover(linkAt(pointer()));
    if (self.expired()) return true;
    // Kept until the button is released; mouseLeave() clears just the hover, so the pointer may
    // leave and return before the release.
    pressLink_ = hoverLink_;
  }
  return WLabel::buttonDown(button, target);
}

bool WRichText::buttonUp(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && button == 0) {
    setHover(linkAt(pointer()));
    if (self.expired()) return true;
    // Taken and cleared before the callback can change the text or destroy the widget. Press and
    // release must hit the same run, so dragging off a link cancels the click.
    int pressed = pressLink_;
    pressLink_ = -1;
    if (pressed >= 0 && pressed == hoverLink_) activate(pressed);
    if (self.expired()) return true;
  }
  return WLabel::buttonUp(button, target);
}

bool WRichText::mouseLeave(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) {
    setHover(-1);
    if (self.expired()) return true;
  }
  return WLabel::mouseLeave(target);
}

} // namespace wvw
