#include "libs/qnSetup/SignInAdvice.h"

#include "libs/qnSetup/PageText.h"
#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/os/UriScheme.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/Utf8.h"

#include <cstring>

namespace qnSetup {

namespace {

using plat::TrustFault;

bool given(const plat::String& s) { return s.get() && *s.get(); }

// The words of the advice for a kind of fault.
struct Words {
  // The sentence naming the entry at fault: "%S", or "%1$S" and the
  // refusal's second name "%2$S" (second).
  const char* fault;
  bool second;
  // What the user can change: the start of the sentence that ends with
  // trying again; or, where whole, that sentence itself, naming the
  // refusal's second name (%S), or its mount (onMount).
  const char* remedy;
  bool whole;
  bool onMount = false;
};

// The words for refusal; fault null where the kind needs the refusal's
// second name and it has none.
Words wordsFor(const plat::TrustRefusal& refusal) {
  bool related = given(refusal.related);
  switch (refusal.fault) {
    case TrustFault::writableByOthers:
      return {"qnSetup_signinfailed_fault_writable_others_fmt", false,
              "qnSetup_signinfailed_remedy_writable_by_you", false};
    case TrustFault::writableByGroup:
      if (related)
        return {"qnSetup_signinfailed_fault_writable_named_group_fmt", true,
                "qnSetup_signinfailed_remedy_writable_by_you", false};
      return {"qnSetup_signinfailed_fault_writable_group_fmt", false,
              "qnSetup_signinfailed_remedy_writable_by_you", false};
    case TrustFault::unboundedGroup:
      return {related ? "qnSetup_signinfailed_fault_unbounded_group_fmt" : nullptr, true,
              "qnSetup_signinfailed_remedy_writable_by_you", false};
    case TrustFault::accessList:
      return {"qnSetup_signinfailed_fault_access_list_fmt", false,
              "qnSetup_signinfailed_remedy_access_list", false};
    // A folder made the user's own only where it may be (inside HOME by
    // its real path, on HOME's own mount, no mount point); a file never: it
    // is moved out of its folder. The user's link on the way may be
    // replaced (a folder's), a mount unmounted by root.
    case TrustFault::otherOwner:
    case TrustFault::rootOwned: {
      bool root = refusal.fault == TrustFault::rootOwned;
      const char* fault = root ? "qnSetup_signinfailed_fault_root_owned_fmt"
                               : "qnSetup_signinfailed_fault_other_owner_fmt";
      bool mount = given(refusal.mount);
      // A link of the user's at the file's own place: removed, not
      // replaced with a folder, inside HOME or out.
      // (One the user may not remove, in another's sticky folder: the
      // reason alone; its target is never to be moved.)
      if (related && refusal.fileLink)
        return {fault, false,
                refusal.byAdmin ? "qnSetup_signinfailed_remedy_see_reason"
                                : "qnSetup_signinfailed_remedy_remove_the_link_fmt",
                !refusal.byAdmin};
      if (refusal.file) {
        // Reached through the user's link higher up: named, never to be
        // removed (other programs' settings may live behind it).
        if (related)
          fault = root ? "qnSetup_signinfailed_fault_root_owned_file_link_fmt"
                       : "qnSetup_signinfailed_fault_other_owner_file_link_fmt";
        if (mount) return {fault, related, "qnSetup_signinfailed_remedy_unmount_fmt", true, true};
        return {fault, related,
                refusal.movable ? "qnSetup_signinfailed_remedy_move_away"
                                : "qnSetup_signinfailed_remedy_admin_move_away",
                false};
      }
      if (refusal.mayBeMadeOwn)
        return {fault, false,
                related ? "qnSetup_signinfailed_remedy_make_own_link_fmt"
                        : "qnSetup_signinfailed_remedy_make_own",
                related};
      if (related)
        return {fault, false,
                refusal.byAdmin ? "qnSetup_signinfailed_remedy_admin_replace_the_link_fmt"
                                : "qnSetup_signinfailed_remedy_replace_the_link_fmt",
                true};
      if (mount) return {fault, false, "qnSetup_signinfailed_remedy_unmount_fmt", true, true};
      if (refusal.remedy == plat::Remedy::moveAside)
        return {fault, false,
                refusal.byAdmin ? "qnSetup_signinfailed_remedy_admin_move_away"
                                : "qnSetup_signinfailed_remedy_move_away",
                false};
      return {fault, false, "qnSetup_signinfailed_remedy_see_reason", false};
    }
    case TrustFault::notWritable:
      if (refusal.noSearch)
        return {"qnSetup_signinfailed_fault_not_searchable_fmt", false,
                "qnSetup_signinfailed_remedy_searchable_for_you", false};
      return {"qnSetup_signinfailed_fault_not_writable_fmt", false,
              "qnSetup_signinfailed_remedy_writable_for_you", false};
    case TrustFault::readOnly:
      return {"qnSetup_signinfailed_fault_read_only_fmt", false,
              "qnSetup_signinfailed_remedy_mount_writable", false};
    case TrustFault::full:
      // Reached through the user's link from another file system: the link
      // may be replaced too.
      if (related)
        return {"qnSetup_signinfailed_fault_full_fmt", false,
                "qnSetup_signinfailed_remedy_full_link_fmt", true};
      return {"qnSetup_signinfailed_fault_full_fmt", false, "qnSetup_signinfailed_remedy_free_space",
              false};
    case TrustFault::link:
      return {"qnSetup_signinfailed_fault_link_fmt", false,
              "qnSetup_signinfailed_remedy_replace_link", false};
    case TrustFault::linkLoop:
      return {"qnSetup_signinfailed_fault_link_loop_fmt", false,
              "qnSetup_signinfailed_remedy_replace_link", false};
    case TrustFault::linkWay:
      return {"qnSetup_signinfailed_fault_link_way_fmt", false,
              "qnSetup_signinfailed_remedy_replace_link", false};
    case TrustFault::linkMissing:
      return {related ? "qnSetup_signinfailed_fault_link_missing_fmt" : nullptr, true,
              "qnSetup_signinfailed_remedy_link_missing", false};
    case TrustFault::noexec:
      // The user's link named, the folder it leads to as second.
      if (related)
        return {"qnSetup_signinfailed_fault_noexec_link_fmt", true,
                "qnSetup_signinfailed_remedy_replace_link", false};
      return {"qnSetup_signinfailed_fault_noexec_fmt", false,
              "qnSetup_signinfailed_remedy_allow_programs", false};
    case TrustFault::keptProgram:
      return {"qnSetup_signinfailed_fault_kept_program_fmt", false,
              "qnSetup_signinfailed_remedy_move_away", false};
    case TrustFault::occupied:
      return {"qnSetup_signinfailed_fault_occupied_fmt", false,
              "qnSetup_signinfailed_remedy_move_away", false};
    case TrustFault::toolFailed:
      return {related ? "qnSetup_signinfailed_fault_tool_failed_fmt" : nullptr, false,
              "qnSetup_signinfailed_remedy_tool_failed_fmt", true};
    case TrustFault::toolMissing:
      return {related ? "qnSetup_signinfailed_fault_tool_missing_fmt" : nullptr, false,
              "qnSetup_signinfailed_remedy_tool_missing_fmt", true};
    case TrustFault::toolUnstartable:
      return {related ? "qnSetup_signinfailed_fault_tool_unstartable_fmt" : nullptr, false,
              "qnSetup_signinfailed_remedy_tool_unstartable_fmt", true};
    case TrustFault::unreadablePath:   // told apart (signInAdvice)
    case TrustFault::other: break;
  }
  return {"qnSetup_signinfailed_fault_other_fmt", false, "qnSetup_signinfailed_remedy_see_reason",
          false};
}

// Where path lies against home: below it, home itself, or neither (above
// it, elsewhere, or no home known), by their texts (plat::pathAtOrBelow).
enum class Relation { below, home, outside };

Relation relationTo(const char* path, const char* home) {
  if (!path || !home || !*home) return Relation::outside;
  const plat::String p = plat::pathNormalise(path), h = plat::pathNormalise(home);
  if (!plat::pathAtOrBelow(p.c_str(), h.c_str())) return Relation::outside;
  return strcmp(p.c_str(), h.c_str()) == 0 ? Relation::home : Relation::below;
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
  if (first.refusal.fault == TrustFault::keptProgram && refused->places.size() > 1 &&
      !last.path.get() && relationTo(last.refusal.path.get(), home) != Relation::outside) {
    named.refusal = &last.refusal;
    named.path = last.refusal.path.get();
  }
  TrustFault fault = named.refusal->fault;
  // (The user's link onto a noexec file system: its remedy is a folder of
  // their own already. A full file system: running from a folder of the
  // user's own still takes room for the desktop's entries below HOME, which
  // may be on the full one; room is the remedy.)
  bool ownLink = fault == TrustFault::noexec && given(named.refusal->related);
  named.elsewhere = fault != TrustFault::keptProgram && fault != TrustFault::occupied &&
                    fault != TrustFault::full && !ownLink &&
                    relationTo(named.path, home) == Relation::below;
  return named;
}

plat::DString seeTheReason() {
  return loc::translateFormat("qnSetup_signinfailed_then_fmt",
                              loc::translate("qnSetup_signinfailed_remedy_see_reason"));
}

// HOME's path, which launchers do not read: nothing to change; the way to
// finish without signing in, through the page's own button.
plat::DString unreadable(const char* path) {
  loc::FormatArg retry(loc::translate("qnSetup_error_retrybtn"));
  loc::FormatArg noSignIn(loc::translate("qnSetup_signinchoose_nosignin_btn"), &retry);
  loc::FormatArg home(path, &noSignIn);
  plat::DString out;
  loc::format(out, loc::translate("qnSetup_signinfailed_unreadable_path_fmt", nullptr, 0, true),
              &home);
  return out;
}

} // namespace

plat::DString signInAdvice(const plat::Exception& error) {
  Named named = namedEntry(error);
  if (!named.refusal || !named.path || !*named.path) return seeTheReason();
  const plat::TrustRefusal& refusal = *named.refusal;
  plat::String path = quotedName(named.path, kAdvicePathBytes);
  if (refusal.fault == TrustFault::unreadablePath) return unreadable(path.get());
  Words words = wordsFor(refusal);
  if (!words.fault) return seeTheReason();
  // A link's target, the user's link, a mount point, a group's or a
  // package's name: another's text as well.
  plat::String second = quotedName(refusal.related.get(), kAdvicePathBytes);
  plat::DString out =
    loc::translateFormat(words.fault, path.get(), words.second ? second.get() : nullptr);
  out.append(" ");
  if (words.whole && words.onMount)
    out.append(
      loc::translateFormat(words.remedy, quotedName(refusal.mount.get(), kAdvicePathBytes).get())
        .get());
  else if (words.whole)
    out.append(loc::translateFormat(words.remedy, second.get()).get());
  else
    out.append(loc::translateFormat(named.elsewhere ? "qnSetup_signinfailed_elsewhere_fmt"
                                                    : "qnSetup_signinfailed_then_fmt",
                                    loc::translate(words.remedy))
                 .get());
  return out;
}

plat::String signInDetail(const plat::Exception& error) {
  Named named = namedEntry(error);
  const char* reason = named.refusal ? named.refusal->text.get() : nullptr;
  // A message is cut after a word at its size: a long path may take the
  // whole reason with it.
  if (reason && *reason && !strstr(error.message, reason)) return plat::escapeForDisplay(reason);
  return plat::escapeForDisplay(error.message);
}

} // namespace qnSetup
