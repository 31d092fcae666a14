/*
 * Places children in a row or column. Each child has an entry with flags and a value: a Fixed
 * child's length, a Stretch child's weight, or the length last measured for a Natural child. The
 * preferred size and layoutChildren both give Fixed and Natural children their lengths first and
 * treat Stretch children by weight. "Main" is the axis the children follow and "cross" the other,
 * so one set of calculations serves both directions. Hidden children take neither room nor
 * spacing.
 */
#include "zudadu/uilibs/mui/MuLayout.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayoutCheckObserver.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/Mui.h"

#include <algorithm>
#include <climits>

namespace mui {

namespace {

// Sums and products are taken in 64 bits and brought back into the 32-bit
// range, so that huge preferred sizes (a scroll area asking for an
// unlimited extent) saturate instead of wrapping.
int32_t clamp32(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// a / b truncating toward zero; 0 when b is 0.
int64_t divide(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

const char* orEmpty(const plat::String& s) { return s.get() ? s.get() : ""; }

} // namespace

MuLayout* MuLayout::create(MuContainer* parent, const char* name, uint32_t direction) {
  PLAT_ASSERT_TEXT(muLayoutFactory, "muLayoutFactory");
  PLAT_ASSERT(parent);
  MuLayout* layout = muLayoutFactory(parent, name, direction);
  parent->addChild(std::unique_ptr<MuElement>(layout));
  return layout;
}

MuLayout::MuLayout(MuContainer* parent, const char* name, uint32_t direction)
    : MuContainer(parent, name), direction_(direction), spacing_(Mui::metric(0)) {}

MuLayout::~MuLayout() {
  // Unlike deleteChildren, this announces no size change.
  for (Entry& e : children_) e.element.reset();
  children_.clear();
}

MuSpacer* MuLayout::addGap(bool stretchAfter) {
  MuSpacer* gap = MuSpacer::create(this, 0, 0);
  // The spacing still applies on both sides of the gap: with a metric of 12 and a spacing of 4 the
  // gap is 8 long, and its neighbours stand 4 + 8 + 4 = 16 apart.
  setChildLayout(gap, Fixed, Mui::metric(7) - spacing_);
  // Set after the gap was added, this affects later children: addChild gives them Stretch with
  // weight 1.
  if (stretchAfter) newChildFlags_ = Stretch;
  return gap;
}

void MuLayout::moveChild(MuElement* child, int where, MuElement* reference) {
  auto i = find(child);
  PLAT_ASSERT_TEXT(i != children_.end(), "i != children.end()");
  // The whole entry moves, so the child keeps its flags and value.
  Entry taken = std::move(*i);
  children_.erase(i);
  auto at = children_.end();
  if (where == First) {
    at = children_.begin();
  } else if (where == Before || where == After) {
    // Looked up after the erase, which invalidates earlier iterators. Moving A after C in A B C
    // searches B C and yields B C A. A reference that is not found, including the moved child
    // itself, leaves the target at the end.
    auto r = find(reference);
    if (r != children_.end()) at = where == Before ? r : r + 1;
  }
  children_.insert(at, std::move(taken));
  preferredSizeChanged();
  childrenChanged();
  layoutChildren();
}

void MuLayout::setSpacing(int spacing) {
  if (spacing == spacing_) return;
  spacing_ = spacing;
  // Only the wish for a new size is announced; the children are not placed here.
  preferredSizeChanged();
}

std::vector<MuLayout::Entry>::iterator MuLayout::find(MuElement* child) {
  return std::find_if(children_.begin(), children_.end(),
                      [child](const Entry& e) { return e.element.get() == child; });
}

int MuLayout::mainPreferred(MuElement* child, int cross) {
  return horizontal() ? child->cachedPreferredWidth(cross) : child->cachedPreferredHeight(cross);
}

int MuLayout::crossPreferred(MuElement* child, int main) {
  return horizontal() ? child->cachedPreferredHeight(main) : child->cachedPreferredWidth(main);
}

int MuLayout::preferredMain(int cross) {
  int64_t sum = 0, weights = 0, maxRatio = 0, shown = 0;
  for (Entry& e : children_) {
    if (!e.element->isShown()) continue;
    shown++;
    switch (e.flags & ModeMask) {
    case Fixed:
      sum += e.value;
      break;
    case Natural:
      sum += mainPreferred(e.element.get(), cross);
      break;
    case Stretch:
      weights += e.value;
      // The child that wants most per unit of weight sets the scale for all Stretch children.
      // Weights 1 and 2 with wishes of 30 and 80 give ratios 30 and 40, so 3 * 40 = 120 is asked
      // for, which splits into 40 and 80.
      maxRatio = std::max(maxRatio, divide(mainPreferred(e.element.get(), cross), e.value));
      break;
    default:
      break;
    }
  }
  return clamp32(sum + weights * maxRatio + (shown - 1) * spacing_);
}

int MuLayout::preferredCross(int main) {
  int64_t weights = 0, fixedSum = 0, shown = 0;
  int result = 0;
  for (Entry& e : children_) {
    if (!e.element->isShown()) continue;
    shown++;
    int s;
    switch (e.flags & ModeMask) {
    case Stretch:
      // A share depends on the total weight and on what the others use, so Stretch children wait
      // for the second loop.
      weights += e.value;
      continue;
    case Natural:
      // The cross size is what is being worked out, so the natural length is asked for with 0 in
      // its place.
      s = mainPreferred(e.element.get(), 0);
      break;
    case Fixed:
      s = e.value;
      break;
    default:
      continue;
    }
    fixedSum += s;
    result = std::max(result, crossPreferred(e.element.get(), s));
  }
  // With main 270, spacing 10, a Fixed child of 50 and Stretch weights 1 and 3, 270 - 20 - 50 =
  // 200 remains, and the two are measured at 50 and 150.
  int64_t remaining = main - (shown - 1) * spacing_ - fixedSum;
  for (Entry& e : children_) {
    if (!e.element->isShown() || (e.flags & ModeMask) != Stretch) continue;
    result = std::max(result,
                      crossPreferred(e.element.get(), clamp32(divide(remaining * e.value, weights))));
  }
  return result;
}

int MuLayout::preferredWidth(int height) {
  return horizontal() ? preferredMain(height) : preferredCross(height);
}

int MuLayout::preferredHeight(int width) {
  return horizontal() ? preferredCross(width) : preferredMain(width);
}

const char* MuLayout::typeName() { return "layout"; }

plat::DString MuLayout::stateDump() {
  plat::DString out = MuContainer::stateDump();
  out.format("element Layout\ntype %s\n", horizontal() ? "Horizontal" : "Vertical");
  return out;
}

void MuLayout::checkLayout(MuLayoutCheckObserver* checker) {
  fb::Size own = size();
  // Follows the same running position as layoutChildren, but with the sizes the children really
  // have. In an extent of 100 with spacing 5, children of 60 and 50 end at 60 and 115, so the
  // second is reported with 15.
  int64_t extent = horizontal() ? own.width : own.height;
  int64_t pos = 0;
  for (Entry& e : children_) {
    MuElement* c = e.element.get();
    if (!c->isShown()) continue;
    fb::Size sz = c->size();
    int64_t end = pos + (horizontal() ? sz.width : sz.height);
    if (end > extent) {
      plat::DString text("Overflowing %s layout by %d units", horizontal() ? "H" : "V",
                         clamp32(end - extent));
      checker->reportProblem(c, text.get());
    }
    pos = end + spacing_;
  }
  MuContainer::checkLayout(checker);
}

MuElement* MuLayout::childAt(int index) {
  int n = (int)children_.size();
  // Negative indexes count from the end: -1 is the last child. Anything still out of range gives
  // null.
  if (index < 0) index += n;
  return index >= 0 && index < n ? children_[index].element.get() : nullptr;
}

int MuLayout::childCount() { return (int)children_.size(); }

void MuLayout::addChild(std::unique_ptr<MuElement> child) {
  PLAT_ASSERT_TEXT(child, "element");
  // The value 1 is a weight for Stretch but a length of one unit for Fixed, so Fixed children need
  // setChildLayout.
  children_.push_back(Entry{std::move(child), newChildFlags_, 1});
  preferredSizeChanged();
}

void MuLayout::removeChild(MuElement* child) {
  auto i = find(child);
  if (i == children_.end()) return;
  // Out of the list before it goes, so that nothing reaches it through the
  // layout while it is being destroyed.
  std::unique_ptr<MuElement> gone = std::move(i->element);
  children_.erase(i);
  preferredSizeChanged();
  gone.reset();
}

void MuLayout::layoutChildren() {
  fb::Size own = size();
  const int main = horizontal() ? own.width : own.height;
  const int cross = horizontal() ? own.height : own.width;
  int64_t shown = 0, fixedSum = 0, weights = 0;
  for (Entry& e : children_) {
    if (!e.element->isShown()) continue;
    shown++;
    switch (e.flags & ModeMask) {
    case Fixed:
      fixedSum += e.value;
      break;
    case Stretch:
      weights += e.value;
      break;
    case Natural:
      // The measured length is stored in the entry for the placing loop below, overwriting
      // whatever value setChildLayout gave a Natural child.
      e.value = mainPreferred(e.element.get(), cross);
      fixedSum += e.value;
      break;
    default:
      break;
    }
  }
  // Negative when the Fixed and Natural children do not fit. They keep their lengths and run past
  // the edge, while Stretch children get 0.
  const int64_t spare = main - (shown - 1) * spacing_ - fixedSum;
  int64_t pos = 0;
  // Children may be added or removed while they are placed (a child's
  // layout reacting to its size): walk by index.
  for (size_t i = 0; i < children_.size(); i++) {
    MuElement* c = children_[i].element.get();
    if (!c || !c->isShown()) continue;
    const uint32_t flags = children_[i].flags;
    // The division truncates: a spare 100 over three weights of 1 gives 33 each and leaves one
    // unit unused at the end.
    int size = (flags & ModeMask) == Stretch
                   ? clamp32(divide(std::max<int64_t>(spare, 0) * children_[i].value, weights))
                   : children_[i].value;
    int across = cross, offset = 0;
    // Without alignment bits the child fills the cross size. With them it shrinks to its preferred
    // size if that is smaller: 20 in 50 is offset by 30 for End, 15 for Centre and 0 otherwise.
    if (flags & AlignMask) {
      int p = crossPreferred(c, size);
      if (cross > p) {
        across = p;
        if ((flags & AlignMask) == End)
          offset = cross - p;
        else if ((flags & AlignMask) == Centre)
          offset = (cross - p) / 2;
      }
    }
    int at = clamp32(pos);
    if (horizontal()) {
      c->move(fb::Point(at, offset));
      c->resize(fb::Size(size, across));
    } else {
      c->move(fb::Point(offset, at));
      c->resize(fb::Size(across, size));
    }
    // The position is kept in 64 bits and clamped only when used, so huge lengths cannot wrap it.
    pos += (int64_t)size + spacing_;
  }
}

void MuLayout::deleteChildren() {
  while (!children_.empty()) {
    // Each child leaves the list before it is destroyed, last one first, and the loop tests the
    // list afresh in case a destructor changed it.
    std::unique_ptr<MuElement> gone = std::move(children_.back().element);
    children_.pop_back();
    gone.reset();
  }
  preferredSizeChanged();
}

void MuLayout::setChildLayout(MuElement* child, uint32_t flags, int32_t value) {
  auto i = find(child);
  if (i == children_.end()) {
    // The failure is built by hand so that its message can name both paths. The code below
    // dereferences i and relies on handleAssertionFail not returning.
    plat::AssertionFail fail("i != children.end()", __FILE__, __LINE__);
    fail.appendMessage("Element '%s' is not a child of '%s'",
                       child ? orEmpty(child->path()) : "", orEmpty(path()));
    plat::handleAssertionFail(fail);
  }
  i->flags = flags;
  // Read according to the mode in flags: a length for Fixed, a weight for Stretch.
  i->value = value;
  preferredSizeChanged();
}

// An empty hook for subclasses; moveChild calls it after the order changed and before the children
// are placed.
void MuLayout::childrenChanged() {}

} // namespace mui
