#include "libs/qnSetup/ScrolledTexts.h"

#include "libs/qnSetup/Page.h"
#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuScroll.h"
#include "zudadu/uilibs/mui/MuSpacer.h"

#include <algorithm>

namespace qnSetup {

namespace {
const int kUnlimited = 0x7FFFFFFF;
} // namespace

ScrolledTexts::ScrolledTexts(Page* page) : page_(page) {}

mui::MuElement* ScrolledTexts::gap(mui::MuLayout* layout, int height, int tight) {
  // The tight height and the rest, in a layout of their own without
  // spacing: hiding the rest narrows the gap, and every spacer keeps the
  // size it asks for (no layout check finds a gap squeezed).
  mui::MuLayout* gap = mui::MuLayout::create(layout, nullptr, mui::MuLayout::Vertical);
  gap->setSpacing(0);
  Page::spacer(gap, 0, tight);
  rests_.push_back(mui::MuSpacer::create(gap, 0, eighths(height) - eighths(tight)));
  return gap;
}

mui::MuLayout* ScrolledTexts::addArea() {
  scroll_ = mui::MuScroll::create(page_->root(), nullptr, mui::MuScroll::vertical);
  return mui::MuLayout::create(scroll_, nullptr, mui::MuLayout::Vertical);
}

void ScrolledTexts::fit() {
  mui::MuLayout* root = page_->root();
  // Measured in the dialog's style, which the elements take over now
  // (the wizard gives it to them again when it shows the page).
  root->styleChanged();
  // The page fills the pager (the window is of a fixed size).
  fb::Size page = page_->dlg()->pager()->size();
  for (mui::MuSpacer* rest : rests_) rest->setShown(true);
  scroll_->setMaximumSize(fb::Size(kUnlimited, kUnlimited));
  // Where the texts do not fit whole, the gaps narrow first; then the
  // area scrolls in the room the rest of the page leaves it.
  if (root->preferredHeight(page.width) > page.height)
    for (mui::MuSpacer* rest : rests_) rest->setShown(false);
  scroll_->setMaximumSize(fb::Size(kUnlimited, 0));
  int others = root->preferredHeight(page.width);
  scroll_->setMaximumSize(fb::Size(kUnlimited, std::max(page.height - others, eighths(100))));
}

} // namespace qnSetup
