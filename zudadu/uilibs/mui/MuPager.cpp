/*
 * Holds the pages in a vector and derives their visibility from one index, current_. Selecting a
 * page stores the index first and then runs layoutChildren, which shows or hides pages to match; a
 * program's choice ends in pageChanged, a user's in evChanged. Adding or removing a page only
 * edits the vector and reports a new preferred size, so a layout has to follow before the visible
 * page is right. With no pages current_ is 0 and names nothing.
 */
#include "zudadu/uilibs/mui/MuPager.h"

#include "zudadu/base/plat/String.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace mui {

namespace {

// A whole decimal number in the int range; false for anything else.
bool parseIndex(const char* text, int& value) {
  // An empty string is refused here because strtol would return 0 with end at the terminator,
  // which the check below accepts.
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  // errno catches values beyond long; the int limits matter where long is wider than int.
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  value = (int)v;
  return true;
}

} // namespace

MuPager* MuPager::create(MuContainer* parent, const char* name, uint32_t mode) {
  PLAT_ASSERT_TEXT(muPagerFactory, "muPagerFactory");
  PLAT_ASSERT(parent);
  MuPager* pager = muPagerFactory(parent, name, mode);
  parent->addChild(std::unique_ptr<MuElement>(pager));
  return pager;
}

MuPager::MuPager(MuContainer* parent, const char* name, uint32_t mode)
    : MuContainer(parent, name), mode_(mode) {}

MuPager::~MuPager() {
  for (Page& p : pages_) {
    p.title.assign(nullptr);
    p.element.reset();
  }
  pages_.clear();
}

// Does not check the index; callers do that first.
void MuPager::setCurrent(int index) {
  current_ = index;
  layoutChildren();
  pageChanged();
}

void MuPager::selectPage(int index) {
  if (isValid(index)) setCurrent(index);
}

void MuPager::userSelectPage(int index) {
  PLAT_ASSERT_TEXT(isValid(index), "isValid(i)");
  current_ = index;
  layoutChildren();
  // Sent last, with no member used afterwards, since an observer may delete the pager.
  notify(this, evChanged);
}

void MuPager::setPageTitle(MuElement* element, const char* title) {
  int index = pageIndex(element);
  if (index < 0) return;
  if (!plat::sameText(pages_[index].title.get(), title)) {
    pages_[index].title.assign(title);
    preferredSizeChanged();
  }
  // Runs even for an unchanged title, so the widget flavour can apply it again.
  titleChanged(index);
}

int MuPager::pageIndex(MuElement* element) const {
  for (size_t i = 0; i < pages_.size(); i++)
    if (pages_[i].element.get() == element) return (int)i;
  return -1;
}

plat::DString MuPager::itemsDump() {
  plat::DString out;
  out.append("");
  for (size_t i = 0; i < pages_.size(); i++)
    out.format("%d:%s\n", (int)i, pages_[i].title.get() ? pages_[i].title.get() : "");
  return out;
}

const char* MuPager::typeName() { return "pager"; }

plat::DString MuPager::stateDump() {
  plat::DString out = MuContainer::stateDump();
  out.format("element Pager\npage %d\n", current_);
  return out;
}

bool MuPager::automationAction(const char* action, const char* argument) {
  if (disabled() != 0) return false;
  if (!action || strcmp(action, "select") != 0 || !argument) return false;
  int index;
  // index is unset when parsing fails, so the order of the two tests matters. setCurrent rather
  // than userSelectPage is used because here the widget has not made the choice and must be told
  // through pageChanged.
  if (parseIndex(argument, index) && isValid(index)) setCurrent(index);
  notify(this, evChanged);
  return true;
}

MuElement* MuPager::childAt(int index) {
  int n = (int)pages_.size();
  // With 3 pages, -1 becomes 2, the last page; -4 becomes -1 and gives null.
  if (index < 0) index += n;
  return index >= 0 && index < n ? pages_[index].element.get() : nullptr;
}

int MuPager::childCount() { return (int)pages_.size(); }

void MuPager::addChild(std::unique_ptr<MuElement> child) {
  PLAT_ASSERT_TEXT(child, "element");
  pages_.push_back(Page{std::move(child), plat::String()});
  preferredSizeChanged();
}

void MuPager::removeChild(MuElement* child) {
  int index = pageIndex(child);
  PLAT_ASSERT_TEXT(index >= 0, "i != pages.end()");
  // With page 2 current, removing page 1 makes the index 1 and keeps the same page current, while
  // removing page 2 makes page 1 current. Removing page 0 while it is current leaves 0, now the
  // page that followed.
  if (index <= current_) current_ = std::max(current_ - 1, 0);
  // Kept alive until the entry is erased, so code run by the page's destructor no longer finds it
  // among the pages.
  std::unique_ptr<MuElement> gone = std::move(pages_[index].element);
  pages_.erase(pages_.begin() + index);
  preferredSizeChanged();
  gone.reset();
}

void MuPager::layoutChildren() {
  // By index: showing a page may run code that changes the pages.
  for (size_t i = 0; i < pages_.size(); i++) {
    MuElement* page = pages_[i].element.get();
    const bool show = (int)i == current_;
    if (page && page->isShown() != show) page->setShown(show);
  }
}

void MuPager::deleteChildren() {
  while (!pages_.empty()) {
    // Taken out of the vector before it is deleted, as in removeChild.
    std::unique_ptr<MuElement> gone = std::move(pages_.back().element);
    pages_.pop_back();
    gone.reset();
  }
  current_ = 0;
  preferredSizeChanged();
}

void MuPager::titleChanged(int) {}

void MuPager::pageChanged() {}

} // namespace mui
