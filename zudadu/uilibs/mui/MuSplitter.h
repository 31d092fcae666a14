#pragma once
// mui::MuSplitter: panes side by side (or stacked) with a divider after
// each; dragging a divider with the pointer resizes the pane before it.
// Each pane has a minimum and a size along the axis; the last shown pane
// takes whatever room remains, and unless the panes keep their sizes a
// pane is shrunk (never below its minimum) so that the panes after it
// still get theirs. Notifies evChanged whenever pane sizes change. The
// widget flavour draws the gaps and starts and ends the drags on screen.

#include "zudadu/uilibs/mui/MuContainer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mui {

class MuSplitter : public MuContainer {
public:
  // Fatal "muSplitterFactory" when the hook is not installed; the new
  // splitter is added to parent. vertical: panes stacked top to bottom.
  // thinDividers: non-zero for 3-pixel dividers (2: also the lighter gap
  // drawing). keepSizes: the panes keep their sizes and the preferred
  // size adds them up instead of the minimums.
  static MuSplitter* create(MuContainer* parent, const char* name, bool vertical,
                            uint32_t thinDividers, bool keepSizes);

  MuSplitter(MuContainer* parent, const char* name, bool vertical, uint32_t thinDividers,
             bool keepSizes);
  ~MuSplitter() override;

  // ---- Container interface.
  MuElement* childAt(int index) override;
  int childCount() override;
  // A new pane: minimum and size are the child's preferred size along the
  // axis; then evChanged and an arrangement. Fatal "element" for null.
  void addChild(std::unique_ptr<MuElement> child) override;
  // Deletes the pane's element; evChanged and an arrangement. A non-child
  // changes nothing.
  void removeChild(MuElement* child) override;
  void layoutChildren() override;
  void deleteChildren() override;

  // ---- Splitter slots.
  // 3 with thin dividers, else 5.
  virtual int dividerThickness();
  // Shows or hides pane index (fatal "index >= 0 && index < (int)panes.size()"
  // for another index), then arranges.
  virtual void setPaneShown(bool shown, int index);
  // A drag of a divider began with the pane at that size; it ended.
  virtual void dragStarted(int size) = 0;
  virtual void dragEnded() = 0;
  // The pointer moved over a divider (not while dragging); empty here.
  virtual void pointerOverDivider(const fb::Point& position);

  // ---- Element operations.
  // Both directions alike, whatever the extent: along the axis the panes'
  // sizes (keepSizes) or minimums, across the widest child; plus one
  // divider thickness per divider in both directions.
  int preferredWidth(int height) override;
  int preferredHeight(int width) override;
  const char* typeName() override;
  // The element lines, then "element Splitter" and an empty line.
  plat::DString stateDump() override;
  // Divider drags (positions along the axis of the splitter's widget).
  bool mouseEvent(const zududi::MouseEvent& event) override;

  // ---- Pane sizes. An index outside the panes is fatal.
  // Stores the minimum and max(size, minimum); evChanged; arranges.
  void setPaneSizes(int index, int minimum, int size);
  // Stores max(size, minimum); arranges; evChanged.
  void setPaneSize(int index, int size);
  // Each pane's minimum becomes its child's preferred size along the axis
  // and its size at least that; arranges, and so does the parent.
  void fitPanes();
  // The end of pane index along the axis (its position, plus its size
  // when shown). Fatal "index >= 0" or "index < (int)children.size() -1".
  int dividerPosition(int index);
  // The thickness of the gap after pane index: 0 after a hidden pane.
  // The same fatal checks as dividerPosition.
  int dividerThicknessAt(int index);
  // The divider whose gap holds the coordinate along the axis; -1 none.
  int dividerAt(int coordinate);

  int paneMinimum(int index) const { return panes_.at(index).minimum; }
  int paneSize(int index) const { return panes_.at(index).size; }
  int paneCount() const { return (int)panes_.size(); }
  bool isVertical() const { return vertical_ != 0; }
  uint32_t thinDividers() const { return thinDividers_; }
  bool keepsSizes() const { return keepSizes_ != 0; }
  bool isDragging() const { return dragging_; }
  int hoverDivider() const { return hoverDivider_; }

private:
  struct Pane {
    int32_t minimum;
    int32_t size;
    std::unique_ptr<MuElement> element;
  };

  // The arrangement; true when it had to shrink stored pane sizes.
  bool arrange();
  void checkPane(int index) const;
  void checkDivider(int index) const;
  // The child's preferred size along the axis for the splitter's cross
  // extent.
  int naturalSize(MuElement* child);
  // The preferred size along the axis (the panes' sizes or minimums) or
  // across it (the largest child for the extent -1), the dividers added
  // either way.
  int preferredExtent(bool alongAxis);
  int along(const fb::Size& s) const { return vertical_ ? s.height : s.width; }
  int along(const fb::Point& p) const { return vertical_ ? p.y : p.x; }

  std::vector<Pane> panes_;
  bool dragging_ = false;
  int32_t hoverDivider_ = -1;
  int32_t dragStart_ = 0;
  int32_t dragStartSize_ = 0;
  uint32_t vertical_;
  uint32_t thinDividers_;
  uint32_t keepSizes_;
};

} // namespace mui
