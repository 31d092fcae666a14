/*
 * Lays panes out in a row or a stack with dividers between them, and lets the user drag a divider
 * to resize the pane before it. Each pane stores a wanted size and a minimum; arrange() turns
 * these into positions and may shrink the stored sizes to make the panes fit. The public changes
 * store their values first, then arrange, and notify observers last. Mouse events move between
 * hovering and dragging, which share the index of the current divider.
 */
#include "zudadu/uilibs/mui/MuSplitter.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <algorithm>

namespace mui {

MuSplitter* MuSplitter::create(MuContainer* parent, const char* name, bool vertical,
                               uint32_t thinDividers, bool keepSizes) {
  PLAT_ASSERT_TEXT(muSplitterFactory, "muSplitterFactory");
  PLAT_ASSERT(parent);
  MuSplitter* splitter = muSplitterFactory(parent, name, vertical, thinDividers, keepSizes);
  parent->addChild(std::unique_ptr<MuElement>(splitter));
  return splitter;
}

MuSplitter::MuSplitter(MuContainer* parent, const char* name, bool vertical,
                       uint32_t thinDividers, bool keepSizes)
    : MuContainer(parent, name),
      vertical_(vertical ? 1 : 0),
      thinDividers_(thinDividers),
      keepSizes_(keepSizes ? 1 : 0) {}

// Destroys the children in the body, before the other members and the container base go.
MuSplitter::~MuSplitter() { panes_.clear(); }

MuElement* MuSplitter::childAt(int index) {
  return index >= 0 && index < (int)panes_.size() ? panes_[index].element.get() : nullptr;
}

int MuSplitter::childCount() { return (int)panes_.size(); }

// The child's preferred extent along the splitter's axis, given the splitter's current size across
// it.
int MuSplitter::naturalSize(MuElement* child) {
  fb::Size sz = size();
  return vertical_ ? child->cachedPreferredHeight(sz.width)
                   : child->cachedPreferredWidth(sz.height);
}

void MuSplitter::addChild(std::unique_ptr<MuElement> child) {
  PLAT_ASSERT_TEXT(child, "element");
  MuElement* added = child.get();
  // The 30s are placeholders, overwritten below by the child's natural size.
  panes_.push_back(Pane{30, 30, std::move(child)});
  int natural = naturalSize(added);
  panes_.back().minimum = natural;
  panes_.back().size = natural;
  preferredSizeChanged();
  // Arranged before the observers hear of it: one of them may delete the
  // splitter.
  arrange();
  notify(this, evChanged);
}

void MuSplitter::removeChild(MuElement* child) {
  auto i = std::find_if(panes_.begin(), panes_.end(),
                        [child](const Pane& p) { return p.element.get() == child; });
  // An element that is not a pane changes nothing and notifies no one.
  if (i == panes_.end()) return;
  // A drag in progress names a divider that may be gone.
  dragging_ = false;
  hoverDivider_ = -1;
  // Destroys the element too, as the pane owns it.
  panes_.erase(i);
  preferredSizeChanged();
  arrange();
  notify(this, evChanged);
}

void MuSplitter::deleteChildren() {
  // No pane is left for a drag to refer to. Unlike removeChild(), this neither arranges nor
  // notifies.
  dragging_ = false;
  hoverDivider_ = -1;
  while (!panes_.empty()) panes_.pop_back();
  preferredSizeChanged();
}

void MuSplitter::layoutChildren() {
  // Observers hear of a layout only when it had to shrink a stored pane size.
  if (arrange()) notify(this, evChanged);
}

// Resizes and moves the shown panes, and returns true if a stored size changed. It does not
// notify; that is left to the callers.
bool MuSplitter::arrange() {
  fb::Size sz = size();
  int extent = along(sz), cross = vertical_ ? sz.width : sz.height;
  int t = dividerThickness();
  int n = (int)panes_.size();
  // minimumsAfter[i + 1]: what the shown panes after pane i need (their
  // minimums and the divider before each); minimumsAfter[0]: all of them.
  std::vector<int> minimumsAfter(n + 1, 0);
  std::vector<bool> shown(n);
  int last = -1;
  for (int i = n - 1; i >= 0; i--) {
    shown[i] = panes_[i].element->isShown();
    if (shown[i] && last < 0) last = i;
    // Filled from the end. Two shown panes with minimums of 30 and a divider of 5 give 70, 35, 0.
    minimumsAfter[i] = minimumsAfter[i + 1] + (shown[i] ? panes_[i].minimum + t : 0);
  }
  // Stored sizes are shrunk only if the sizes need not be kept and the minimums fit. Otherwise
  // they stay as they are.
  bool squeeze = !keepSizes_ && extent >= minimumsAfter[0];
  bool changed = false;
  int pos = 0;
  for (int i = 0; i < n; i++) {
    if (!shown[i]) continue;
    Pane& p = panes_[i];
    // The last shown pane takes whatever is left, and its stored size is not touched.
    int s = i == last ? extent - pos : p.size;
    if (squeeze) {
      // With an extent of 200, minimums of 30, a divider of 5 and a first pane of 180, the room is
      // 200 - 35 = 165. The pane shrinks to 165, the next starts at 170 and gets exactly its 30.
      int room = extent - (pos + minimumsAfter[i + 1]);
      if (room < s) {
        s = std::max(room, p.minimum);
        if (s != p.size) changed = true;
        p.size = s;
      }
    }
    if (vertical_) {
      p.element->resize(fb::Size(cross, s));
      p.element->move(fb::Point(0, pos));
    } else {
      p.element->resize(fb::Size(s, cross));
      p.element->move(fb::Point(pos, 0));
    }
    pos += s + t;
  }
  return changed;
}

int MuSplitter::dividerThickness() { return thinDividers_ ? 3 : 5; }

void MuSplitter::checkPane(int index) const {
  PLAT_ASSERT_TEXT(index >= 0 && index < (int)panes_.size(),
                   "index >= 0 && index < (int)panes.size()");
}

void MuSplitter::checkDivider(int index) const {
  PLAT_ASSERT_TEXT(index >= 0, "index >= 0");
  // Divider i follows pane i, so n panes have dividers 0 to n - 2.
  PLAT_ASSERT_TEXT(index < (int)panes_.size() - 1, "index < (int)children.size() -1");
}

void MuSplitter::setPaneShown(bool shown, int index) {
  checkPane(index);
  panes_[index].element->setShown(shown);
  layoutChildren();
}

void MuSplitter::pointerOverDivider(const fb::Point&) {}

int MuSplitter::preferredExtent(bool alongAxis) {
  int t = dividerThickness(), n = (int)panes_.size();
  int sum = 0, widest = 0;
  for (Pane& p : panes_) {
    // Without kept sizes the panes can be squeezed, so only their minimums count. Minimums of 30
    // and 40 with a divider of 5 ask for 75 along the axis.
    sum += keepSizes_ ? p.size : p.minimum;
    widest = std::max(widest, vertical_ ? p.element->cachedPreferredWidth(-1)
                                        : p.element->cachedPreferredHeight(-1));
  }
  return (n - 1) * t + (alongAxis ? sum : widest);
}

// A vertical splitter stacks its panes, so its width is the extent across the axis and its height
// the one along it.
int MuSplitter::preferredWidth(int) { return preferredExtent(!vertical_); }

int MuSplitter::preferredHeight(int) { return preferredExtent(vertical_); }

const char* MuSplitter::typeName() { return "splitter"; }

plat::DString MuSplitter::stateDump() {
  plat::DString out = MuContainer::stateDump();
  out.append("element Splitter\n\n");
  return out;
}

void MuSplitter::setPaneSizes(int index, int minimum, int size) {
  checkPane(index);
  panes_[index].minimum = minimum;
  // Keeps the stored size from falling below the minimum.
  panes_[index].size = std::max(size, minimum);
  preferredSizeChanged();
  arrange();
  notify(this, evChanged);
}

void MuSplitter::setPaneSize(int index, int size) {
  checkPane(index);
  panes_[index].size = std::max(size, panes_[index].minimum);
  // Without kept sizes the preferred size comes from the minimums, which this call leaves alone.
  if (keepSizes_) preferredSizeChanged();
  arrange();
  notify(this, evChanged);
}

void MuSplitter::fitPanes() {
  for (Pane& p : panes_) {
    // The minimum may rise or fall to the child's natural size, while the stored size only grows.
    p.minimum = naturalSize(p.element.get());
    p.size = std::max(p.size, p.minimum);
  }
  preferredSizeChanged();
  layoutChildren();
  if (parent()) parent()->layoutChildren();
}

int MuSplitter::dividerPosition(int index) {
  checkDivider(index);
  MuElement* e = panes_[index].element.get();
  return along(e->position()) + (e->isShown() ? along(e->size()) : 0);
}

int MuSplitter::dividerThicknessAt(int index) {
  checkDivider(index);
  return panes_[index].element->isShown() ? dividerThickness() : 0;
}

int MuSplitter::dividerAt(int coordinate) {
  for (int i = 0; i + 1 < (int)panes_.size(); i++) {
    int start = dividerPosition(i);
    // The end is exclusive: a pane of 100 at position 0 with a divider of 5 matches 100 to 104.
    // After a hidden pane the thickness is 0, so nothing matches.
    if (coordinate >= start && coordinate < start + dividerThicknessAt(i)) return i;
  }
  return -1;
}

bool MuSplitter::mouseEvent(const zududi::MouseEvent& event) {
  using Type = zududi::MouseEventType;
  int c = vertical_ ? event.y : event.x;
  // A left press released with Control held comes as a context click: it
  // ends a drag like any release.
  bool release = event.type == Type::click || event.type == Type::doubleClick ||
                 event.type == Type::contextClick;
  if (!dragging_) {
    // Confirmed clicks carry screen coordinates: nothing of the dividers.
    if (event.type == Type::leave || event.type == Type::clickConfirmed)
      return MuElement::mouseEvent(event);
    // Looked up only while no drag is on; during a drag the index stays on the pressed divider,
    // even when the pointer leaves it.
    hoverDivider_ = dividerAt(c);
    if (event.type == Type::press && hoverDivider_ >= 0) {
      dragging_ = true;
      dragStart_ = c;
      dragStartSize_ = panes_[hoverDivider_].size;
      dragStarted(dragStartSize_);
      return true;
    }
    if (event.type == Type::move && hoverDivider_ >= 0) {
      pointerOverDivider(fb::Point(event.x, event.y));
      return true;
    }
    if (release) return true;
    return MuElement::mouseEvent(event);
  }
  if (event.type == Type::move) {
    Pane& p = panes_[hoverDivider_];
    int before = p.size;
    // Measured from the press, not from the last move, so clamped moves do not add up to an
    // offset. A pane of 80 pressed at 100 and dragged to 130 wants 110.
    int wanted = c - dragStart_ + dragStartSize_;
    if (wanted == before) return false;
    p.size = std::max(wanted, p.minimum);
    if (keepSizes_) preferredSizeChanged();
    arrange();
    // Held at its minimum, or by the minimums of the panes after it:
    // nothing changed.
    if (p.size == before) return false;
    fb::Size sz = size();
    repaint(fb::Rect(0, 0, sz.width, sz.height));
    // Last: an observer may delete the splitter.
    notify(this, evChanged);
    return true;
  }
  if (release) {
    // Called while the drag state is still set; the fields are reset after it.
    dragEnded();
    hoverDivider_ = -1;
    dragging_ = false;
    return true;
  }
  // During a drag, events other than a move or a release, a leave among them, are not handled and
  // do not end it.
  return false;
}

} // namespace mui
