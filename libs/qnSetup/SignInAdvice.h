#pragma once
// qnSetup's sign-in advice: what the sign-in failure page says about a
// failed registration of the sign-in's link handler, in the current
// language. It picks the entry the user can change out of the refusal
// (os::RegistrationRefused, os::ProgramRefused; see plat::TrustRefusal),
// the sentence naming it and the remedy, and the failure's text for the
// page's detail line. Plain text; the page shows it (SignInFailedPage).

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <cstddef>

namespace plat {
class Exception;
}

namespace qnSetup {

// The longest path the advice names whole; a longer one (the entry, or a
// link's target) is shortened in its middle (quotedName).
constexpr size_t kAdvicePathBytes = 320;

// The advice for a failed registration: one paragraph, a sentence naming
// the entry at fault and what is wrong with it, then what the user can
// change ("..., then try again.").
// The entry named: an os::RegistrationRefused's refusal; for
// os::ProgramRefused, the refusal of the first place (the user's own
// folder), or, when the running program itself lies there, the refusal of
// the program's own path (its last place) when that lies at or below its
// home (the user can change it).
// The sentence also gives the refusal's second name (related) where the
// kind has one: the group of unboundedGroup (and of writableByGroup, when
// given), the target that is not there of linkMissing, the mount point of
// noexec where the user's link onto it is named; the remedy of a
// desktop tool (toolFailed, toolMissing, toolUnstartable) names the package
// that brings it, and that of full, rootOwned and otherOwner the user's
// link that leads to the folder at fault (it may be replaced with a folder
// of the user's own) when given. A second name that is a path is
// shortened as the entry is.
// The remedy is the refusal's (plat::judgeRefusal decides it). Making the
// entry one's own (rootOwned) is offered only for a folder the refusal
// says may be made so (mayBeMadeOwn: inside HOME by its real path, on
// HOME's own mount, no mount point from HOME down); elsewhere the remedy
// is replacing the link (by the administrator where byAdmin: root's link
// in root's folder), or unmounting the mount that brings it into HOME
// (root does), or moving the folder aside (by the user where movable,
// else the administrator), or the reason below. A file
// is never to be made one's own: the user's link at its place is removed
// (fileLink); else, named with the user's link it was reached through
// when there is one (never to be removed: other programs' settings may
// live behind it), it is moved to another folder, by the user where the
// user may (movable), else by the administrator; a mount that brings it
// into HOME is unmounted instead. A folder of the user's own whose mode gives no
// search (notWritable, noSearch) is told so, with search and write as the
// remedy.
// A kind that needs its second name and lacks it is told as a refusal that
// names no entry.
// The remedy also offers running the program from a folder of the user's
// own only for os::ProgramRefused, when the entry named lies strictly
// below home (a fault at home or above it is in every folder below it) and
// is not the program kept in the copy's place or a file in that place, nor
// on a full file system (that needs room too), nor the user's link onto a
// noexec one (replacing it is that remedy).
// A path that launchers do not read (HOME's) gets no remedy: the text
// names the buttons that lead to finishing without signing in ("Try
// again", then the sign-in choice's other way).
// A failure without a refusal, or one that names no entry: "See the reason
// below, then try again."
plat::DString signInAdvice(const plat::Exception& error);
// The failure's text for the detail line: its message as the system writes
// it, or the whole reason of the entry the advice names where the message,
// cut at its size, lost it (a long path); escaped as the paths it names
// (plat::escapeForDisplay), so that a name in it makes no line of its own.
// Every name in the advice is escaped too, and set off in the language's
// quotation marks (quotedName).
plat::String signInDetail(const plat::Exception& error);

} // namespace qnSetup
