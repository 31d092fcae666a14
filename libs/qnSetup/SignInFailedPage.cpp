#include "libs/qnSetup/SignInFailedPage.h"

#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/os/UriScheme.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuScroll.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qnSetup {

namespace {

// The sentence naming the entry at fault (%S).
const char* faultKey(plat::TrustFault fault) {
  switch (fault) {
    case plat::TrustFault::writableByOthers: return "qnSetup_signinfailed_fault_writable_others_fmt";
    case plat::TrustFault::writableByGroup:
    case plat::TrustFault::unboundedGroup: return "qnSetup_signinfailed_fault_writable_group_fmt";
    case plat::TrustFault::accessList: return "qnSetup_signinfailed_fault_access_list_fmt";
    case plat::TrustFault::otherOwner: return "qnSetup_signinfailed_fault_other_owner_fmt";
    case plat::TrustFault::rootOwned: return "qnSetup_signinfailed_fault_root_owned_fmt";
    case plat::TrustFault::notWritable: return "qnSetup_signinfailed_fault_not_writable_fmt";
    case plat::TrustFault::readOnly: return "qnSetup_signinfailed_fault_read_only_fmt";
    case plat::TrustFault::link: return "qnSetup_signinfailed_fault_link_fmt";
    case plat::TrustFault::linkLoop: return "qnSetup_signinfailed_fault_link_loop_fmt";
    case plat::TrustFault::linkWay: return "qnSetup_signinfailed_fault_link_way_fmt";
    case plat::TrustFault::linkMissing: return "qnSetup_signinfailed_fault_other_fmt";
    case plat::TrustFault::noexec: return "qnSetup_signinfailed_fault_noexec_fmt";
    case plat::TrustFault::keptProgram: return "qnSetup_signinfailed_fault_kept_program_fmt";
    case plat::TrustFault::occupied: return "qnSetup_signinfailed_fault_occupied_fmt";
    case plat::TrustFault::toolFailed:
    case plat::TrustFault::toolMissing: return "qnSetup_signinfailed_fault_tool_failed_fmt";
    case plat::TrustFault::unreadablePath: return "qnSetup_signinfailed_unreadable_path_fmt";
    case plat::TrustFault::other: break;
  }
  return "qnSetup_signinfailed_fault_other_fmt";
}

// What the user can change, as the start of the sentence that ends with
// trying again.
const char* remedyKey(plat::TrustFault fault) {
  switch (fault) {
    case plat::TrustFault::writableByOthers:
    case plat::TrustFault::writableByGroup:
    case plat::TrustFault::unboundedGroup: return "qnSetup_signinfailed_remedy_writable_by_you";
    case plat::TrustFault::accessList: return "qnSetup_signinfailed_remedy_access_list";
    case plat::TrustFault::otherOwner:
    case plat::TrustFault::rootOwned: return "qnSetup_signinfailed_remedy_make_own";
    case plat::TrustFault::notWritable: return "qnSetup_signinfailed_remedy_writable_for_you";
    case plat::TrustFault::readOnly: return "qnSetup_signinfailed_remedy_mount_writable";
    case plat::TrustFault::link:
    case plat::TrustFault::linkLoop:
    case plat::TrustFault::linkWay:
    case plat::TrustFault::linkMissing: return "qnSetup_signinfailed_remedy_replace_link";
    case plat::TrustFault::noexec: return "qnSetup_signinfailed_remedy_allow_programs";
    case plat::TrustFault::keptProgram:
    case plat::TrustFault::occupied: return "qnSetup_signinfailed_remedy_move_away";
    case plat::TrustFault::toolFailed:
    case plat::TrustFault::toolMissing: return "qnSetup_signinfailed_remedy_make_changeable";
    case plat::TrustFault::unreadablePath:
    case plat::TrustFault::other: break;
  }
  return "qnSetup_signinfailed_remedy_see_reason";
}

// Where path lies against home: below it, home itself, or neither (above
// it, elsewhere, or no home known).
enum class Relation { below, home, outside };

Relation relationTo(const char* path, const char* home) {
  if (!path || !home || !*home) return Relation::outside;
  size_t n = strlen(home);
  while (n > 1 && home[n - 1] == '/') n--;
  if (strncmp(path, home, n) != 0) return Relation::outside;
  const char* rest = path + n;
  // "/" is above everything.
  if (n == 1 && home[0] == '/') rest = path;
  while (*rest == '/' && rest[1] == '/') rest++;
  if (!*rest || (rest[0] == '/' && !rest[1])) return Relation::home;
  return rest[0] == '/' ? Relation::below : Relation::outside;
}

// The entry the advice names: its refusal, its path, and whether running
// the program from elsewhere may help.
struct Named {
  const plat::TrustRefusal* refusal = nullptr;
  const char* path = nullptr;
  bool elsewhere = false;
};

Named namedEntry(const plat::Exception& error) {
  Named named;
  if (const auto* refused = dynamic_cast<const os::RegistrationRefused*>(&error)) {
    named.refusal = &refused->refusal;
    named.path = refused->refusal.path.get();
    return named;
  }
  const auto* refused = dynamic_cast<const os::ProgramRefused*>(&error);
  if (!refused || refused->places.empty()) return named;
  const char* home = refused->home.get();
  // The first place is the user's own folder; the program's own path,
  // when it was looked at, comes last (without a folder).
  const os::ProgramRefused::Place& first = refused->places.front();
  named.refusal = &first.refusal;
  named.path = first.refusal.path.get() ? first.refusal.path.get() : first.path.get();
  const os::ProgramRefused::Place& last = refused->places.back();
  if (first.refusal.fault == plat::TrustFault::keptProgram && refused->places.size() > 1 &&
      !last.path.get() && relationTo(last.refusal.path.get(), home) != Relation::outside) {
    named.refusal = &last.refusal;
    named.path = last.refusal.path.get();
  }
  plat::TrustFault fault = named.refusal->fault;
  named.elsewhere = fault != plat::TrustFault::keptProgram &&
                    fault != plat::TrustFault::occupied &&
                    fault != plat::TrustFault::unreadablePath &&
                    relationTo(named.path, home) == Relation::below;
  return named;
}

} // namespace

plat::DString signInAdvice(const plat::Exception& error) {
  Named named = namedEntry(error);
  if (!named.refusal || !named.path || !*named.path)
    return loc::translateFormat("qnSetup_signinfailed_then_fmt",
                                loc::translate("qnSetup_signinfailed_remedy_see_reason"));
  plat::TrustFault fault = named.refusal->fault;
  plat::String path = shortenedPath(named.path, kAdvicePathBytes);
  if (fault == plat::TrustFault::unreadablePath)
    return loc::translateFormat(faultKey(fault), path.get(),
                                loc::translate("qnSetup_signinchoose_nosignin_btn"));
  plat::DString out = loc::translateFormat(faultKey(fault), path.get());
  out.append(" ");
  out.append(loc::translateFormat(named.elsewhere ? "qnSetup_signinfailed_elsewhere_fmt"
                                                  : "qnSetup_signinfailed_then_fmt",
                                  loc::translate(remedyKey(fault)))
               .get());
  return out;
}

plat::String signInDetail(const plat::Exception& error) {
  Named named = namedEntry(error);
  const char* reason = named.refusal ? named.refusal->text.get() : nullptr;
  // A message is cut after a word at its size: a long path may take the
  // whole reason with it.
  if (reason && *reason && !strstr(error.message, reason)) return plat::String(reason);
  return plat::String(error.message);
}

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
