#pragma once
// wvw::WTabSheets: a set of pages with a row of tabs. One WTab per page
// in a horizontally scrollable strip, one WSheet per page of which only
// the selected one is shown, two arrow buttons that scroll the strip when
// the tabs do not fit, Control+Tab and Control+Shift+Tab switching, and
// listeners (WTabSheets::Callback) that may veto a switch.
//
// Owns its tabs and sheets; content widgets and callbacks stay with their
// owners. Out-of-range indices are fatal assertions. Main thread only.

#include "zudadu/uilibs/wvw/WArrowButton.h"
#include "zudadu/uilibs/wvw/WSheet.h"
#include "zudadu/uilibs/wvw/WTab.h"

#include <list>
#include <memory>
#include <vector>

namespace wvw {

class WTabSheets : public WLayout {
public:
  class Callback {
  public:
    virtual ~Callback() = default;
    // False vetoes the switch from oldIndex to newIndex (-1: none).
    virtual bool sheetSelected(int oldIndex, int newIndex) = 0;
  };

  explicit WTabSheets(WLayout* parentLayout = nullptr);
  ~WTabSheets() override;

  void addCallback(Callback* callback);
  void removeCallback(Callback* callback);
  // index -1 appends. The new sheet is not selected. Returns its index.
  int insertSheet(const char* title, Widget* content, int index = -1);
  // The content widget is not destroyed; a selection after the index moves
  // down by one, the selected sheet itself leaves none selected.
  void removeSheet(int index);
  // -1 shows no sheet. Asks the callbacks first.
  void select(int index);
  // Resizes the tab to its new preferred size + (6, 4); the other tabs
  // keep their places.
  void setTabText(int index, const char* text);
  void setSheetMargin(int pixels);
  WSheet& sheet(int index);
  WTab& tab(int index);
  int sheetCount() const { return (int)sheets_.size(); }
  int selectedIndex() const { return selected_; }
  int stripOffset() const { return stripOffset_; }
  bool arrowsShown() const { return arrowsShown_; }
  WArrowButton& leftArrow() { return leftArrow_; }
  WArrowButton& rightArrow() { return rightArrow_; }
  WLayout& strip() { return strip_; }
  // Places strip, arrows, tabs and the selected sheet for the current size.
  void layout();

  bool keyEvent(uint32_t keysym, bool down, Widget* target) override;
  bool activated(Widget* target) override;
  bool resized(Widget* target) override;
  // The largest sheet's preferred size, plus the strip's height.
  fb::Size preferredSize() override;

private:
  int stripHeight() const { return leftArrow_.height(); }
  void placeTabsFrom(size_t first);
  void refreshTabRects();
  void scrollStrip(int delta);

  std::vector<std::unique_ptr<WTab>> tabs_;
  std::vector<std::unique_ptr<WSheet>> sheets_;
  int32_t selected_ = -1;
  int32_t stripOffset_ = 0;
  bool arrowsShown_ = false;
  WArrowButton leftArrow_;
  WArrowButton rightArrow_;
  WLayout strip_;
  std::list<Callback*> callbacks_;
  int32_t sheetMargin_ = 10;
};

} // namespace wvw
