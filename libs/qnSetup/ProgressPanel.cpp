/*
 * Builds the body of a progress page, top to bottom in the page's root layout, and replaces the
 * status line on request. The pages that use it work the bar and the cancel button through the
 * accessors; only the button is owned here.
 */
#include "libs/qnSetup/ProgressPanel.h"

#include "libs/qnSetup/Page.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/libs/muimisc/ProgressBar.h"
#include "zudadu/uilibs/mui/MuFrame.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuText.h"

namespace qnSetup {

ProgressPanel::ProgressPanel(Page* page) : page_(page) {
  mui::MuLayout* root = page->root();
  Page::spacer(root, 0, 60);
  auto* frame = mui::MuFrame::create(root, nullptr, nullptr, mui::MuFrame::Plain);
  frame->setMargin(eighths(100), 0);
  auto* box = mui::MuLayout::create(frame, nullptr, mui::MuLayout::Vertical);
  text_ = mui::MuText::create(box, "text", nullptr, nullptr, true);
  progress_ = muimisc::ProgressBar::create(box, "progress");
  Page::spacer(root, 0, 30);
  cancel_ = std::make_unique<PageButton>(root, "cancel", loc::translate("qnSetup_cancel"),
                                         PageButton::secondary);
  root->setChildLayout(cancel_->button(), Page::centreChild, 1);
}

// Escaped first because setText() takes markup: a "<" in a file name would otherwise be read as a
// tag.
void ProgressPanel::setStatus(const char* text) {
  plat::DString markup;
  plat::Markup::appendEscaped(markup, text);
  text_->setText(markup.get());
  page_->root()->updateLayout();
}

} // namespace qnSetup
