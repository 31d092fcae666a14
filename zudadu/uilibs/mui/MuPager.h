#pragma once
// mui::MuPager: a container of pages (each with an optional title) that
// shows exactly one of them, the current page, after each layout. The
// program switches pages with selectPage (nobody is told); a choice the
// user made in the widget comes through userSelectPage and tells the
// observers (evChanged). Mode 0 shows tabs, any other mode none; the
// widget flavour reads it. Owns its pages.

#include "zudadu/base/plat/String.h"
#include "zudadu/uilibs/mui/MuContainer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mui {

class MuPager : public MuContainer {
public:
  enum Mode : uint32_t { tabbed = 0, untabbed = 1 };

  // Fatal "muPagerFactory" when the hook is not installed; the new pager
  // is added to parent.
  static MuPager* create(MuContainer* parent, const char* name, uint32_t mode);

  MuPager(MuContainer* parent, const char* name, uint32_t mode);
  // Deletes the pages, first to last.
  ~MuPager() override;

  // An index outside the pages is ignored; otherwise the page becomes
  // current, the pages are laid out and pageChanged is called. No event.
  void selectPage(int index);
  // The user chose a page: fatal "isValid(i)" outside the pages; else the
  // page becomes current, the pages are laid out and evChanged is sent.
  void userSelectPage(int index);
  // The title of element's page (nothing when it is no page), then
  // titleChanged.
  void setPageTitle(MuElement* element, const char* title);

  uint32_t mode() const { return mode_; }
  int current() const { return current_; }
  // Null when untitled; index must name a page.
  const char* pageTitle(int index) const { return pages_.at(index).title.get(); }
  // The index of element's page, -1 when it is none.
  int pageIndex(MuElement* element) const;

  // ---- Element and container operations.
  // "<index>:<title>\n" per page.
  plat::DString itemsDump() override;
  const char* typeName() override;
  // The element lines, then "element Pager" and "page <current>".
  plat::DString stateDump() override;
  // "select" with a decimal page number (a disabled or locked pager
  // handles nothing): a valid number selects the page; evChanged is sent
  // either way and the action is handled.
  bool automationAction(const char* action, const char* argument) override;
  // Negative indexes count from the end; out of range gives null.
  MuElement* childAt(int index) override;
  int childCount() override;
  // An untitled page; fatal "element" for null.
  void addChild(std::unique_ptr<MuElement> child) override;
  // Fatal "i != pages.end()" for a non-page. A page at or before the
  // current one moves the current index back by one (not below 0); the
  // pages are not shown or hidden again here.
  void removeChild(MuElement* child) override;
  // Shows the current page and hides the others.
  void layoutChildren() override;
  // Last to first; the current index becomes 0.
  void deleteChildren() override;

  // ---- Added operations (the widget flavour's).
  virtual void titleChanged(int index);
  virtual void pageChanged();

private:
  struct Page {
    std::unique_ptr<MuElement> element;
    plat::String title;
  };

  bool isValid(int index) const { return index >= 0 && index < (int)pages_.size(); }
  void setCurrent(int index);

  uint32_t mode_;
  std::vector<Page> pages_;
  int32_t current_ = 0;
};

} // namespace mui
