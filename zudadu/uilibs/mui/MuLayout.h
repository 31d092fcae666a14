#pragma once
// mui::MuLayout: a container arranging its children in one row
// (horizontal) or one column (vertical). Each child has a rule along the
// axis (its natural size, a fixed size or a weighted share of the spare
// room) and an alignment across it; hidden children take neither room nor
// spacing. The layout computes its own preferred size from its children
// and reports children that do not fit. It owns its children.
//
// The placement is a pure function of the children's preferred sizes
// (asked through the per-element cache) and the layout's own size;
// children that do not fit extend past the edge. The widget flavour
// (MuLayoutWvw) carries the results to the widgets.

#include "zudadu/uilibs/mui/MuContainer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mui {

class MuSpacer;

class MuLayout : public MuContainer {
public:
  enum Direction : uint32_t { Vertical = 0, Horizontal = 1 };
  // A child's flags: the size mode in the low four bits, the alignment
  // across the axis in the next four.
  enum ChildFlags : uint32_t {
    Natural = 0x00,  // the child's preferred size along the axis
    Fixed = 0x01,    // value pixels
    Stretch = 0x02,  // a share of the spare room, value the weight
    Fill = 0x00,     // the whole extent across the axis
    Start = 0x10,    // the preferred size across, at the start
    End = 0x20,      // ... at the far edge
    Centre = 0x30,   // ... centred (offset rounded down)
    ModeMask = 0x0F,
    AlignMask = 0xF0,
  };
  // Where moveChild puts a child.
  enum Where : int { First = 0, Last = 1, Before = 2, After = 3 };

  struct Entry {
    std::unique_ptr<MuElement> element;
    uint32_t flags;
    // The fixed size or the weight; for a natural child the size the last
    // arrangement computed.
    int32_t value;
  };

  // Fatal "muLayoutFactory" when the hook is not installed; the new layout
  // is added to parent.
  static MuLayout* create(MuContainer* parent, const char* name, uint32_t direction);

  // The spacing starts at the toolkit's metric 0; children added get the
  // flags 0 (natural size, filling across) and the value 1.
  MuLayout(MuContainer* parent, const char* name, uint32_t direction);
  // Deletes the children, first to last.
  ~MuLayout() override;

  // A fixed gap (an empty spacer) making the distance between its
  // neighbours metric 7 plus one spacing. With stretchAfter, every child
  // added afterwards stretches with weight 1.
  MuSpacer* addGap(bool stretchAfter);
  // Takes the child out and puts it back: first, last, or before or after
  // reference (last when reference is no other child). Fatal
  // "i != children.end()" for a non-child.
  void moveChild(MuElement* child, int where, MuElement* reference);
  void setSpacing(int spacing);

  uint32_t direction() const { return direction_; }
  int spacing() const { return spacing_; }
  uint32_t newChildFlags() const { return newChildFlags_; }
  // The entry of the child at index (0 <= index < childCount()).
  const Entry& entry(int index) const { return children_.at(index); }

  // ---- Element and container operations.
  int preferredWidth(int height) override;
  int preferredHeight(int width) override;
  const char* typeName() override;
  // The element lines, then "element Layout" and "type Vertical" or
  // "type Horizontal".
  plat::DString stateDump() override;
  // "Overflowing H layout by %d units" (or V) on each shown child that
  // ends past the layout's edge, then each shown child's own check.
  void checkLayout(MuLayoutCheckObserver* checker) override;
  // Negative indexes count from the end; out of range gives null.
  MuElement* childAt(int index) override;
  int childCount() override;
  // Fatal "element" for null.
  void addChild(std::unique_ptr<MuElement> child) override;
  // A non-child changes nothing.
  void removeChild(MuElement* child) override;
  void layoutChildren() override;
  // Last to first.
  void deleteChildren() override;

  // ---- Added operations.
  // Fatal "i != children.end()" with "Element '<child>' is not a child of
  // '<layout>'" (their paths) for a non-child.
  virtual void setChildLayout(MuElement* child, uint32_t flags, int32_t value);
  // After the order of the children changed; nothing here.
  virtual void childrenChanged();

private:
  std::vector<Entry>::iterator find(MuElement* child);
  bool horizontal() const { return direction_ == Horizontal; }
  // The child's preferred size along the axis for the cross extent, and
  // across the axis for the main extent.
  int mainPreferred(MuElement* child, int cross);
  int crossPreferred(MuElement* child, int main);
  int preferredMain(int cross);
  int preferredCross(int main);

  uint32_t direction_;
  int32_t spacing_;
  uint32_t newChildFlags_ = 0;
  std::vector<Entry> children_;
};

} // namespace mui
