/*
 * Turns the pointer snapshots and keys a parent delivers into move, button, click and key
 * notifications, and passes damage and bell requests the other way, up to the parent.
 * Notifications run through route(), which asks the attached handler first and the parent's
 * second. As a handler may delete the widget, methods that go on after such a call hold a weak
 * copy of life_ and leave once it has expired. Size, visibility and enabled state are stored
 * before anyone is told, so handlers read the new values. Screen positions and inherited colours
 * come from walking up the parentLayout_ chain.
 */
#include "zudadu/uilibs/wvw/Widget.h"

#include "zudadu/base/plat/String.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/fb/Keys.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/wvw/WLayout.h"

#include <algorithm>
#include <cstring>

namespace wvw {

namespace {

// Also the wait before a lone click is reported as clickConfirmed, so a longer span delays that
// event too.
constexpr int doubleClickMs = 500;

} // namespace

Widget::Widget(WLayout* parentLayout) : clickTimer_(this) {
  // The derived part does not exist yet, so addChild must not call draw() or preferredSize() on
  // the new child: both are still pure virtual here.
  if (parentLayout) parentLayout->addChild(this);
}

Widget::~Widget() {
  // The timer calls back into this object, so it is stopped before anything else is taken down.
  clickTimer_.cancel();
  if (parentLayout_) parentLayout_->forgetChild(this);
}

// ---- Routing

template <typename H, typename Fn>
bool Widget::route(H* first, H* const& second, Widget* target, Fn&& call) {
  // Weak copies on purpose: a shared one would keep the token alive, and the widget's death would
  // never show.
  std::weak_ptr<int> self = life_;
  std::weak_ptr<int> tgt = target ? target->life_ : life_;
  // True here may also come from a handler that deleted the widget, so a caller that goes on after
  // true needs a token of its own.
  if (first && call(first)) return true;
  // second refers to a field of this object, so it must not be read once the widget is gone.
  if (self.expired() || tgt.expired()) return true;
  if (second && call(second)) return true;
  // A handler that declined but deleted one of the two still ends the event. False therefore tells
  // the caller that both are alive.
  return self.expired() || tgt.expired();
}

bool Widget::focusChanged(bool reverse, Widget* target) {
  return route(inputHandler_, parentInputHandler_, target,
               [&](WInputHandler* h) { return h->focusChanged(reverse, target); });
}

// Covers the notifications whose only argument is the target; focusChanged has one more and is
// written out above.
#define WVW_NOTIFY(op)                                                                   \
  bool Widget::op(Widget* target) {                                                      \
    return route(inputHandler_, parentInputHandler_, target,                             \
                 [&](WInputHandler* h) { return h->op(target); });                       \
  }
WVW_NOTIFY(activated)
WVW_NOTIFY(valueChanged)
WVW_NOTIFY(visibilityChanged)
WVW_NOTIFY(parentSet)
WVW_NOTIFY(parentCleared)
WVW_NOTIFY(enabledChanged)
WVW_NOTIFY(resized)
WVW_NOTIFY(paste)
WVW_NOTIFY(copy)
#undef WVW_NOTIFY

bool Widget::keyEvent(uint32_t keysym, bool down, Widget* target) {
  std::weak_ptr<int> self = life_;
  // Handlers come first, so one that answers true can keep Tab, for instance, from moving the
  // focus.
  if (routeKeyEvent(keysym, down, target) || self.expired()) return true;
  return defaultKeyEvent(keysym, down, target);
}

bool Widget::routeKeyEvent(uint32_t keysym, bool down, Widget* target) {
  return route(inputHandler_, parentInputHandler_, target,
               [&](WInputHandler* h) { return h->keyEvent(keysym, down, target); });
}

bool Widget::defaultKeyEvent(uint32_t keysym, bool down, Widget* target) {
  // A key on its way up from a child arrives with that child as target. Answering false hands it
  // back, so that the child's own defaultKeyEvent acts on it, once.
  if (!down || target != this) return false;
  std::weak_ptr<int> self = life_;
  bool control = isControlDown();
  switch (keysym) {
  case 'v':
  case 'V':
    if (!control) return false;
    // The bell says that nobody took the paste; the key counts as handled either way. Copy below
    // works alike.
    if (!paste(this) && !self.expired()) bell();
    return true;
  case 'c':
  case 'C':
    if (!control) return false;
    if (!copy(this) && !self.expired()) bell();
    return true;
  case keys::up:
    if (parent_) parent_->focusPrev();
    return true;
  case keys::down:
    if (parent_) parent_->focusNext();
    return true;
  case keys::tab:
    if (parent_) {
      if (isShiftDown())
        parent_->focusPrev();
      else
        parent_->focusNext();
    }
    return true;
  default:
    return false;
  }
}

// ---- Widget operations

void Widget::coloursChanged() { repaint(); }

void Widget::setTooltip(const char* text) {
  if (plat::sameText(text, tooltip_.get())) return;
  tooltip_.assign(text);
}

const char* Widget::tooltip() const { return tooltip_.c_str(); }

void Widget::setParent(WParent* parent, WInputHandler* parentHandler,
                       WMouseInputHandler* parentMouseHandler) {
  // The former parent has to let go through clearParent() first, or it could keep a pointer to a
  // widget that now reports elsewhere.
  PLAT_ASSERT_TEXT(!parent_, "!parent");
  parent_ = parent;
  parentInputHandler_ = parentHandler;
  parentMouseHandler_ = parentMouseHandler;
  std::weak_ptr<int> self = life_;
  // All three pointers are set by now: repaint() reaches the parent through parent_, and
  // parentSet() needs the parent's handler.
  repaint();
  if (!self.expired()) parentSet(this);
}

void Widget::clearParent() {
  // Cleared first, so that damage, bell and focus requests made during parentCleared() go nowhere.
  // The two handler pointers stay until after the call, because the parent's handler still has to
  // hear of it.
  parent_ = nullptr;
  std::weak_ptr<int> self = life_;
  parentCleared(this);
  if (self.expired()) return;
  parentInputHandler_ = nullptr;
  parentMouseHandler_ = nullptr;
}

// Compares the snapshot with the last one and reports the differences. The move goes out before
// the buttons, so a press is handled at its new position. Buttons going from 1 to 5 give just
// buttonDown(2): bit 0 is equal in both and skipped.
void Widget::setMouseState(const fb::Point& position, uint8_t buttons) {
  std::weak_ptr<int> self = life_;
  if (!(position == pointer_)) {
    pointer_ = position;
    mouseMove(position, this);
    if (self.expired()) return;
  }
  if (buttons == buttons_) return;
  uint8_t old = buttons_;
  // Stored before the loop, so a handler that reads buttons() sees the final state even while
  // lower bits are still being reported.
  buttons_ = buttons;
  for (uint8_t bit = 0; bit < 8; bit++) {
    uint8_t mask = (uint8_t)(1u << bit);
    if ((old & mask) == (buttons & mask)) continue;
    if (buttons & mask)
      buttonDown(bit, this);
    else
      buttonUp(bit, this);
    if (self.expired()) return;
  }
}

// pointer_ and buttons_ keep their last values, so a pointer that comes back at the same point
// causes no move event.
void Widget::pointerLeft() { mouseLeave(this); }

bool Widget::acceptsDragTypes(const std::vector<std::string>& types) {
  return wantsDragTypes(types);
}

bool Widget::wantsDragTypes(const std::vector<std::string>&) { return false; }

bool Widget::dragOver(WDragDropData*, const fb::Point&) { return false; }

void Widget::dragEnded() {}

void Widget::drop(WDragDropData*, const fb::Point&) {}

void Widget::deliverKey(uint32_t keysym, bool down) {
  keyEvent(fb::keysymNormalise(keysym), down, this);
}

fb::Region Widget::sizeRegion(int w, int h) {
  if (w <= 0 || h <= 0) return fb::Region();
  return fb::Region(fb::Rect(0, 0, w, h));
}

fb::Rect Widget::opaqueRect() const { return fb::Rect(); }

void Widget::repaint() {
  fb::Region r = sizeRegion(width_, height_);
  if (!r.isEmpty()) damage(r);
}

void Widget::damage(const fb::Region& region) {
  // Damage from a hidden or parentless widget is dropped, not kept for later; that is why
  // setParent() and setVisible() repaint the whole widget.
  if (parent_ && visible_) parent_->childDamaged(this, region);
}

void Widget::bell() {
  if (parent_ && visible_) parent_->bell();
}

void Widget::resize(const fb::Size& size) {
  if (size.width == width_ && size.height == height_) return;
  bool oldEmpty = width_ <= 0 || height_ <= 0;
  bool newEmpty = size.width <= 0 || size.height <= 0;
  fb::Region r;
  // The larger of each dimension covers both what is uncovered and what is gained: 40 x 20 to 30 x
  // 50 damages 40 x 50. With one size empty the other alone counts, and with both empty the region
  // stays empty.
  if (!newEmpty && !oldEmpty)
    r = sizeRegion(std::max(width_, size.width), std::max(height_, size.height));
  else if (!newEmpty)
    r = sizeRegion(size.width, size.height);
  else
    r = sizeRegion(width_, height_);
  width_ = size.width;
  height_ = size.height;
  std::weak_ptr<int> self = life_;
  if (!r.isEmpty()) damage(r);
  if (!self.expired()) resized(this);
}

int Widget::preferredWidth() { return preferredSize().width; }

// The width is ignored here; a widget whose height depends on it has to override this.
int Widget::preferredHeight(int) { return preferredSize().height; }

void Widget::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  std::weak_ptr<int> self = life_;
  repaint();
  if (self.expired()) return;
  // acceptsFocus() already answers false at this point, so a parent that asks it while looking for
  // the next widget passes this one over.
  if (!visible && parent_ && parent_->hasFocus(this)) parent_->focusNext();
  if (!self.expired()) visibilityChanged(this);
}

bool Widget::acceptsFocus() { return enabled_ && visible_; }

void Widget::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  std::weak_ptr<int> self = life_;
  // The focus leaves after enabled_ has changed, for the same reason as in setVisible(). Unlike
  // there, nothing is damaged here.
  if (!enabled && parent_ && parent_->hasFocus(this)) parent_->focusNext();
  if (!self.expired()) enabledChanged(this);
}

void Widget::setInputHandler(WInputHandler* handler) { inputHandler_ = handler; }

void Widget::setMouseHandler(WMouseInputHandler* handler) { mouseHandler_ = handler; }

// ---- Pointer input

bool Widget::sendMouseEvent(zududi::MouseEventType type, const fb::Point& position) {
  // Without a callback or a parent the event counts as not taken, and the callers go on to the
  // handlers.
  if (!mouseCallback_ || !parent_) return false;
  zududi::MouseEvent e;
  e.type = type;
  e.x = position.x;
  e.y = position.y;
  e.widget = this;
  return mouseCallback_->mouseEvent(e);
}

bool Widget::mouseMove(const fb::Point& position, Widget* target) {
  std::weak_ptr<int> self = life_;
  // Moves of a child can pass through here on their way up; only the widget's own reach the
  // callback and break a pair of clicks.
  if (target == this) {
    // Any motion between two clicks makes the second a fresh click.
    clickPosition_ = pointer_;
    clickMoved_ = true;
    if (sendMouseEvent(zududi::MouseEventType::move, pointer_) || self.expired()) return true;
  }
  return route(mouseHandler_, parentMouseHandler_, target,
               [&](WMouseInputHandler* h) { return h->mouseMove(position, target); });
}

bool Widget::buttonDown(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = life_;
  if (target == this && button == 0) {
    // The focus moves before the press is reported, so whoever handles the press finds it in
    // place. Focus handlers may delete the widget, hence the check that follows.
    if (acceptsFocus()) setFocus();
    if (self.expired()) return true;
    if (sendMouseEvent(zududi::MouseEventType::press, pointer_) || self.expired()) return true;
  }
  return route(mouseHandler_, parentMouseHandler_, target,
               [&](WMouseInputHandler* h) { return h->buttonDown(button, target); });
}

// Builds clicks from releases. A first left release starts the timer and sends click; a second
// within the 500 ms, at the same spot and with no move between, sends doubleClick and starts no
// timer, so a third one counts as a first again. Control with the left button, or button 2, gives
// contextClick.
bool Widget::buttonUp(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = life_;
  if (target == this) {
    // Read before cancel() stops the timer. A release of any button on this widget cancels it, so
    // a right click between two left ones prevents both the double click and the pending
    // clickConfirmed.
    bool timerWasRunning = clickTimer_.isStarted();
    clickTimer_.cancel();
    if (mouseCallback_ && parent_) {
      bool taken = false;
      if (button == 0 && isControlDown()) {
        taken = sendMouseEvent(zududi::MouseEventType::contextClick, pointer_);
      } else if (button == 0) {
        // The spot is compared on the screen: (5, 5) in a widget whose corner is at (110, 210)
        // becomes (115, 215).
        fb::Point root = pointer_;
        rootOffset(root);
        if (root == clickPosition_ && !clickMoved_ && timerWasRunning) {
          taken = sendMouseEvent(zududi::MouseEventType::doubleClick, pointer_);
        } else {
          clickTimer_.start(doubleClickMs);
        }
        if (self.expired()) return true;
        clickPosition_ = root;
        clickMoved_ = false;
        // A double click nobody took falls back to an ordinary click.
        if (!taken) taken = sendMouseEvent(zududi::MouseEventType::click, pointer_);
      } else if (button == 2) {
        taken = sendMouseEvent(zududi::MouseEventType::contextClick, pointer_);
      }
      if (taken || self.expired()) return true;
    }
  }
  return route(mouseHandler_, parentMouseHandler_, target,
               [&](WMouseInputHandler* h) { return h->buttonUp(button, target); });
}

bool Widget::mouseLeave(Widget* target) {
  std::weak_ptr<int> self = life_;
  if (target == this &&
      (sendMouseEvent(zududi::MouseEventType::leave, pointer_) || self.expired()))
    return true;
  return route(mouseHandler_, parentMouseHandler_, target,
               [&](WMouseInputHandler* h) { return h->mouseLeave(target); });
}

// Runs when no further release on this widget has come within doubleClickMs of a single click.
// Moving the pointer does not stop it.
bool Widget::timerExpired(plat::Timer*) {
  if (mouseCallback_) {
    zududi::MouseEvent e;
    e.type = zududi::MouseEventType::clickConfirmed;
    e.x = clickPosition_.x;
    e.y = clickPosition_.y;
    e.widget = this;
    mouseCallback_->mouseEvent(e);
  }
  return false;
}

// With no parent no key counts as held, so the modifier tests below answer false.
bool Widget::isKeyDown(uint32_t keysym) { return parent_ && parent_->isKeyDown(keysym); }

// ---- Plain operations

const WColours& Widget::colours() const {
  if (style_) return *style_;
  for (const WLayout* l = parentLayout_; l; l = l->parentLayout_)
    if (l->style_) return *l->style_;
  return WColours::defaults();
}

// The record must stay alive while set, as colours() returns a reference to it. coloursChanged()
// runs even for the same pointer, so setting a record again after editing it refreshes the widget.
void Widget::setColours(const WColours* style) {
  style_ = style;
  coloursChanged();
}

void Widget::move(const fb::Point& position) {
  PLAT_ASSERT_TEXT(parentLayout_, "parentLayout");
  parentLayout_->moveChild(this, position);
}

fb::Point Widget::position() const {
  PLAT_ASSERT_TEXT(parentLayout_, "parentLayout");
  return parentLayout_->childPosition(const_cast<Widget*>(this));
}

void Widget::setFocus() {
  if (parent_) parent_->setFocus(this);
}

bool Widget::hasFocus() { return parent_ && parent_->hasFocus(this); }

WRoot* Widget::rootOffset(fb::Point& offset) {
  Widget* w = this;
  // Sums the positions up to the outermost widget, whose parent then adds its own origin. A button
  // at (10, 10) in a top layout whose window is at (100, 200) turns (0, 0) into (110, 210).
  while (w->parentLayout_) {
    fb::Point p = w->position();
    offset = offset.translate(p);
    w = w->parentLayout_;
  }
  WParent* parent = w->parent_;
  PLAT_ASSERT(parent);
  return parent->rootOrigin(offset);
}

fb::Point Widget::mapTo(const fb::Point& point, Widget* other) {
  fb::Point mine, theirs;
  WRoot* myRoot = rootOffset(mine);
  WRoot* theirRoot = other->rootOffset(theirs);
  PLAT_ASSERT(myRoot && myRoot == theirRoot);
  // Goes through the screen: with corners at (110, 210) and (100, 200), the point (5, 5) here is
  // (15, 15) in the other.
  return fb::Point(point.x + mine.x - theirs.x, point.y + mine.y - theirs.y);
}

bool Widget::isShiftDown() { return isKeyDown(keys::shiftL) || isKeyDown(keys::shiftR); }

bool Widget::isControlDown() { return isKeyDown(keys::controlL) || isKeyDown(keys::controlR); }

bool Widget::isAltDown() { return isKeyDown(keys::altL) || isKeyDown(keys::altR); }

void Widget::drawBevel(fb::WritablePixelBuffer& pb, const fb::Rect& r, bool lightInside,
                       bool round) {
  const WColours& c = colours();
  // Half the width as radius makes a square r a circle. The inner outline lies one pixel further
  // in, so its radius is one less and the two lines stay parallel: 10 and 9 for a width of 20.
  int outer = round ? (r.x2 - r.x1) / 2 : 3;
  int inner = round ? outer - 1 : 2;
  uint32_t light = pixel(pb, c.bevelLight), dark = pixel(pb, c.bevelDark);
  fb::drawRoundRect(pb, r, outer, lightInside ? dark : light);
  fb::drawRoundRect(pb, grow(r, -1), inner, lightInside ? light : dark);
}

void Widget::drawBox(fb::WritablePixelBuffer& pb, const fb::Rect& r, bool rounded) {
  uint32_t p = pixel(pb, colours().frame);
  if (rounded)
    fb::drawRoundRect(pb, r, 3, p);
  else
    fb::drawRectOutline(pb, r, p, 1);
}

void Widget::drawFocusFrame(fb::WritablePixelBuffer& pb, const fb::Rect& r,
                            const std::vector<fb::Rect>& keepClear) {
  if (r.isEmpty()) return;
  uint32_t p = pixel(pb, colours().frame);
  // Only what touches the outline can hide a dot.
  std::vector<fb::Rect> clear;
  // For r from (0, 0) to (20, 10) this is (1, 1) to (19, 9). A rectangle from (2, 2) to (10, 8)
  // lies within it and is dropped; one from (0, 2) to (10, 8) reaches the left edge and is kept.
  const fb::Rect inside = grow(r, -1);
  for (const fb::Rect& k : keepClear)
    if (k.overlaps(r) && !inside.encloses(k)) clear.push_back(k);
  auto dot = [&](int x, int y) {
    if (((x - r.x1) + (y - r.y1)) % 2 != 0) return;
    for (const fb::Rect& k : clear)
      if (k.contains(fb::Point(x, y))) return;
    fb::fillRect(pb, fb::Rect(x, y, x + 1, y + 1), p);
  };
  for (int x = r.x1; x < r.x2; x++) {
    dot(x, r.y1);
    dot(x, r.y2 - 1);
  }
  // The corners belong to the rows drawn above, so the columns start and end one pixel further in.
  for (int y = r.y1 + 1; y < r.y2 - 1; y++) {
    dot(r.x1, y);
    dot(r.x2 - 1, y);
  }
}

fb::Rect Widget::visibleRect() {
  fb::Rect r(0, 0, width(), height());
  // The widget's position in the coordinates of the layout reached so far.
  fb::Point at;
  Widget* child = this;
  // A 100 x 300 widget at (0, -50) in a 100 x 80 viewport: at becomes (0, -50), the viewport seen
  // from the widget is (0, 50) to (100, 130), and r shrinks to that. child has to advance with l,
  // as each layout knows only its direct children's places.
  for (WLayout* l = parentLayout(); l; child = l, l = l->parentLayout()) {
    fb::Point p = l->childRect(child).tl();
    at = fb::Point(at.x + p.x, at.y + p.y);
    r = r.intersect(fb::Rect(-at.x, -at.y, l->width() - at.x, l->height() - at.y));
  }
  return r;
}

// A negative n shrinks the rectangle.
fb::Rect Widget::grow(const fb::Rect& r, int n) {
  return fb::Rect(r.x1 - n, r.y1 - n, r.x2 + n, r.y2 + n);
}

} // namespace wvw
