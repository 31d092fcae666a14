#include "libs/qnSetup/SignInFailedPage.h"

#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupDlg.h"
#include "libs/qnSetup/SignInAdvice.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuScroll.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <algorithm>
#include <vector>

namespace qnSetup {

struct SignInFailedPage::Elements {
  mui::MuText* text1 = nullptr;
  mui::MuText* installed = nullptr;
  mui::MuScroll* scroll = nullptr;
  mui::MuText* advice = nullptr;
  mui::MuText* detail = nullptr;
  std::unique_ptr<PageButton> retry;
  // The gaps between them, each with its height where room is short
  // (eighths of a millimetre).
  struct Gap {
    mui::MuLayout* layout;
    mui::MuSpacer* spacer;
    int tight;
  };
  std::vector<Gap> gaps;
};

SignInFailedPage::SignInFailedPage(SetupDlg* dlg, const plat::Exception& error)
    : Page(dlg, dlg->pager(), "signInFailed"), e_(std::make_unique<Elements>()) {
  mui::MuLayout* r = root();
  auto gap = [this](mui::MuLayout* layout, int height, int tight) {
    e_->gaps.push_back({layout, spacer(layout, 0, height), tight});
  };
  gap(r, 50, 20);
  e_->text1 = mui::MuText::create(r, "text1", nullptr, nullptr, true);
  e_->text1->setText(centredText(loc::translate("qnSetup_signinfailed_title"), 140, 700).get());
  gap(r, 20, 10);
  e_->installed = mui::MuText::create(r, "installed", nullptr, nullptr, true);
  e_->installed->setText(centredText(loc::translate("qnSetup_signinfailed_installed")).get());
  gap(r, 30, 20);
  // Unnamed: the texts keep their paths ("signInFailed.advice").
  e_->scroll = mui::MuScroll::create(r, nullptr, mui::MuScroll::vertical);
  mui::MuLayout* texts = mui::MuLayout::create(e_->scroll, nullptr, mui::MuLayout::Vertical);
  e_->advice = mui::MuText::create(texts, "advice", nullptr, nullptr, true);
  e_->advice->setText(centredPathText(signInAdvice(error).c_str()).get());
  gap(texts, 20, 10);
  e_->detail = mui::MuText::create(texts, "detail", nullptr, nullptr, true);
  e_->detail->setText(centredPathText(signInDetail(error).get(), 100).get());
  gap(r, 40, 20);
  e_->retry = std::make_unique<PageButton>(r, "retry", loc::translate("qnSetup_error_retrybtn"),
                                           PageButton::primary);
  r->setChildLayout(e_->retry->button(), centreChild, 1);
  fitScrolledArea();
}

SignInFailedPage::~SignInFailedPage() = default;

void SignInFailedPage::fitScrolledArea() {
  // Measured in the dialog's style, which the elements take over now
  // (the wizard gives it to them again when it shows the page).
  root()->styleChanged();
  // The page fills the pager (the window is of a fixed size).
  fb::Size page = dlg()->pager()->size();
  // Where the texts do not fit whole, the gaps narrow first; then the
  // area scrolls in the room the rest of the page leaves it.
  if (root()->preferredHeight(page.width) > page.height)
    for (const Elements::Gap& g : e_->gaps)
      g.layout->setChildLayout(g.spacer, mui::MuLayout::Fixed, eighths(g.tight));
  e_->scroll->setMaximumSize(fb::Size(0x7FFFFFFF, 0));
  int others = root()->preferredHeight(page.width);
  e_->scroll->setMaximumSize(fb::Size(0x7FFFFFFF, std::max(page.height - others, eighths(100))));
}

void SignInFailedPage::notify(mui::MuElement* element, uint32_t code) {
  if (code != mui::evActivated || element != e_->retry->button()) return;
  SetupDlg* d = dlg();
  // Deletes this page: nothing of it is touched afterwards.
  d->guarded([d] { d->backToSignIn(); });
}

mui::MuElement* SignInFailedPage::defaultFocus() const { return e_->retry->button(); }

} // namespace qnSetup
