/*
 * Checks the URI that brings the browser sign-in back to the wizard, then shows a waiting page
 * while the packages fetch their tokens. The packages are asked one at a time: a timer calls
 * next(), which asks one package, and its answer in tokenApplied() starts the timer again. The
 * first error, or the end of the package list, goes to the dialog's tokensApplied().
 */
#include "libs/qnSetup/ApplyTokenPage.h"

#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupDlg.h"
#include "libs/qnSetup/SigningInPage.h"
#include "zudadu/base/io/Uri.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuSpinner.h"
#include "zudadu/uilibs/mui/MuText.h"
#include "zudadu/uilibs/tx/TXDialog.h"

#include <cstring>

namespace qnSetup {

namespace {
// A name with a null or empty value counts as absent, so "server=" is refused like a missing
// server.
bool hasValue(const Pkg::Tickets& params, const char* name) {
  auto i = params.find(plat::String(name));
  return i != params.end() && i->second.get() && *i->second.get();
}
} // namespace

Pkg::Tickets checkCallbackUri(const char* uriText) {
  io::EndpointUri uri(uriText);
  if (!uri.hostAndPort.get() || strcmp(uri.hostAndPort.get(), "install") != 0)
    throw plat::Exception("Bad URI endpoint");
  Pkg::Tickets params;
  // A name that occurs twice keeps the value handled last.
  if (uri.query.get() && *uri.query.get())
    for (auto& [name, value] : io::EndpointUri::parseQuery(uri.query.get(), false))
      params[plat::String(name.c_str())] = value;
  auto state = params.find(plat::String("state"));
  // A missing or null state is refused before strcmp, which needs a real string.
  if (state == params.end() || !state->second.get() ||
      strcmp(state->second.get(), signingInState()) != 0)
    throw plat::Exception("Bad signingInState");
  if (!hasValue(params, "server") || !hasValue(params, "viewer"))
    throw plat::Exception("Missing param");
  return params;
}

struct ApplyTokenPage::Elements {
  mui::MuSpacer* topGap;
  mui::MuText* text;
  mui::MuSpacer* gap;
  std::unique_ptr<mui::MuSpinner> spinner;
};

// The URI is checked before anything of the page exists, so a refused one
// leaves nothing behind in the pager.
ApplyTokenPage::ApplyTokenPage(SetupDlg* dlg, const char* uriText)
    : ApplyTokenPage(dlg, checkCallbackUri(uriText)) {}

ApplyTokenPage::ApplyTokenPage(SetupDlg* dlg, Pkg::Tickets params)
    : Page(dlg, dlg->pager(), "applyToken"), e_(std::make_unique<Elements>()),
      params_(std::move(params)) {
  mui::MuLayout* r = root();
  e_->topGap = spacer(r, 0, 80);
  e_->text = mui::MuText::create(r, "text", nullptr, nullptr, true);
  e_->text->setText(centredText(loc::translate("qnSetup_applytoken_wait"), 140, 700).get());
  e_->gap = spacer(r, 0, 30);
  e_->spinner = std::make_unique<mui::MuSpinner>(r, mui::MuSpinner::plain,
                                                 fb::Size(eighths(40), eighths(40)));
  e_->spinner->setRunning(true);
  r->setChildLayout(e_->spinner->image(), centreChild, 1);

  // The browser has the focus now.
  if (tx::TXDialog* window = dlg->dialog()->window()) window->raise();

  // The first package starts once the wizard has shown this page.
  timer_.start(0);
}

ApplyTokenPage::~ApplyTokenPage() { timer_.cancel(); }

mui::MuSpinner* ApplyTokenPage::spinner() const { return e_->spinner.get(); }

void ApplyTokenPage::next() {
  // Raised before use, so packages[0] is reached only from a start value of -1. With two packages,
  // the call that raises it to 2 reports success.
  index_++;
  SetupDlg* d = dlg();
  // A type tag without a message is an error too.
  if (result_.message[0] || result_.typeName[0]) {
    // tokensApplied() may delete this page, so it gets a local copy and the lambda captures no
    // member.
    plat::Exception result = result_;
    d->guarded([d, &result] { d->tokensApplied(result); });
    return;
  }
  const auto& packages = d->packages();
  if (index_ >= (int)packages.size()) {
    d->guarded([d] { d->tokensApplied(plat::Exception()); });
    return;
  }
  packages[index_]->getToken(this, d->capsClient(), params_);
}

void ApplyTokenPage::tokenApplied(Pkg*, const plat::Exception& result) {
  result_ = result;
  // Going through the timer keeps next() out of the package's own call, as it may delete this
  // page.
  timer_.start(0);
}

bool ApplyTokenPage::timerExpired(plat::Timer*) {
  // May delete this page.
  next();
  return false;
}

} // namespace qnSetup
