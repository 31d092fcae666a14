#pragma once
// qnSetup::SignInFailedPage: the sign-in could not start because the
// program's URI scheme could not be registered (id "signInFailed"). What is
// installed stays installed, and the page says so: the heading "text1",
// "installed", then "advice" naming the entry at fault and what the user
// can change (signInAdvice), the failure's text "detail" as the system
// writes it, and "retry", which goes back to the sign-in choice (no
// download, elevation or installation again). The advice and the detail
// scroll in an area of their own when the window has no room for them
// whole (a long path), so that "retry" stays in view.

#include "libs/qnSetup/Page.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <cstddef>
#include <memory>

namespace plat {
class Exception;
}

namespace qnSetup {

// The longest path the advice names whole; a longer one is shortened in
// its middle (shortenedPath).
constexpr size_t kAdvicePathBytes = 320;

// The advice for a failed registration, in the current language: one
// paragraph, a sentence naming the entry at fault and what is wrong with
// it, then what the user can change ("..., then try again."). The entry
// named: an os::RegistrationRefused's refusal; for os::ProgramRefused, the
// refusal of the first place (the user's own folder), or, when the running
// program itself lies there, the refusal of the program's own path (its
// last place) when that lies at or below its home (the user can change
// it). The remedy also offers running the program from a folder of the
// user's own only for os::ProgramRefused, when the entry named lies
// strictly below home (a fault at home or above it is in every folder
// below it) and is not the program kept in the copy's place, a file in
// that place or a path that launchers do not read. A path that launchers
// do not read gets no remedy: the text names the sign-in choice's button
// that finishes without signing in. A failure without a refusal, or one
// that names no entry: "See the reason below, then try again."
plat::DString signInAdvice(const plat::Exception& error);
// The failure's text for "detail": its message as the system writes it,
// or the whole reason of the entry the advice names where the message,
// cut at its size, lost it (a long path).
plat::String signInDetail(const plat::Exception& error);

class SignInFailedPage : public Page {
public:
  SignInFailedPage(SetupDlg* dlg, const plat::Exception& error);
  ~SignInFailedPage() override;

  void notify(mui::MuElement* element, uint32_t code) override;
  mui::MuElement* defaultFocus() const override;

private:
  // Limits the scrolled area to the room the window leaves it.
  void fitScrolledArea();

  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
