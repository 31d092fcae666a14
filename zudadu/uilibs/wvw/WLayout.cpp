/*
 * Keeps the children and their positions in ws_, back to front, passing events down and damage or
 * requests up, shifted by the child's position. attached_ holds those that were given this layout
 * as parent, which happens only while it has a parent itself; ws_ may hold more. Calls into
 * children can change the list or destroy the layout, so many methods walk a copy, look each child
 * up again and test a weak lifeToken before touching members.
 */
#include "zudadu/uilibs/wvw/WLayout.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/plat/Exception.h"

#include <algorithm>

namespace wvw {

namespace {

fb::Point minus(const fb::Point& a, const fb::Point& b) { return fb::Point(a.x - b.x, a.y - b.y); }

} // namespace

WLayout::WLayout(WLayout* parentLayout, bool routesPointer)
    : Widget(parentLayout), routesPointer_(routesPointer) {}

WLayout::~WLayout() {
  // The back-references are cleared directly instead of through clearParent, so no child code runs
  // while the layout is being destroyed. A child that is not attached only has parentLayout_ to
  // clear.
  for (Node& n : ws_) {
    n.child->parentLayout_ = nullptr;
    if (attached_.count(n.child)) {
      n.child->parent_ = nullptr;
      n.child->parentInputHandler_ = nullptr;
      n.child->parentMouseHandler_ = nullptr;
    }
  }
}

// ---- Children

WLayout::NodeList::iterator WLayout::find(Widget* child) {
  return std::find_if(ws_.begin(), ws_.end(), [child](const Node& n) { return n.child == child; });
}

WLayout::NodeList::iterator WLayout::findChecked(Widget* child) {
  NodeList::iterator i = find(child);
  PLAT_ASSERT_TEXT(i != ws_.end(), "i != ws.end()");
  return i;
}

std::vector<Widget*> WLayout::children() const {
  std::vector<Widget*> out;
  for (const Node& n : ws_) out.push_back(n.child);
  return out;
}

void WLayout::attach(Widget* child) {
  // Recorded before setParent runs, so a nested setParent on this layout finds the child attached
  // and does not attach it twice.
  attached_.insert(child);
  child->setParent(this, this, this);
}

void WLayout::addChild(Widget* child, Widget* before) { insertChild(child, fb::Point(), before); }

void WLayout::insertChild(Widget* child, const fb::Point& position, Widget* before) {
  NodeList::iterator at = before ? find(before) : ws_.end();
  ws_.insert(at, Node{child, position});
  changes_++;
  child->parentLayout_ = this;
  if (parent()) attach(child);
}

void WLayout::addChildAt(Widget* child, const fb::Rect& rect, Widget* before) {
  insertChild(child, rect.tl(), before);
  child->resize(fb::Size(rect.width(), rect.height()));
}

void WLayout::removeChild(Widget* child) {
  NodeList::iterator i = find(child);
  if (i == ws_.end()) return;
  std::weak_ptr<int> self = lifeToken();
  // The focus first tries to move to another widget. When that fails, as with the only child that
  // accepts it, the child is told of the loss while it is still linked.
  if (focusChild_ == child && hasFocus(child)) {
    if (!focusNext() && !self.expired()) setFocusChild(nullptr, true);
    if (self.expired()) return;
  }
  if (focusChild_ == child) setFocusChild(nullptr, true);
  if (self.expired()) return;
  if (grabChild_ == child) grabChild_ = nullptr;
  child->parentLayout_ = nullptr;
  // The focus calls may have changed the list, so the earlier iterator is not reused. The old
  // rectangle is taken before the node goes, because the position is stored only there.
  i = find(child);
  if (i == ws_.end()) return;
  fb::Rect old(i->position.x, i->position.y, i->position.x + child->width(),
               i->position.y + child->height());
  ws_.erase(i);
  changes_++;
  if (attached_.erase(child)) {
    child->clearParent();
    if (self.expired()) return;
    if (!old.isEmpty()) damage(fb::Region(old));
  }
}

// The focus and grab are dropped without focusChanged or pointerLeft, since a child in destruction
// can no longer take such calls.
void WLayout::forgetChild(Widget* child) {
  NodeList::iterator i = find(child);
  if (i != ws_.end()) ws_.erase(i);
  changes_++;
  attached_.erase(child);
  if (focusChild_ == child) focusChild_ = nullptr;
  if (grabChild_ == child) grabChild_ = nullptr;
}

void WLayout::moveChild(Widget* child, const fb::Point& position) {
  NodeList::iterator i = findChecked(child);
  if (i->position == position) return;
  // The damage covers both places at the child's present size: a 10 by 10 child going from (0, 0)
  // to (5, 0) damages x from 0 to 15.
  fb::Region r(fb::Rect(i->position.x, i->position.y, i->position.x + child->width(),
                        i->position.y + child->height()));
  i->position = position;
  changes_++;
  r.unionWith(fb::Rect(position.x, position.y, position.x + child->width(),
                       position.y + child->height()));
  if (!r.isEmpty()) damage(r);
}

void WLayout::setChildRect(Widget* child, const fb::Rect& rect) {
  moveChild(child, rect.tl());
  child->resize(fb::Size(rect.width(), rect.height()));
}

fb::Point WLayout::childPosition(Widget* child) { return findChecked(child)->position; }

fb::Rect WLayout::childRect(Widget* child) {
  fb::Point p = childPosition(child);
  return fb::Rect(p.x, p.y, p.x + child->width(), p.y + child->height());
}

// ---- Attachment

void WLayout::setParent(WParent* parent, WInputHandler* parentHandler,
                        WMouseInputHandler* parentMouseHandler) {
  std::weak_ptr<int> self = lifeToken();
  Widget::setParent(parent, parentHandler, parentMouseHandler);
  for (Widget* c : children()) {
    if (self.expired() || !this->parent()) return;
    if (find(c) != ws_.end() && !attached_.count(c)) attach(c);
  }
}

void WLayout::clearParent() {
  std::weak_ptr<int> self = lifeToken();
  // Each child leaves attached_ before it is called, so the loop does not depend on an iterator
  // that the call might spoil. ws_ stays as it is, which lets a later setParent attach the same
  // children again.
  while (!attached_.empty()) {
    Widget* c = *attached_.begin();
    attached_.erase(attached_.begin());
    c->clearParent();
    if (self.expired()) return;
  }
  Widget::clearParent();
}

// ---- Size, drawing, damage, colours, enabling

fb::Size WLayout::preferredSize() {
  bool any = false;
  int right = 0, bottom = 0;
  for (const Node& n : ws_) {
    int w = n.child->width(), h = n.child->height();
    if (w <= 0 || h <= 0) continue;
    // The first sized child sets the extent outright, so an extent at negative positions is not
    // raised to 0. A child of 20 by 10 at (4, 4) with padding 4 and 4 gives 28 by 18.
    right = any ? std::max(right, n.position.x + w) : n.position.x + w;
    bottom = any ? std::max(bottom, n.position.y + h) : n.position.y + h;
    any = true;
  }
  if (!any) return fb::Size(padRight_, padBottom_);
  return fb::Size(right + padRight_, bottom + padBottom_);
}

void WLayout::draw(fb::WritablePixelBuffer& pb) {
  const fb::Rect& extent = pb.getRect();
  // The children as they are now; one that a draw took away or moved is
  // looked up again.
  std::vector<Node> nodes(ws_.begin(), ws_.end());
  uint64_t seen = changes_;
  for (Node n : nodes) {
    // seen is not updated, so after the first change each remaining child is looked up, while an
    // undisturbed draw never searches the list. A child added meanwhile is not in nodes and is not
    // drawn in this pass.
    if (changes_ != seen) {
      NodeList::iterator i = find(n.child);
      if (i == ws_.end()) continue;
      n = *i;
    }
    Widget* c = n.child;
    if (!c->isVisible()) continue;
    fb::Rect r(n.position.x, n.position.y, n.position.x + c->width(), n.position.y + c->height());
    if (!r.overlaps(extent)) continue;
    fb::FullFramePixelBuffer view(pb, r);
    c->draw(view);
  }
}

bool WLayout::fillsBackground(plat::Colour*) const { return false; }

void WLayout::fillBackground(fb::WritablePixelBuffer& pb, const fb::Rect& r, uint32_t pixel) {
  fb::Rect area = r.intersect(pb.getRect());
  if (area.isEmpty()) return;
  // Worked out relative to the area, whose size fits a region's 16-bit
  // coordinates even where its position does not.
  fb::Point origin(-area.x1, -area.y1);
  // With area (100, 50) to (200, 150), local is (0, 0) to (100, 100), and an opaque child at (120,
  // 60) to (140, 80) is listed as (20, 10) to (40, 30). The fill loop shifts the remaining boxes
  // back.
  fb::Rect local = area.translate(origin);
  std::vector<fb::Rect> covered;
  // An area too large for a region leaves covered empty, so all of it is filled, children's places
  // included.
  if (fb::fitsRgnRect(local)) {
    for (const Node& n : ws_) {
      Widget* c = n.child;
      if (!c->isVisible()) continue;
      fb::Rect o = c->opaqueRect().intersect(fb::Rect(0, 0, c->width(), c->height()));
      if (o.isEmpty()) continue;
      o = o.translate(n.position).intersect(area);
      if (!o.isEmpty()) covered.push_back(o.translate(origin));
    }
  }
  if (covered.empty()) {
    fb::fillRect(pb, area, pixel);
    return;
  }
  fb::Region rest(local), over;
  over.addRects((int)covered.size(), covered.data());
  rest.subtract(over);
  int n = rest.numRects();
  const fb::RgnRect* boxes = rest.boxes();
  for (int i = 0; i < n; i++)
    fb::fillRect(pb, fb::toRect(boxes[i]).translate(fb::Point(area.x1, area.y1)), pixel);
}

void WLayout::childDamaged(Widget* child, const fb::Region& region) {
  if (!parent()) return;
  NodeList::iterator i = find(child);
  if (i == ws_.end()) return;
  fb::Region r(region);
  r.translate(i->position);
  if (!r.isEmpty()) damage(r);
}

void WLayout::coloursChanged() {
  std::weak_ptr<int> self = lifeToken();
  for (Widget* c : children()) {
    if (find(c) != ws_.end()) c->coloursChanged();
    if (self.expired()) return;
  }
  repaint();
}

void WLayout::setEnabled(bool enabled) {
  std::weak_ptr<int> self = lifeToken();
  if (propagateEnabled_) {
    for (Widget* c : children()) {
      if (find(c) != ws_.end()) c->setEnabled(enabled);
      if (self.expired()) return;
    }
  }
  repaint();
  if (!self.expired()) Widget::setEnabled(enabled);
}

// ---- Focus and keys

bool WLayout::acceptsFocus() {
  if (!isEnabled() || !isVisible()) return false;
  for (const Node& n : ws_)
    if (n.child->acceptsFocus()) return true;
  return false;
}

bool WLayout::setFocusChild(Widget* child, bool reverse) {
  if (child == focusChild_ && hasFocus()) return true;
  if (child && !child->acceptsFocus()) return false;
  std::weak_ptr<int> self = lifeToken();
  if (child) {
    Widget::setFocus();
    if (self.expired()) return true;
  }
  // Granting the focus to this layout may already have chosen the child.
  if (child && child == focusChild_) return true;
  Widget* previous = focusChild_;
  // Stored before either child is told, so hasFocus already gives the new answer inside
  // focusChanged.
  focusChild_ = child;
  if (previous && previous != child) {
    // The losing child's focusChanged may destroy the gaining one, so that child's token is
    // watched too; with no gaining child, self stands in for it.
    std::weak_ptr<int> alive = child ? child->lifeToken() : self;
    previous->focusChanged(reverse, previous);
    if (self.expired() || alive.expired()) return true;
  }
  if (child) child->focusChanged(reverse, child);
  return true;
}

void WLayout::setFocus(Widget* child) { setFocusChild(child, false); }

bool WLayout::hasFocus(Widget* child) { return focusChild_ == child && Widget::hasFocus(); }

// Walks from the focused child to the next one that accepts the focus, but at the end of the list
// lets the parent move it before wrapping round. With A, B, C and the focus on C, a forward step
// asks the parent; if it declines, A and B are tried, and coming back to C returns false while C
// still accepts. If C no longer accepts, the focus is cleared.
bool WLayout::focusStep(bool forward) {
  if (!focusChild_) return false;
  NodeList::iterator start = find(focusChild_);
  if (start == ws_.end()) return false;
  std::weak_ptr<int> self = lifeToken();
  bool askedParent = false;
  NodeList::iterator i = start;
  for (;;) {
    if (forward) {
      ++i;
    } else if (i == ws_.begin()) {
      // Going backwards, end() stands for the place before the first child, so both directions
      // meet the same edge test.
      i = ws_.end();
    } else {
      --i;
    }
    bool atEdge = forward ? i == ws_.end() : i == ws_.end();
    if (atEdge) {
      if (!askedParent) {
        askedParent = true;
        if (parent() && (forward ? parent()->focusNext() : parent()->focusPrev())) return true;
        if (self.expired()) return true;
        // The list may have changed while the parent moved things.
        start = find(focusChild_);
        // The walk stops at the focused child, so without it in the list there would be no sure
        // end.
        if (!focusChild_ || start == ws_.end()) return false;
      }
      i = forward ? ws_.begin() : std::prev(ws_.end());
    }
    if (i->child == focusChild_) {
      if (focusChild_->acceptsFocus()) return false;
      setFocusChild(nullptr, !forward);
      return true;
    }
    if (i->child->acceptsFocus()) {
      setFocusChild(i->child, !forward);
      return true;
    }
  }
}

bool WLayout::focusNext() { return focusStep(true); }

bool WLayout::focusPrev() { return focusStep(false); }

bool WLayout::focusChanged(bool reverse, Widget* target) {
  if (target == this) {
    std::weak_ptr<int> self = lifeToken();
    if (Widget::hasFocus()) {
      if (focusChild_ && !focusChild_->acceptsFocus()) focusNext();
      if (self.expired()) return true;
      if (!focusChild_) {
        Widget* pick = nullptr;
        for (const Node& n : ws_) {
          if (!n.child->acceptsFocus()) continue;
          pick = n.child;
          // Without the break the loop runs on and keeps the last accepting child, so moving
          // backwards into the layout enters at its end.
          if (!reverse) break;
        }
        if (pick) setFocusChild(pick, reverse);
        if (self.expired()) return true;
      }
    } else if (focusChild_) {
      // Losing the focus also clears focusChild_, so the next gain picks a child afresh.
      setFocusChild(nullptr, reverse);
      if (self.expired()) return true;
    }
  }
  return Widget::focusChanged(reverse, target);
}

void WLayout::deliverKey(uint32_t keysym, bool down) {
  if (focusChild_)
    focusChild_->deliverKey(keysym, down);
  else
    Widget::deliverKey(keysym, down);
}

// ---- Pointer

Widget* WLayout::hitChild(const fb::Point& p, bool skipDisabled) {
  for (NodeList::reverse_iterator i = ws_.rbegin(); i != ws_.rend(); ++i) {
    Widget* c = i->child;
    if (!c->isVisible() || (skipDisabled && !c->isEnabled())) continue;
    fb::Rect r(i->position.x, i->position.y, i->position.x + c->width(),
               i->position.y + c->height());
    if (r.contains(p)) return c;
  }
  return nullptr;
}

// The first press makes the widget under the pointer the grab, which then gets the pointer states
// until all buttons are up. With a child at (10, 10) of 20 by 20, a press at (15, 15) reaches it
// as (5, 5), and a drag to (50, 50) still goes to it, as (40, 40), after pointerLeft. The release
// goes there too, before the grab ends.
void WLayout::setMouseState(const fb::Point& position, uint8_t buttons) {
  if (!routesPointer_) {
    Widget::setMouseState(position, buttons);
    return;
  }
  std::weak_ptr<int> self = lifeToken();
  bool held = buttons != 0;
  Widget* hit = hitChild(position, held);
  // pointer() still gives the last position, since pointer_ is updated at the end. Both lookups
  // use the present held, so disabled children are passed over in both while a button is down.
  Widget* old = hitChild(pointer(), held);
  Widget* hitOrSelf = hit ? hit : this;
  Widget* oldOrSelf = old ? old : this;
  if (hitOrSelf != oldOrSelf && (!grabChild_ || grabChild_ == oldOrSelf)) {
    if (old)
      old->pointerLeft();
    else
      mouseLeave(this);
    if (self.expired()) return;
  }
  Widget* to = grabChild_ ? grabChild_ : hitOrSelf;
  if (to == this) {
    Widget::setMouseState(position, buttons);
  } else {
    NodeList::iterator i = find(to);
    if (i != ws_.end()) to->setMouseState(minus(position, i->position), buttons);
  }
  if (self.expired()) return;
  if (!held)
    grabChild_ = nullptr;
  else if (!grabChild_ && (hitOrSelf == this || find(hitOrSelf) != ws_.end()))
    grabChild_ = hitOrSelf;
  buttons_ = buttons;
  pointer_ = position;
}

void WLayout::pointerLeft() {
  if (!routesPointer_) {
    Widget::pointerLeft();
    return;
  }
  std::weak_ptr<int> self = lifeToken();
  for (NodeList::reverse_iterator i = ws_.rbegin(); i != ws_.rend(); ++i) {
    Widget* c = i->child;
    if (!c->isEnabled()) continue;
    fb::Rect r(i->position.x, i->position.y, i->position.x + c->width(),
               i->position.y + c->height());
    if (!r.contains(pointer())) continue;
    c->pointerLeft();
    if (self.expired()) return;
    break;
  }
  mouseLeave(this);
}

// ---- Drag and drop

bool WLayout::acceptsDragTypes(const std::vector<std::string>& types) {
  if (wantsDragTypes(types)) return true;
  for (Widget* c : children())
    if (c->acceptsDragTypes(types)) return true;
  return false;
}

bool WLayout::dragOver(WDragDropData* data, const fb::Point& position) {
  if (!fb::Rect(0, 0, width(), height()).contains(position)) return false;
  for (Widget* c : children()) {
    // Children are asked in drawing order and the first to accept ends the search.
    NodeList::iterator i = find(c);
    if (i != ws_.end() && c->dragOver(data, minus(position, i->position))) return true;
  }
  return false;
}

void WLayout::dragEnded() {
  for (Widget* c : children())
    if (find(c) != ws_.end()) c->dragEnded();
}

void WLayout::drop(WDragDropData* data, const fb::Point& position) {
  for (Widget* c : children()) {
    NodeList::iterator i = find(c);
    if (i == ws_.end()) continue;
    fb::Rect r(i->position.x, i->position.y, i->position.x + c->width(),
               i->position.y + c->height());
    // Unlike dragOver, this goes on after a match, so overlapping children each get the drop.
    if (r.contains(position)) c->drop(data, minus(position, i->position));
  }
}

// ---- Requests passed up

void WLayout::bell() { Widget::bell(); }

bool WLayout::isKeyDown(uint32_t keysym) { return Widget::isKeyDown(keysym); }

plat::String WLayout::getCutText() {
  PLAT_ASSERT(parent());
  return parent()->getCutText();
}

void WLayout::setCutText(const char* text) {
  PLAT_ASSERT(parent());
  parent()->setCutText(text);
}

void WLayout::ensureVisible(Widget* child, const fb::Rect& rect) {
  if (!parent()) return;
  // From here on a non-child is fatal; without a parent the request has already been dropped.
  fb::Point p = childPosition(child);
  parent()->ensureVisible(this, rect.translate(p));
}

} // namespace wvw
