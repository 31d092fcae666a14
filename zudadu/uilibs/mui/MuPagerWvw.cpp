/*
 * Mirrors the pager's pages in a widget, either tab sheets or a plain layout, keeping sheet
 * indexes equal to page indexes. Selection flows both ways: a program's choice reaches the tabs
 * through pageChanged and syncTabs, and a tab click reaches the pager through sheetSelected.
 * syncing_ and choosing_ mark which side started the change, so that neither direction sets off
 * the other.
 */
#include "zudadu/uilibs/mui/MuPagerWvw.h"

#include "zudadu/base/plat/Configuration.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/Mui.h"

namespace mui {

MuPager* MuPagerWvw::factory(MuContainer* parent, const char* name, uint32_t mode) {
  return new MuPagerWvw(parent, name, mode);
}

MuPagerWvw::MuPagerWvw(MuContainer* parent, const char* name, uint32_t mode)
    : MuPager(parent, name, mode) {
  if (mode == tabbed) {
    auto tabs = std::make_unique<wvw::WTabSheets>();
    tabs_ = tabs.get();
    tabs_->addCallback(this);
    widget_ = std::move(tabs);
  } else {
    widget_ = std::make_unique<wvw::WLayout>(nullptr, true);
  }
  setCommon(std::make_unique<MuCommonWvw>(this, widget_.get()));
}

MuPagerWvw::~MuPagerWvw() {
  if (tabs_) tabs_->removeCallback(this);
  // The widget goes before the base destructor deletes the pages.
  widget_.reset();
  tabs_ = nullptr;
}

void MuPagerWvw::addChild(std::unique_ptr<MuElement> child) {
  MuElement* page = child.get();
  wvw::Widget* w = child ? MuCommonWvw::widgetOf(page, false) : nullptr;
  MuPager::addChild(std::move(child));
  if (tabs_)
    tabs_->insertSheet(page->label(), w);
  else if (w)
    widget_->addChild(w);
  // A page that is not current is hidden at once.
  layoutChildren();
  // Selects even when the tabs already report the current index, which layoutChildren would skip.
  syncTabs();
}

void MuPagerWvw::removeChild(MuElement* child) {
  const int index = pageIndex(child);
  if (index >= 0) {
    // Done while the page is still listed, since the sheet is found by the page's index.
    if (tabs_)
      tabs_->removeSheet(index);
    else if (wvw::Widget* w = MuCommonWvw::widgetOf(child, false))
      widget_->removeChild(w);
  }
  MuPager::removeChild(child);
  layoutChildren();
}

fb::Point MuPagerWvw::childOrigin() {
  return tabs_ ? fb::Point(0, tabs_->leftArrow().height() - 1) : fb::Point(0, 0);
}

void MuPagerWvw::layoutChildren() {
  MuPager::layoutChildren();
  if (childCount() == 0) return;
  if (tabs_) {
    // The first term is 4 pixels at 8 per millimetre, rounded to nearest: a density of 12 gives 52
    // / 8 = 6.
    tabs_->setSheetMargin((4 * plat::displayPpmm() + 4) / 8 + Mui::metric(3));
    // After a removal the tabs may show no sheet or another page. (Inside a
    // tab's selection the tabs switch by themselves.)
    if (!choosing_ && tabs_->selectedIndex() != current()) syncTabs();
  } else if (MuElement* page = childAt(current())) {
    if (wvw::Widget* w = MuCommonWvw::widgetOf(page, false)) w->resize(size());
  }
}

void MuPagerWvw::titleChanged(int index) {
  if (tabs_) tabs_->setTabText(index, pageTitle(index));
}

void MuPagerWvw::pageChanged() { syncTabs(); }

void MuPagerWvw::syncTabs() {
  // Covers an empty pager, where current() is 0, and a new page whose sheet is not inserted yet.
  if (!tabs_ || current() >= tabs_->sheetCount()) return;
  syncing_ = true;
  tabs_->select(current());
  syncing_ = false;
}

bool MuPagerWvw::sheetSelected(int, int newIndex) {
  // Returning true without userSelectPage keeps a selection made by syncTabs from being reported
  // as the user's.
  if (syncing_ || newIndex < 0 || newIndex >= childCount()) return true;
  // Expires with life_ when the pager is destroyed, so it can be tested without touching the
  // pager.
  std::weak_ptr<int> alive = life_;
  choosing_ = true;
  userSelectPage(newIndex);
  // An observer of the choice may have deleted the pager.
  if (!alive.expired()) choosing_ = false;
  return true;
}

} // namespace mui
