/*
 * Implements the tree node that elements share: event delivery, disable reasons, style
 * inheritance, size caching and forwarding to the bridge. Events and size invalidation travel
 * upwards through parent_, while a style is looked up from the element towards the root. A style
 * change also clears cached sizes downwards, since descendants may inherit the record. Deletion
 * during an event is handled by frames on notify's stack, which the destructor marks so that the
 * running calls leave the dead element alone.
 */
#include "zudadu/uilibs/mui/MuElement.h"

#include "zudadu/base/plat/String.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/uilibs/mui/MuCommon.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/mui/MuLayoutCheckObserver.h"

#include <algorithm>
#include <cstring>

namespace mui {

namespace {

void setText(plat::String& field, const char* text) {
  if (!plat::sameText(field.get(), text)) field.assign(text);
}

void removeAll(std::vector<MuObserver*>& list, MuObserver* observer) {
  list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

} // namespace

MuElement::MuElement(MuContainer* parent, const char* name, const char* label)
    : label_(label), name_(name), parent_(parent) {}

MuElement::~MuElement() {
  // Each notify call still running on this element has a frame in this chain, nested calls
  // included. Marking them all makes each one return without reading a member.
  for (NotifyFrame* f = pendingNotify_; f; f = f->previous) {
    f->pending.clear();
    f->destroyed = true;
  }
  // The dialog holds plain pointers to its key buttons: it forgets this
  // one. (Containers delete their children while they are whole, so the
  // ancestors are still there.)
  if (parent_)
    if (auto* dialog = dynamic_cast<MuDialog*>(findDialog(this))) dialog->elementGone(this);
  // Released by hand because common_ is declared first and would otherwise be destroyed last,
  // after the strings, style and caches.
  common_.reset();
}

void MuElement::setCommon(std::unique_ptr<MuCommon> common) { common_ = std::move(common); }

void MuElement::attachObserver(MuObserver* observer, bool attach) {
  if (attach) {
    // Running events work on their own copy of the list, so an observer added during an event is
    // first called for the next one.
    observers_.push_back(observer);
    return;
  }
  removeAll(observers_, observer);
  for (NotifyFrame* f = pendingNotify_; f; f = f->previous) removeAll(f->pending, observer);
}

// Copies the observer list into a frame and links it in front of any event already in progress
// here. attachObserver and the destructor reach the frame through pendingNotify_, which is how a
// callback can change a delivery that is under way.
void MuElement::notify(MuElement* source, MuEvent code) {
  NotifyFrame frame;
  frame.pending = observers_;
  frame.previous = pendingNotify_;
  pendingNotify_ = &frame;
  try {
    while (!frame.pending.empty()) {
      MuObserver* observer = frame.pending.front();
      // Removed before the call, because the observer may detach others and so change this vector;
      // no iterator or index is kept across the call.
      frame.pending.erase(frame.pending.begin());
      observer->notify(source, code);
      // The element is gone: touch nothing of it.
      if (frame.destroyed) return;
    }
  } catch (...) {
    // The frame is about to leave the stack, so it must be unlinked, unless the element that held
    // the link is already gone.
    if (!frame.destroyed) pendingNotify_ = frame.previous;
    throw;
  }
  pendingNotify_ = frame.previous;
  // The source is passed on unchanged, so an ancestor's observers learn which element raised the
  // event.
  if (parent_) parent_->notify(source, code);
}

// The reasons are separate bits and the bridge is enabled only when none is left. Disabled by the
// user and locked gives 1 | 2 = 3; unlocking leaves 1, so the element stays disabled.
void MuElement::setDisabledBit(uint32_t bit, bool set) {
  if (set)
    disabled_ |= bit;
  else
    disabled_ &= ~bit;
  if (common_) common_->setEnabled(disabled_ == 0);
  enabledChanged();
}

void MuElement::setEnabled(bool enabled) { setDisabledBit(disabledByUser, !enabled); }

void MuElement::setLocked(bool locked) { setDisabledBit(disabledByLock, locked); }

bool MuElement::isVisible() {
  // An element without a bridge counts as not shown, so one such ancestor makes the result false.
  for (MuElement* e = this; e; e = e->parent_)
    if (!e->isShown()) return false;
  return true;
}

plat::String MuElement::path() const {
  if (!parent_) return plat::String();
  std::vector<const char*> names;
  // Collects names from the element upwards and stops before the root, then the loop below joins
  // them in reverse: "ok" inside "buttons" gives "buttons.ok". Unnamed levels leave no gap.
  for (const MuElement* e = this; e->parent_; e = e->parent_)
    if (e->name_.get()) names.push_back(e->name_.get());
  plat::DString out;
  out.append("");
  for (auto i = names.rbegin(); i != names.rend(); ++i) {
    if (i != names.rbegin()) out.append('.');
    out.append(*i);
  }
  return plat::String(out.get());
}

const plat::Markup::Style& MuElement::effectiveStyle() const {
  const MuElement* e = this;
  while (!e->style_) {
    PLAT_ASSERT_TEXT(e->parent_, "parent");
    e = e->parent_;
  }
  return *e->style_;
}

plat::Markup::Style& MuElement::style() {
  // Creating the record ends inheritance as a whole, since effectiveStyle returns one complete
  // record and merges nothing. After setStyleSize alone, the colours too come from this record's
  // defaults and no longer from the ancestor.
  if (!style_) style_ = std::make_unique<plat::Markup::Style>();
  return *style_;
}

void MuElement::setStyleTextColour(const char* name) {
  setText(style().color, name);
  styleSet();
}

void MuElement::setStyleBackgroundColour(const char* name) {
  setText(style().background, name);
  styleSet();
}

void MuElement::setStyleSize(int size) {
  style().size = size;
  styleSet();
}

MuElement* MuElement::findDialog(MuElement* element) {
  PLAT_ASSERT(element);
  while (element->parent_) element = element->parent_;
  return element;
}

void MuElement::setShown(bool shown) {
  // Compares what isShown really answers before and after, so a call that has no effect, as
  // without a bridge, keeps the cached sizes.
  const bool was = isShown();
  if (common_) common_->setShown(shown);
  // Visibility feeds the parent's preferred size.
  if (isShown() != was) preferredSizeChanged();
}

bool MuElement::isShown() { return common_ && common_->isShown(); }

bool MuElement::isLocked() { return (disabled_ & disabledByLock) != 0; }

void MuElement::setFocus() {
  if (common_) common_->setFocus();
  // The root is told even when there is no bridge to take the focus.
  findDialog(this)->focusChanged(this);
}

bool MuElement::hasFocus() { return common_ && common_->hasFocus(); }

MuElement* MuElement::focusedElement() { return hasFocus() ? this : nullptr; }

void MuElement::setTooltip(const char* text) {
  if (common_) common_->setTooltip(text);
}

void MuElement::resize(const fb::Size& size) {
  if (common_) common_->resize(size);
}

fb::Size MuElement::size() { return common_ ? common_->size() : fb::Size(); }

void MuElement::move(const fb::Point& point) {
  if (common_) common_->move(point);
}

fb::Point MuElement::position() { return common_ ? common_->position() : fb::Point(); }

fb::Point MuElement::absolutePosition() {
  PLAT_ASSERT_TEXT(parent_, "parent");
  fb::Point p = position();
  // Recurses towards the root until an override ends it: position (5, 7) in a parent at (100, 40)
  // gives (105, 47).
  fb::Point base = parent_->absolutePosition();
  return fb::Point(base.x + p.x, base.y + p.y);
}

int MuElement::preferredWidth(int height) {
  return common_ ? common_->preferredWidth(height) : 0;
}

int MuElement::preferredHeight(int width) {
  return common_ ? common_->preferredHeight(width) : 0;
}

void MuElement::setStyle(const plat::Markup::Style& from) {
  plat::Markup::Style& s = style();
  s.flags = from.flags;
  s.size = from.size;
  s.weight = from.weight;
  setText(s.color, from.color.get());
  setText(s.background, from.background.get());
  styleSet();
}

void MuElement::styleChanged() {
  if (common_) common_->styleChanged();
  preferredSizeChanged();
}

void MuElement::ensureVisible(const fb::Rect& rect) {
  if (common_) common_->ensureVisible(rect);
}

void MuElement::repaint(const fb::Rect& rect) {
  if (common_) common_->damage(rect);
}

bool MuElement::SizeCache::find(int key, int& value) const {
  for (int i = 0; i < count_; i++) {
    if (keys_[i] == key) {
      value = values_[i];
      return true;
    }
  }
  return false;
}

void MuElement::SizeCache::store(int key, int value) {
  // Fills the slots in order, then replaces the oldest.
  int slot;
  if (count_ < slots) {
    slot = count_++;
  } else {
    // With keys 10, 20, 30 and 40 stored, key 50 replaces 10 and next_ becomes 1, so the following
    // key replaces 20. Callers store only after find has missed, which keeps keys from being
    // entered twice.
    slot = next_;
    next_ = (uint8_t)((next_ + 1) % slots);
  }
  keys_[slot] = key;
  values_[slot] = value;
}

int MuElement::cachedPreferredWidth(int height) {
  int value;
  if (widthCache_.find(height, value)) return value;
  // Goes through the virtual call, so a subclass's own measurement is what gets cached.
  value = preferredWidth(height);
  widthCache_.store(height, value);
  return value;
}

int MuElement::cachedPreferredHeight(int width) {
  int value;
  if (heightCache_.find(width, value)) return value;
  value = preferredHeight(width);
  heightCache_.store(width, value);
  return value;
}

void MuElement::preferredSizeChanged() {
  // Ancestors are included because a container's size may be built from its children's; siblings
  // keep their caches.
  for (MuElement* e = this; e; e = e->parent_) {
    e->widthCache_.clear();
    e->heightCache_.clear();
  }
}

void MuElement::dropSubtreeSizes() {
  widthCache_.clear();
  heightCache_.clear();
  if (auto* container = dynamic_cast<MuContainer*>(this))
    for (int i = 0; i < container->childCount(); i++)
      if (MuElement* c = container->childAt(i)) c->dropSubtreeSizes();
}

// The caches are dropped after styleChanged so that sizes remembered while it ran go as well. The
// walk down does not reach the ancestors, hence the separate call at the end.
void MuElement::styleSet() {
  styleChanged();
  // A style feeds the sizes of the whole subtree (through inheritance).
  dropSubtreeSizes();
  preferredSizeChanged();
}

void MuElement::setWidths(int, int) {}

int MuElement::labelWidth() { return preferredWidth(1); }

const char* MuElement::typeName() { return "element"; }

plat::DString MuElement::stateDump() {
  fb::Point pos = position();
  fb::Size sz = size();
  plat::DString out;
  // This line depends on the ancestors as well, while "enabled" and "locked" report only the
  // element's own bits.
  out.format("shown %d\n", isVisible() ? 1 : 0);
  out.format("enabled %d\n", (disabled_ & disabledByUser) ? 0 : 1);
  out.format("locked %d\n", (disabled_ & disabledByLock) ? 1 : 0);
  out.format("pos %d%s%d\n", pos.x, ",", pos.y);
  out.format("size %d%s%d\n", sz.width, ",", sz.height);
  if (label_.get()) out.format("label %s\n", plat::escapeLineBreaks(label_.get()).c_str());
  return out;
}

plat::DString MuElement::itemsDump() { return plat::DString(); }

MuElement* MuElement::findElement(const char* path) { return path ? nullptr : this; }

void MuElement::updateLayout() {}

bool MuElement::automationAction(const char*, const char*) { return false; }

bool MuElement::mouseEvent(const zududi::MouseEvent& event) {
  return mouseDelegate_ && mouseDelegate_->mouseEvent(event);
}

void MuElement::checkLayout(MuLayoutCheckObserver* checker) {
  fb::Size sz = size();
  // Asks the virtual method directly, not the cache, so the check measures afresh. A height of 18
  // where 25 is wanted reports 7 units; the checker is used only then and must not be null.
  int wanted = preferredHeight(sz.width);
  if (sz.height < wanted) {
    plat::DString text("Overflowing by %d units", wanted - sz.height);
    checker->reportProblem(this, text.get());
  }
}

void MuElement::enabledChanged() {}

void MuElement::focusChanged(MuElement*) {}

} // namespace mui
