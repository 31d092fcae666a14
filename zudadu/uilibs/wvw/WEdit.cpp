#include "zudadu/uilibs/wvw/WEdit.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/fb/Keys.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/Utf8.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace wvw {

namespace {

plat::LogSrc vlog("WEdit");

constexpr int doubleClickMs = 500;
constexpr uint32_t keyHome = 0xFF50, keyEnd = 0xFF57, keyBackSpace = 0xFF08, keyDelete = 0xFFFF;

bool isContinuation(char c) { return ((unsigned char)c & 0xC0) == 0x80; }

bool isWordChar(unsigned char c) { return c >= 0x80 || isalnum(c); }

void appendUtf8(std::string& s, uint32_t c) {
  if (c < 0x80) {
    s += (char)c;
  } else if (c < 0x800) {
    s += (char)(0xC0 | (c >> 6));
    s += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += (char)(0xE0 | (c >> 12));
    s += (char)(0x80 | ((c >> 6) & 0x3F));
    s += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    s += (char)(0xF0 | (c >> 18));
    s += (char)(0x80 | ((c >> 12) & 0x3F));
    s += (char)(0x80 | ((c >> 6) & 0x3F));
    s += (char)(0x80 | (c & 0x3F));
  }
}

} // namespace

WEdit::Filter::~Filter() = default;

WEdit::WEdit(int32_t maxLength, const char* text, bool contextMenu)
    : maxLength_(std::max(maxLength, 0)), contextMenu_(contextMenu) {
  if (text) setText(text, true);
}

WEdit::~WEdit() { clickTimer_.cancel(); }

void WEdit::cut(std::string& s) const {
  if ((int32_t)s.size() <= maxLength_) return;
  size_t n = (size_t)maxLength_;
  while (n > 0 && isContinuation(s[n])) n--;
  s.resize(n);
}

void WEdit::setText(const char* text, bool cursorAtEnd) {
  std::weak_ptr<int> self = lifeToken();
  if (text != text_.c_str()) text_ = text ? text : "";
  cut(text_);
  cursor_ = cursorAtEnd ? (int32_t)text_.size() : 0;
  selLength_ = 0;
  repaint();
  if (!self.expired()) valueChanged(this);
}

void WEdit::setSelection(int32_t start, int32_t end) {
  int32_t len = end < 0 ? -1 : std::max(end - start, 0);
  plat::utf8AlignRange(text_.c_str(), &start, &len);
  cursor_ = start + len;
  selLength_ = -len;
  repaint();
}

void WEdit::selection(int32_t& lo, int32_t& hi) const {
  lo = std::min(cursor_, cursor_ + selLength_);
  hi = std::max(cursor_, cursor_ + selLength_);
}

void WEdit::setMaxLength(int32_t maxLength) {
  maxLength_ = std::max(maxLength, 0);
  if ((int32_t)text_.size() <= maxLength_) return;
  cut(text_);
  int32_t len = (int32_t)text_.size();
  int32_t anchor = std::min(cursor_ + selLength_, len);
  cursor_ = std::min(cursor_, len);
  selLength_ = anchor - cursor_;
  repaint();
}

void WEdit::setHint(const char* hint) {
  hint_.assign(hint);
  if (text_.empty()) repaint();
}

void WEdit::setMasked(bool masked) {
  if (masked == masked_) return;
  masked_ = masked;
  repaint();
}

void WEdit::setAlignment(int32_t h, int32_t v) {
  hAlign_ = h;
  vAlign_ = v;
  repaint();
}

// ---- Editing

bool WEdit::replaceSelection(const std::string& text, uint32_t character) {
  int32_t lo, hi;
  selection(lo, hi);
  std::string candidate = text_.substr(0, lo) + text + text_.substr(hi);
  cut(candidate);
  if (filter_ && !filter_->accept(this, candidate.c_str(), character)) return false;
  text_ = candidate;
  cursor_ = std::min(lo + (int32_t)text.size(), (int32_t)text_.size());
  selLength_ = 0;
  std::weak_ptr<int> self = lifeToken();
  repaint();
  if (!self.expired()) valueChanged(this);
  return true;
}

int32_t WEdit::prevChar(int32_t pos) const {
  if (pos <= 0) return 0;
  pos--;
  while (pos > 0 && isContinuation(text_[pos])) pos--;
  return pos;
}

int32_t WEdit::nextChar(int32_t pos) const {
  int32_t len = (int32_t)text_.size();
  if (pos >= len) return len;
  pos++;
  while (pos < len && isContinuation(text_[pos])) pos++;
  return pos;
}

int32_t WEdit::wordLeft(int32_t pos) const {
  while (pos > 0 && !isWordChar(text_[prevChar(pos)])) pos = prevChar(pos);
  while (pos > 0 && isWordChar(text_[prevChar(pos)])) pos = prevChar(pos);
  return pos;
}

int32_t WEdit::wordRight(int32_t pos) const {
  int32_t len = (int32_t)text_.size();
  while (pos < len && !isWordChar(text_[pos])) pos = nextChar(pos);
  while (pos < len && isWordChar(text_[pos])) pos = nextChar(pos);
  return pos;
}

bool WEdit::moveTo(int32_t position, bool extend) {
  plat::utf8AlignRange(text_.c_str(), &position, nullptr);
  if (extend) {
    int32_t anchor = cursor_ + selLength_;
    if (position == cursor_) return false;
    selLength_ = anchor - position;
    cursor_ = position;
    repaint();
    return true;
  }
  if (selLength_) {
    selLength_ = 0;
    repaint();
  }
  if (position == cursor_) return false;
  cursor_ = position;
  repaint();
  return true;
}

void WEdit::handleKey(uint32_t keysym) {
  bool shift = isShiftDown();
  bool control = isControlDown();
  switch (keysym) {
  case keys::left:
  case keys::right:
    if (selLength_ && !shift) {
      selLength_ = 0;
      repaint();
    }
    if (keysym == keys::left)
      moveTo(control ? wordLeft(cursor_) : prevChar(cursor_), shift);
    else
      moveTo(control ? wordRight(cursor_) : nextChar(cursor_), shift);
    return;
  case keyHome:
    moveTo(0, shift);
    return;
  case keyEnd:
    moveTo((int32_t)text_.size(), shift);
    return;
  case keyBackSpace:
    if (selLength_) {
      replaceSelection("", 0);
    } else if (cursor_ > 0) {
      moveTo(prevChar(cursor_), false);
      selLength_ = nextChar(cursor_) - cursor_;
      if (!replaceSelection("", 0)) selLength_ = 0;
    }
    return;
  case keyDelete:
    if (selLength_) {
      replaceSelection("", 0);
    } else if (cursor_ < (int32_t)text_.size()) {
      selLength_ = nextChar(cursor_) - cursor_;
      if (!replaceSelection("", 0)) selLength_ = 0;
    }
    return;
  default:
    break;
  }
  if (isAltDown()) return;
  if (control) {
    if (keysym == 'a' || keysym == 'A') setSelection(0, -1);
    return;
  }
  uint32_t c = fb::keysymToUcs(keysym);
  if (c > 31 && c != 127) {
    std::string s;
    appendUtf8(s, c);
    replaceSelection(s, c);
  }
}

bool WEdit::keyEvent(uint32_t keysym, bool down, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (Widget::keyEvent(keysym, down, target) || self.expired()) return true;
  if (target != this) return false;
  std::vector<uint32_t> composed;
  bool consumed = deadKeys_.processKey(keysym, down, composed);
  if (!composed.empty()) {
    for (uint32_t k : composed) {
      handleKey(k);
      if (self.expired()) return true;
    }
  } else if (!consumed && down) {
    handleKey(keysym);
  }
  return true;
}

// ---- Clipboard

bool WEdit::paste(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (Widget::paste(target) || self.expired()) return true;
  if (target != this) return false;
  if (!parent()) return true;
  plat::String cut = parent()->getCutText();
  const char* s = cut.c_str();
  if (!s || !*s || !plat::isValidUtf8(s)) return true;
  vlog.debug("paste length %d", (int)strlen(s));
  std::string clean;
  for (const char* p = s; *p; p++) {
    unsigned char c = (unsigned char)*p;
    if (c >= 32 && c != 127) clean += (char)c;
  }
  replaceSelection(clean, 0);
  return true;
}

bool WEdit::copy(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (Widget::copy(target) || self.expired()) return true;
  if (target != this) return false;
  int32_t lo, hi;
  selection(lo, hi);
  if (lo == hi || !parent()) return true;
  std::string sel = text_.substr(lo, hi - lo);
  vlog.debug("set cut text length %d", (int)sel.size());
  parent()->setCutText(sel.c_str());
  return true;
}

void WEdit::editMenuCommand(uint32_t command) {
  switch (command) {
  case WEditMenu::copyCommand:
    copy(this);
    break;
  case WEditMenu::pasteCommand:
    paste(this);
    break;
  case WEditMenu::selectAllCommand: {
    std::weak_ptr<int> self = lifeToken();
    setSelection(0, -1);
    if (!self.expired() && acceptsFocus()) setFocus();
    break;
  }
  default:
    break;
  }
}

// ---- Focus and enabling

bool WEdit::focusChanged(bool reverse, Widget* target) {
  if (target == this) {
    repaint();
    if (isKeyDown(keys::tab)) setSelection(0, -1);
  }
  return Widget::focusChanged(reverse, target);
}

bool WEdit::enabledChanged(Widget* target) {
  if (target == this) repaint();
  return Widget::enabledChanged(target);
}

bool WEdit::acceptsFocus() { return focusable_ && isEnabled() && isVisible(); }

// ---- Mouse

int32_t WEdit::offsetAt(int x) {
  const zududi::Font& font = *colours().font;
  int px = x - scroll_ - 6;
  if (!masked_) return (int32_t)(font.charAtX(px, text_.c_str()) - text_.c_str());
  int w = std::max(font.textWidth("*"), 1);
  int n = std::max((px + w / 2) / w, 0);
  int32_t pos = 0, len = (int32_t)text_.size();
  for (int i = 0; i < n && pos < len; i++) pos = nextChar(pos);
  return pos;
}

bool WEdit::buttonDown(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && button == 0) {
    bool wasRunning = clickTimer_.isStarted();
    clickTimer_.cancel();
    fb::Point root = pointer();
    if (parent()) rootOffset(root);
    if (wasRunning && root == lastClick_) {
      setSelection(0, -1);
    } else {
      selecting_ = true;
      moveTo(offsetAt(pointer().x), isShiftDown());
      lastClick_ = root;
      clickTimer_.start(doubleClickMs);
    }
    if (self.expired()) return true;
  }
  return Widget::buttonDown(button, target);
}

bool WEdit::mouseMove(const fb::Point& position, Widget* target) {
  if (target == this && selecting_) {
    moveTo(offsetAt(pointer().x), true);
    return true;
  }
  return Widget::mouseMove(position, target);
}

bool WEdit::buttonUp(uint8_t button, Widget* target) {
  if (target == this) {
    bool wasSelecting = selecting_;
    selecting_ = false;
    if (button == 2 && contextMenu_) {
      if (!editMenu_)
        editMenu_ = std::make_unique<WEditMenu>(this, WEditMenu::copyCommand |
                                                          WEditMenu::pasteCommand |
                                                          WEditMenu::selectAllCommand);
      editMenu_->show(true, pointer(), this);
      return true;
    }
    if (wasSelecting && button == 0 && selLength_ != 0) return true;
  }
  return Widget::buttonUp(button, target);
}

// ---- Drawing

std::string WEdit::shownText() const {
  if (!masked_) return text_;
  std::string s;
  for (char c : text_)
    if (!isContinuation(c)) s += '*';
  return s;
}

int32_t WEdit::shownOffset(int32_t offset) const {
  if (!masked_) return offset;
  int32_t n = 0;
  for (int32_t i = 0; i < offset && i < (int32_t)text_.size(); i++)
    if (!isContinuation(text_[i])) n++;
  return n;
}

void WEdit::draw(fb::WritablePixelBuffer& pb) {
  const WColours& c = colours();
  const zududi::Font& font = *c.font;
  drawBevel(pb, fb::Rect(0, 0, width(), height()), true, false);
  fb::fillRect(pb, grow(fb::Rect(0, 0, width(), height()), -2),
               pixel(pb, isEnabled() ? c.contentBg : c.disabledBg));
  fb::Rect area(6, 4, width() - 6, height() - 4);
  if (area.x2 <= area.x1 || area.y2 <= area.y1) return;
  fb::FullFramePixelBuffer view(pb, area);
  int aw = area.x2 - area.x1, ah = area.y2 - area.y1;
  int cw = (int)c.cursorWidth;
  int fh = font.getLineHeight();
  std::string shown = shownText();
  bool useHint = text_.empty() && hint_.get() && *hint_.get();
  const char* drawn = useHint ? hint_.get() : shown.c_str();
  int tw = font.textWidth(drawn);
  int cursorOff = font.textWidth(shown.c_str(), shown.c_str() + shownOffset(cursor_));
  int x = ((aw - (tw + cw)) * hAlign_) / 2;
  int y = ((ah - fh) * vAlign_) / 2;
  if (!text_.empty() && tw + cw > aw) {
    x = std::max(scroll_, aw - tw - cw);
    x = std::min(x, aw - cursorOff - cw);
    x = std::max(x, -cursorOff);
  }
  scroll_ = x;
  uint32_t textPixel = pixel(pb, useHint || !isEnabled() ? c.disabledText : c.text);
  bool focus = hasFocus();
  int32_t lo, hi;
  selection(lo, hi);
  if (focus && lo != hi && !useHint) {
    const char* s = shown.c_str();
    const char* a = s + shownOffset(lo);
    const char* b = s + shownOffset(hi);
    int xa = x + font.textWidth(s, a), xb = x + font.textWidth(s, b);
    font.drawText(view, s, fb::Point(x, y), textPixel, a);
    fb::fillRect(view, fb::Rect(xa, y, xb, y + fh), pixel(pb, c.selectionBg));
    font.drawText(view, a, fb::Point(xa, y), pixel(pb, c.selectedText), b);
    font.drawText(view, b, fb::Point(xb, y), textPixel);
  } else {
    font.drawText(view, drawn, fb::Point(x, y), textPixel);
  }
  if (focus && isEnabled() && lo == hi && cw > 0)
    fb::fillRect(view, fb::Rect(x + cursorOff, y, x + cursorOff + cw, y + fh),
                 pixel(pb, c.text));
}

fb::Size WEdit::preferredSize() {
  const zududi::Font& font = *colours().font;
  return fb::Size(font.textWidth(shownText().c_str()) + 12, font.getLineHeight() + 8);
}

// ---- Filter

WEditUnsignedNumberFilter* WEditUnsignedNumberFilter::instance() {
  static WEditUnsignedNumberFilter shared;
  return &shared;
}

bool WEditUnsignedNumberFilter::accept(WEdit*, const char* candidate, uint32_t) {
  if (!candidate || !*candidate) return true;
  // Digits only: no sign, no blanks the number parser would skip.
  if (candidate[0] < '0' || candidate[0] > '9') return false;
  const char* p = candidate;
  unsigned v = 0;
  if (!plat::parseUInt(v, &p, 10) || *p) return false;
  return v <= 2147483647u;
}

} // namespace wvw
