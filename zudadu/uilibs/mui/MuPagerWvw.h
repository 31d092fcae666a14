#pragma once
// mui::MuPagerWvw: the pager drawn with the widget library. Tabbed, its
// widget is a wvw::WTabSheets with one sheet per page (titled with the
// page's label at first) and a tab click selects the page as the user's
// choice; untabbed, a plain wvw::WLayout where the current page covers the
// whole pager.

#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/wvw/WLayout.h"
#include "zudadu/uilibs/wvw/WTabSheets.h"

#include <memory>

namespace mui {

class MuPagerWvw : public MuPager, public wvw::WTabSheets::Callback {
public:
  // The factory hook's function (muPagerFactory): a new pager, not yet
  // added to parent.
  static MuPager* factory(MuContainer* parent, const char* name, uint32_t mode);

  MuPagerWvw(MuContainer* parent, const char* name, uint32_t mode);
  ~MuPagerWvw() override;

  // The page's widget joins a new sheet (or the plain layout); the pages
  // are laid out and the tabs follow the current page.
  void addChild(std::unique_ptr<MuElement> child) override;
  // The page's sheet (or widget) goes first.
  void removeChild(MuElement* child) override;
  // Tabbed: (0, tab row height - 1), where the sheets start; else (0, 0).
  fb::Point childOrigin() override;
  // The element's layout; then, with pages, the sheets' margin (tabbed) or
  // the current page's widget sized to the pager (untabbed).
  void layoutChildren() override;
  void titleChanged(int index) override;
  // The tabs select the current page.
  void pageChanged() override;

  // ---- wvw::WTabSheets::Callback: a tab chosen is the user's page choice.
  bool sheetSelected(int oldIndex, int newIndex) override;

  // The widget: the tab sheets, or the plain layout.
  wvw::WLayout& widget() { return *widget_; }
  // Null when untabbed.
  wvw::WTabSheets* tabs() const { return tabs_; }

private:
  // Tabs selecting the current page, under syncing_.
  void syncTabs();

  std::unique_ptr<wvw::WLayout> widget_;
  wvw::WTabSheets* tabs_ = nullptr;
  // The tabs are being made to follow the element: not the user's choice.
  bool syncing_ = false;
  // A tab is being chosen: the tabs switch once the element has.
  bool choosing_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace mui
