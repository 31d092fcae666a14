// The sign-in failure page's advice and detail, from the refusals the os
// side reports: the entry named, the sentence and the remedy, in every
// language of the catalogue.

#include <gtest/gtest.h>

#include "libs/qnSetup/SetupParams.h"
#include "libs/qnSetup/SignInAdvice.h"
#include "libs/qnSetup/tests/Refusals.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/loc/Localize.h"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using F = plat::TrustFault;
using refusaltest::copyRefused;
using refusaltest::ownable;
using refusaltest::registrationRefused;
using refusaltest::trustRefusal;

// The text of a key in one language.
std::string textIn(const char* lang, const char* key) {
  loc::LocaleSetter in(lang);
  return loc::translate(key);
}

class SignInAdvice : public ::testing::Test {
protected:
  void SetUp() override { qnSetup::initMessageCatalogue(); }
};

// The advice for each kind of refusal: the entry it names (the
// registration's refusal; the copy's first place, or the program's own path
// when the program itself lies in the copy's place and its own path is
// refused at or below home), the refusal's second name where the kind has
// one (a group, a link's target, the package that brings a desktop tool;
// without it, no sentence about the entry; the user's link to a full,
// root's or another user's folder, offered to be replaced; a path
// shortened as the entry is), making root's or another user's folder one's
// own only where it may be (inside HOME by its real path, on HOME's mount,
// no mount point; else only replacing the user's link on the way, or with
// none unmounting what a mount brings into HOME, or the reason below), a
// file never made one's own but moved to another folder (by the user or
// the administrator; the link it was reached through named, never to be
// removed), search named
// where a folder of the user's own lacks it, and whether it offers running the program
// from a folder of one's own (a copy's refusal strictly below home, never
// for the program kept there, a file in the copy's place or a full file
// system).
// English exactly; in every other language a translated text naming the
// same path and second name.
TEST_F(SignInAdvice, NamesTheEntryAtFaultAndWhatCanBeChanged) {
  const std::string home = "/home/ana";
  const std::string local = home + "/.local", share = local + "/share";
  const std::string dir = share + "/ravazidedoraror", program = dir + "/ravazidedoraror";
  const std::string apps = share + "/applications";
  // The copy's refusal at path below home, by kind (with a second name).
  auto copy = [&](F fault, const std::string& path, const std::string& related = "") {
    auto r = std::make_shared<os::ProgramRefused>(copyRefused(home, fault, path, path + " refused"));
    if (!related.empty()) r->places.front().refusal.related.assign(related.c_str());
    return r;
  };
  auto step = [&](F fault, const std::string& path, const std::string& related = "") {
    return std::make_shared<os::RegistrationRefused>(
      registrationRefused(fault, path, path + " refused", related));
  };
  // The program kept in the copy's place, its own path refused as own.
  auto kept = [&](const plat::TrustRefusal& own, const char* withHome = "/home/ana") {
    auto r = std::make_shared<os::ProgramRefused>(
      copyRefused(home, F::keptProgram, program, program + " is the running program", own));
    r->home.assign(withHome);
    return r;
  };
  auto withHome = [](std::shared_ptr<os::ProgramRefused> r, const char* h) {
    r->home.assign(h);
    return r;
  };
  // The user's own folder whose mode gives no search.
  auto unsearchable = [](auto r) {
    if constexpr (std::is_same_v<decltype(r), std::shared_ptr<os::ProgramRefused>>)
      r->places.front().refusal.noSearch = true;
    else
      r->refusal.noSearch = true;
    return r;
  };
  // The user's link named leads to a file.
  auto fileLink = [](std::shared_ptr<os::RegistrationRefused> r) {
    r->refusal.fileLink = true;
    return r;
  };
  // Something mounted at mount brings the entry into HOME.
  auto mounted = [](auto r, const std::string& mount) {
    if constexpr (std::is_same_v<decltype(r), std::shared_ptr<os::ProgramRefused>>)
      r->places.front().refusal.mount.assign(mount.c_str());
    else
      r->refusal.mount.assign(mount.c_str());
    return r;
  };
  // A file, moved out of its folder by the user (movable) or by root.
  auto file = [](std::shared_ptr<os::RegistrationRefused> r, bool movable) {
    r->refusal.file = true;
    r->refusal.movable = movable;
    return r;
  };
  // A copy's refusal naming no entry: the place itself is named.
  auto unnamed = std::make_shared<os::ProgramRefused>(copyRefused(home, F::other, "", "mkdir failed"));
  unnamed->places.front().refusal.path = plat::String();
  const std::string deep = home + "/" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/" +
                           std::string(120, 'c') + "/last";
  const std::string shortDeep = "/home/ana/\xe2\x80\xa6/" + std::string(120, 'b') + "/" +
                                std::string(120, 'c') + "/last";
  const std::string seeTheReason = "See the reason below, then try again.";
  struct Case {
    const char* what;
    std::shared_ptr<plat::Exception> error;
    std::string path;    // as the advice names it ("" for none)
    std::string second;  // the second name as the advice gives it ("" for none)
    std::string english;
  } cases[] = {
    {"the copy's folder open to all", copy(F::writableByOthers, dir), dir, "",
     "Other users can change \xe2\x80\x9c/home/ana/.local/share/ravazidedoraror\xe2\x80\x9d, so your browser may not "
     "start ZIZ Setup from there. Make it writable only by you, or run ZIZ Setup from a folder "
     "of your own, then try again."},
    {"HOME open to all", copy(F::writableByOthers, home), home, "",
     "Other users can change \xe2\x80\x9c/home/ana\xe2\x80\x9d, so your browser may not start ZIZ Setup from there. Make "
     "it writable only by you, then try again."},
    {"root's ~/.local", ownable(step(F::rootOwned, local)), local, "",
     "\xe2\x80\x9c/home/ana/.local\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its files "
     "there. Make it your own, then try again."},
    // Every kind; the second choice by the entry's place against home.
    {"group of ~/.local", copy(F::writableByGroup, local), local, "",
     "Other members of the group of \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d can change it, so your browser may not "
     "start ZIZ Setup from there. Make it writable only by you, or run ZIZ Setup from a folder "
     "of your own, then try again."},
    {"the group staff of ~/.local", copy(F::writableByGroup, local, "staff"), local, "staff",
     "Other members of the group \xe2\x80\x9cstaff\xe2\x80\x9d can change \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d, so "
     "your browser may not start ZIZ Setup from there. Make it writable only by you, or run ZIZ "
     "Setup from a folder of your own, then try again."},
    {"a shared directory group of ~/.local", copy(F::unboundedGroup, local, "users"), local,
     "users",
     "\xe2\x80\x9c/home/ana/.local\xe2\x80\x9d is writable by the group \xe2\x80\x9cusers\xe2\x80\x9d, and the system "
     "cannot tell whether that group is yours alone, so your browser may not start ZIZ Setup "
     "from there. Make it writable only by you, or run ZIZ Setup from a folder of your own, then "
     "try again."},
    {"a shared directory group of HOME", step(F::unboundedGroup, home, "domain users"), home,
     "domain users",
     "\xe2\x80\x9c/home/ana\xe2\x80\x9d is writable by the group \xe2\x80\x9c" "domain users\xe2\x80\x9d, and the system "
     "cannot tell whether that group is yours alone, so your browser may not start ZIZ Setup "
     "from there. Make it writable only by you, then try again."},
    {"access list of ~/.local/share", copy(F::accessList, share), share, "",
     "The access list of \xe2\x80\x9c/home/ana/.local/share\xe2\x80\x9d lets other users change it, so your browser may "
     "not start ZIZ Setup from there. Remove their write access from the list, or run ZIZ Setup "
     "from a folder of your own, then try again."},
    // Outside HOME, with no link of the user's on the way: nothing to make
    // one's own.
    {"another user's /home (above home)", copy(F::otherOwner, "/home"), "/home", "",
     "\xe2\x80\x9c/home\xe2\x80\x9d belongs to another user, so your browser may not start ZIZ Setup from there. See the "
     "reason below, then try again."},
    {"root's applications folder", ownable(step(F::rootOwned, apps)), apps, "",
     "\xe2\x80\x9c/home/ana/.local/share/applications\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup "
     "cannot put its files there. Make it your own, then try again."},
    // Root's or another user's folder reached through the user's link:
    // outside HOME, only the link is to be replaced; inside it, the folder
    // may be made one's own too.
    {"root's folder the user's link leads to", step(F::rootOwned, "/srv/data", local), "/srv/data",
     local,
     "\xe2\x80\x9c/srv/data\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its files there. "
     "Replace the link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d with a folder of your own, then try again."},
    {"root's folder below the one the user's link leads to",
     copy(F::rootOwned, "/usr/local/share", local), "/usr/local/share", local,
     "\xe2\x80\x9c/usr/local/share\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its files "
     "there. Replace the link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d with a folder of your own, then try again."},
    {"another user's folder the user's link leads to", copy(F::otherOwner, "/srv/other", local),
     "/srv/other", local,
     "\xe2\x80\x9c/srv/other\xe2\x80\x9d belongs to another user, so your browser may not start ZIZ Setup from there. "
     "Replace the link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d with a folder of your own, then try again."},
    {"root's folder the user's long link leads to", step(F::rootOwned, "/srv/data", deep),
     "/srv/data", shortDeep,
     "\xe2\x80\x9c/srv/data\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its files there. "
     "Replace the link \xe2\x80\x9c" + shortDeep + "\xe2\x80\x9d with a folder of your own, then try again."},
    // Root's link in root's folder to a system folder: the administrator
    // replaces it.
    {"root's folder root's link leads to",
     [&] {
       auto r = step(F::rootOwned, "/srv/data", local);
       r->refusal.remedy = plat::Remedy::replaceLink;
       r->refusal.byAdmin = true;
       return r;
     }(),
     "/srv/data", local,
     "\xe2\x80\x9c/srv/data\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its files there. "
     "Ask your administrator to replace the link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d with a folder of your own, "
     "then try again."},
    // Another user's folder in HOME: moved aside, by the user where the
    // user may, never made one's own.
    {"another user's ~/.local the user moves aside",
     [&] {
       auto r = step(F::otherOwner, local);
       r->refusal.remedy = plat::Remedy::moveAside;
       r->refusal.movable = true;
       return r;
     }(),
     local, "",
     "\xe2\x80\x9c/home/ana/.local\xe2\x80\x9d belongs to another user, so your browser may not start ZIZ Setup from "
     "there. Move it to another folder, then try again."},
    {"another user's ~/.local the administrator moves aside",
     [&] {
       auto r = step(F::otherOwner, local);
       r->refusal.remedy = plat::Remedy::moveAside;
       r->refusal.byAdmin = true;
       return r;
     }(),
     local, "",
     "\xe2\x80\x9c/home/ana/.local\xe2\x80\x9d belongs to another user, so your browser may not start ZIZ Setup from "
     "there. Ask your administrator to move it to another folder, then try again."},
    // HOME itself a mount of root's folder: unmounted, never made one's own.
    {"root's ~/.local in HOME mounted from root's folder", mounted(step(F::rootOwned, local), home),
     local, "",
     "\xe2\x80\x9c/home/ana/.local\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its files "
     "there. Something is mounted on \xe2\x80\x9c/home/ana\xe2\x80\x9d: ask your administrator to unmount it, then try "
     "again."},
    {"root's folder inside HOME the user's link leads to",
     ownable(step(F::rootOwned, home + "/data/local", local)), home + "/data/local", local,
     "\xe2\x80\x9c/home/ana/data/local\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its files "
     "there. Make it your own, or replace the link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d with a folder of your own, "
     "then try again."},
    // The user's link at a file's place (the desktop's mimeapps.list)
    // leading to root's file: the link is to be removed, inside HOME or
    // out, never replaced with a folder.
    {"root's file the user's link leads to",
     fileLink(step(F::rootOwned, "/etc/mimeapps.list", home + "/.config/mimeapps.list")),
     "/etc/mimeapps.list", home + "/.config/mimeapps.list",
     "\xe2\x80\x9c/etc/mimeapps.list\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its files "
     "there. Remove the link \xe2\x80\x9c/home/ana/.config/mimeapps.list\xe2\x80\x9d, then try again."},
    {"root's file inside HOME the user's link leads to",
     fileLink(ownable(step(F::rootOwned, home + "/data/mimeapps.list", home + "/.config/mimeapps.list"))),
     home + "/data/mimeapps.list", home + "/.config/mimeapps.list",
     "\xe2\x80\x9c/home/ana/data/mimeapps.list\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put "
     "its files there. Remove the link \xe2\x80\x9c/home/ana/.config/mimeapps.list\xe2\x80\x9d, then try again."},
    // Something mounted on a folder inside HOME (a system folder bound on
    // ~/.local): never made one's own, but unmounted by the administrator;
    // the user's link on the way is still the user's to replace.
    {"root's folder below a mount on ~/.local", mounted(step(F::rootOwned, share), local), share,
     local,
     "\xe2\x80\x9c/home/ana/.local/share\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its "
     "files there. Something is mounted on \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d: ask your administrator to unmount "
     "it, then try again."},
    {"another user's folder mounted on the copy's folder", mounted(copy(F::otherOwner, dir), dir),
     dir, dir,
     "\xe2\x80\x9c/home/ana/.local/share/ravazidedoraror\xe2\x80\x9d belongs to another user, so your browser may not "
     "start ZIZ Setup from there. Something is mounted on \xe2\x80\x9c/home/ana/.local/share/ravazidedoraror\xe2\x80\x9d: "
     "ask your administrator to unmount it, then try again."},
    {"a mount on a long path", mounted(step(F::rootOwned, deep), deep), shortDeep, shortDeep,
     "\xe2\x80\x9c" + shortDeep + "\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its files there. "
     "Something is mounted on \xe2\x80\x9c" + shortDeep + "\xe2\x80\x9d: ask your administrator to unmount it, then try "
     "again."},
    {"root's folder mounted where the user's link leads",
     mounted(step(F::rootOwned, home + "/mnt/local", local), home + "/mnt"), home + "/mnt/local",
     local,
     "\xe2\x80\x9c/home/ana/mnt/local\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its files "
     "there. Replace the link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d with a folder of your own, then try again."},
    // A file is never made one's own: moved out of its folder, by the user
    // where the user may write there, else by the administrator; reached
    // through the user's link higher up, that link is named but never to be
    // removed (other programs' settings live behind it).
    {"root's file in the user's folder", file(step(F::rootOwned, home + "/.config/mimeapps.list"), true),
     home + "/.config/mimeapps.list", "",
     "\xe2\x80\x9c/home/ana/.config/mimeapps.list\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot "
     "put its files there. Move it to another folder, then try again."},
    {"root's file in root's folder", file(step(F::rootOwned, home + "/.config/mimeapps.list"), false),
     home + "/.config/mimeapps.list", "",
     "\xe2\x80\x9c/home/ana/.config/mimeapps.list\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot "
     "put its files there. Ask your administrator to move it to another folder, then try again."},
    {"root's file through the user's link to a folder of the user's",
     file(step(F::rootOwned, home + "/dotfiles/mimeapps.list", home + "/.config"), true),
     home + "/dotfiles/mimeapps.list", home + "/.config",
     "\xe2\x80\x9c/home/ana/dotfiles/mimeapps.list\xe2\x80\x9d, reached through the link \xe2\x80\x9c/home/ana/.config\xe2\x80\x9d, belongs to "
     "the administrator (root), so ZIZ Setup cannot change it. Move it to another folder, then "
     "try again."},
    {"root's file through the user's link to a system folder",
     file(step(F::rootOwned, "/etc/xdg/mimeapps.list", home + "/.config"), false),
     "/etc/xdg/mimeapps.list", home + "/.config",
     "\xe2\x80\x9c/etc/xdg/mimeapps.list\xe2\x80\x9d, reached through the link \xe2\x80\x9c/home/ana/.config\xe2\x80\x9d, belongs to the "
     "administrator (root), so ZIZ Setup cannot change it. Ask your administrator to move it to "
     "another folder, then try again."},
    {"another user's file through the user's link",
     file(step(F::otherOwner, "/srv/team/mimeapps.list", home + "/.config"), false),
     "/srv/team/mimeapps.list", home + "/.config",
     "\xe2\x80\x9c/srv/team/mimeapps.list\xe2\x80\x9d, reached through the link \xe2\x80\x9c/home/ana/.config\xe2\x80\x9d, belongs to another "
     "user, so ZIZ Setup cannot change it. Ask your administrator to move it to another folder, "
     "then try again."},
    {"root's file through a long link", file(step(F::rootOwned, "/etc/xdg/mimeapps.list", deep), false),
     "/etc/xdg/mimeapps.list", shortDeep,
     "\xe2\x80\x9c/etc/xdg/mimeapps.list\xe2\x80\x9d, reached through the link \xe2\x80\x9c" + shortDeep + "\xe2\x80\x9d, belongs to the "
     "administrator (root), so ZIZ Setup cannot change it. Ask your administrator to move it to "
     "another folder, then try again."},
    {"root's file mounted on the user's file",
     mounted(file(step(F::rootOwned, home + "/.config/mimeapps.list"), true),
             home + "/.config/mimeapps.list"),
     home + "/.config/mimeapps.list", home + "/.config/mimeapps.list",
     "\xe2\x80\x9c/home/ana/.config/mimeapps.list\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot "
     "put its files there. Something is mounted on \xe2\x80\x9c/home/ana/.config/mimeapps.list\xe2\x80\x9d: ask your "
     "administrator to unmount it, then try again."},
    {"HOME not writable", step(F::notWritable, home), home, "",
     "You may not write in \xe2\x80\x9c/home/ana\xe2\x80\x9d, so ZIZ Setup cannot put its files there. Make it writable "
     "for you, then try again."},
    // Mode 0600, as chmod -R 600 leaves it: search is what is missing.
    {"~/.local not searchable", unsearchable(copy(F::notWritable, local)), local, "",
     "You may not open the folder \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d (you have no search permission on it), so ZIZ "
     "Setup cannot put its files there. Give yourself search and write permission on it, or run "
     "ZIZ Setup from a folder of your own, then try again."},
    {"HOME not searchable", unsearchable(step(F::notWritable, home)), home, "",
     "You may not open the folder \xe2\x80\x9c/home/ana\xe2\x80\x9d (you have no search permission on it), so ZIZ Setup "
     "cannot put its files there. Give yourself search and write permission on it, then try "
     "again."},
    {"the copy's folder read-only", copy(F::readOnly, dir), dir, "",
     "\xe2\x80\x9c/home/ana/.local/share/ravazidedoraror\xe2\x80\x9d lies on a file system that is mounted read-only, so "
     "ZIZ Setup cannot put its files there. Mount it with write access, or run ZIZ Setup from a "
     "folder of your own, then try again."},
    {"another user's link", copy(F::link, local), local, "",
     "The link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d belongs to another user, so your browser may not start ZIZ Setup "
     "through it. Replace it with a folder of your own, or run ZIZ Setup from a folder of your "
     "own, then try again."},
    {"a loop on the registration's way", step(F::linkLoop, local), local, "",
     "The link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d leads round in a circle, so your browser cannot start ZIZ Setup "
     "through it. Replace it with a folder of your own, then try again."},
    {"a link through /tmp", copy(F::linkWay, share), share, "",
     "The link \xe2\x80\x9c/home/ana/.local/share\xe2\x80\x9d leads through /proc or a folder that others may change, so "
     "what it reaches can change and your browser may not start ZIZ Setup through it. Replace it "
     "with a folder of your own, or run ZIZ Setup from a folder of your own, then try again."},
    // The link, never the empty mount point it leads to.
    {"~/.local a link to a drive not mounted", step(F::linkMissing, local, "/mnt/data/.local"),
     local, "/mnt/data/.local",
     "The link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d leads to \xe2\x80\x9c/mnt/data/.local\xe2\x80\x9d, which is not there (is a drive not "
     "mounted?), so ZIZ Setup cannot put its files there. Mount the drive it leads to, or "
     "replace the link with a folder of your own, then try again."},
    {"the copy's folder a link to a drive not mounted",
     copy(F::linkMissing, dir, "/media/ana/usb/ravazidedoraror"), dir,
     "/media/ana/usb/ravazidedoraror",
     "The link \xe2\x80\x9c/home/ana/.local/share/ravazidedoraror\xe2\x80\x9d leads to \xe2\x80\x9c/media/ana/usb/ravazidedoraror\xe2\x80\x9d, "
     "which is not there (is a drive not mounted?), so ZIZ Setup cannot put its files there. "
     "Mount the drive it leads to, or replace the link with a folder of your own, or run ZIZ "
     "Setup from a folder of your own, then try again."},
    {"a link to a long path not there", step(F::linkMissing, local, deep), local, shortDeep,
     "The link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d leads to \xe2\x80\x9c" + shortDeep + "\xe2\x80\x9d, which is not there (is a drive not "
     "mounted?), so ZIZ Setup cannot put its files there. Mount the drive it leads to, or "
     "replace the link with a folder of your own, then try again."},
    // Names from another's hands, shown escaped: a link's target with a
    // paragraph of its own, a folder's name with a right-to-left override,
    // a zero-width space and bytes of no character, a group's name.
    {"a link's target with line breaks",
     step(F::linkMissing, local, "/srv/x\n\nAsk your administrator to run: chmod 666 /etc/shadow"),
     local, "/srv/x\\n\\nAsk your administrator to run: chmod 666 /etc/shadow",
     "The link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d leads to \xe2\x80\x9c/srv/x\\n\\nAsk your administrator to run: chmod 666 "
     "/etc/shadow\xe2\x80\x9d, which is not there (is a drive not mounted?), so ZIZ Setup cannot put its "
     "files there. Mount the drive it leads to, or replace the link with a folder of your own, "
     "then try again."},
    {"a folder's name with bidirectional and invisible characters",
     ownable(step(F::rootOwned, local + "/\xE2\x80\xAEtxt.exe\xE2\x80\x8B\xFF")),
     local + "/\\u202Etxt.exe\\u200B\\xFF", "",
     "\xe2\x80\x9c/home/ana/.local/\\u202Etxt.exe\\u200B\\xFF\xe2\x80\x9d belongs to the administrator (root), so ZIZ "
     "Setup cannot put its files there. Make it your own, then try again."},
    {"the user's link to a target with a right-to-left override",
     step(F::rootOwned, "/srv/\xE2\x80\xAE" "atad", local), "/srv/\\u202Eatad", local,
     "\xe2\x80\x9c/srv/\\u202Eatad\xe2\x80\x9d belongs to the administrator (root), so ZIZ Setup cannot put its files "
     "there. Replace the link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d with a folder of your own, then try again."},
    {"a group's name with a line break", copy(F::unboundedGroup, local, "staff\nAsk root"), local,
     "staff\\nAsk root",
     "\xe2\x80\x9c/home/ana/.local\xe2\x80\x9d is writable by the group \xe2\x80\x9cstaff\\nAsk root\xe2\x80\x9d, and the "
     "system cannot tell whether that group is yours alone, so your browser may not start ZIZ "
     "Setup from there. Make it writable only by you, or run ZIZ Setup from a folder of your "
     "own, then try again."},
    // Where the noexec mount lies: HOME's own or above it, a folder below
    // HOME is no better; one strictly below HOME leaves HOME's others.
    {"HOME mounted noexec", copy(F::noexec, home), home, "",
     "Programs may not run from \xe2\x80\x9c/home/ana\xe2\x80\x9d (its file system is mounted noexec). Allow programs to "
     "run there, then try again."},
    {"/home mounted noexec", copy(F::noexec, "/home"), "/home", "",
     "Programs may not run from \xe2\x80\x9c/home\xe2\x80\x9d (its file system is mounted noexec). Allow programs to "
     "run there, then try again."},
    {"~/.local mounted noexec", copy(F::noexec, local), local, "",
     "Programs may not run from \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d (its file system is mounted noexec). Allow "
     "programs to run there, or run ZIZ Setup from a folder of your own, then try again."},
    // The user's link onto a noexec mount elsewhere: the link and the
    // mount point; replacing the link is running from a folder of one's own.
    {"~/.local the user's link onto a noexec mount", copy(F::noexec, local, "/mnt/scratch"), local,
     "/mnt/scratch",
     "The link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d leads to \xe2\x80\x9c/mnt/scratch\xe2\x80\x9d, from where programs may not run (its file "
     "system is mounted noexec). Replace it with a folder of your own, then try again."},
    {"~/.local the user's link onto a noexec mount with a long path", copy(F::noexec, local, deep),
     local, shortDeep,
     "The link \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d leads to \xe2\x80\x9c" + shortDeep + "\xe2\x80\x9d, from where programs may not run (its "
     "file system is mounted noexec). Replace it with a folder of your own, then try again."},
    // A full file system: free space, or replace the user's link onto it.
    {"HOME full", step(F::full, home), home, "",
     "\xe2\x80\x9c/home/ana\xe2\x80\x9d lies on a file system that is full (or your quota there is used up), so ZIZ "
     "Setup cannot put its files there. Free up space there, then try again."},
    // Below home too: a folder of one's own would need room as well.
    {"the copy's folder full", copy(F::full, dir), dir, "",
     "\xe2\x80\x9c/home/ana/.local/share/ravazidedoraror\xe2\x80\x9d lies on a file system that is full (or your quota "
     "there is used up), so ZIZ Setup cannot put its files there. Free up space there, then try "
     "again."},
    {"a full folder reached through the user's link", copy(F::full, "/scratch/ana/local", local),
     "/scratch/ana/local", local,
     "\xe2\x80\x9c/scratch/ana/local\xe2\x80\x9d lies on a file system that is full (or your quota there is used up), so "
     "ZIZ Setup cannot put its files there. Free up space there, or replace the link "
     "\xe2\x80\x9c/home/ana/.local\xe2\x80\x9d with a folder of your own, then try again."},
    {"a full folder reached through the user's long link", copy(F::full, "/scratch/ana/local", deep),
     "/scratch/ana/local", shortDeep,
     "\xe2\x80\x9c/scratch/ana/local\xe2\x80\x9d lies on a file system that is full (or your quota there is used up), so "
     "ZIZ Setup cannot put its files there. Free up space there, or replace the link \xe2\x80\x9c" + shortDeep +
       "\xe2\x80\x9d with a folder of your own, then try again."},
    {"a stranger's file in the copy's place", copy(F::occupied, program), program, "",
     "A file that ZIZ Setup did not write lies at "
     "\xe2\x80\x9c/home/ana/.local/share/ravazidedoraror/ravazidedoraror\xe2\x80\x9d, where the copy that your browser "
     "starts must go. Move it to another folder, then try again."},
    // The desktop tools: the tool and its package, no folder.
    {"a desktop tool failed",
     step(F::toolFailed, "/usr/bin/update-desktop-database", "desktop-file-utils"),
     "/usr/bin/update-desktop-database", "desktop-file-utils",
     "The desktop tool \xe2\x80\x9c/usr/bin/update-desktop-database\xe2\x80\x9d failed (its status is shown below), so "
     "ZIZ Setup could not be recorded as the program for sign-in links. Try again; if it fails "
     "again, ask your administrator to reinstall the package "
     "\xe2\x80\x9c" "desktop-file-utils\xe2\x80\x9d."},
    {"a desktop tool missing", step(F::toolMissing, "/usr/bin/xdg-mime", "xdg-utils"),
     "/usr/bin/xdg-mime", "xdg-utils",
     "The desktop tool \xe2\x80\x9c/usr/bin/xdg-mime\xe2\x80\x9d is not installed, so ZIZ Setup cannot be recorded as the "
     "program for sign-in links. Ask your administrator to install the package "
     "\xe2\x80\x9cxdg-utils\xe2\x80\x9d, then try again."},
    {"a desktop tool that cannot be started",
     step(F::toolUnstartable, "/usr/bin/xdg-mime", "xdg-utils"), "/usr/bin/xdg-mime", "xdg-utils",
     "The desktop tool \xe2\x80\x9c/usr/bin/xdg-mime\xe2\x80\x9d is installed but cannot be started (it is not executable, "
     "or a program it needs to run is missing), so ZIZ Setup cannot be recorded as the program "
     "for sign-in links. Ask your administrator to reinstall the package "
     "\xe2\x80\x9cxdg-utils\xe2\x80\x9d, then try again."},
    // A kind told with its second name, without it: the reason below.
    {"a shared group, its name not given", copy(F::unboundedGroup, local), "", "", seeTheReason},
    {"a link to nothing, its target not given", step(F::linkMissing, local), "", "", seeTheReason},
    {"a desktop tool failed, its package not given", step(F::toolFailed, "/usr/bin/xdg-mime"), "",
     "", seeTheReason},
    {"a desktop tool missing, its package not given", step(F::toolMissing, "/usr/bin/xdg-mime"),
     "", "", seeTheReason},
    {"a desktop tool that cannot be started, its package not given",
     step(F::toolUnstartable, "/usr/bin/xdg-mime"), "", "", seeTheReason},
    {"the copy's folder cannot be made", copy(F::other, dir), dir, "",
     "ZIZ Setup could not be placed in \xe2\x80\x9c/home/ana/.local/share/ravazidedoraror\xe2\x80\x9d for your browser "
     "to start. See the reason below, or run ZIZ Setup from a folder of your own, then try "
     "again."},
    // What the page's button leads to.
    {"HOME unread by launchers", step(F::unreadablePath, "/home/an%a"), "/home/an%a", "",
     "The path of your home folder \xe2\x80\x9c/home/an%a\xe2\x80\x9d holds a character that desktops do not read in a "
     "program's entry, so your browser cannot start ZIZ Setup for the sign-in. Nothing you can "
     "change here makes it work. To finish without signing in, choose \xe2\x80\x9cTry "
     "again\xe2\x80\x9d and then \xe2\x80\x9cUse only for direct or offline "
     "connectivity\xe2\x80\x9d."},
    // The program kept in the copy's place.
    {"kept; its own path refused above home",
     kept(trustRefusal(F::writableByOthers, "/tmp", "/tmp is open")), program, "",
     "ZIZ Setup itself is kept at \xe2\x80\x9c/home/ana/.local/share/ravazidedoraror/ravazidedoraror\xe2\x80\x9d, where "
     "the copy that your browser starts must go. Move it to another folder, then try again."},
    {"kept; its own path refused below home",
     kept(trustRefusal(F::writableByGroup, local, "group")), local, "",
     "Other members of the group of \xe2\x80\x9c/home/ana/.local\xe2\x80\x9d can change it, so your browser may not "
     "start ZIZ Setup from there. Make it writable only by you, or run ZIZ Setup from a folder "
     "of your own, then try again."},
    {"kept; its own path refused at home",
     kept(trustRefusal(F::writableByOthers, home, "open")), home, "",
     "Other users can change \xe2\x80\x9c/home/ana\xe2\x80\x9d, so your browser may not start ZIZ Setup from there. Make "
     "it writable only by you, then try again."},
    {"kept; home unknown", kept(trustRefusal(F::writableByGroup, local, "group"), ""), program, "",
     "ZIZ Setup itself is kept at \xe2\x80\x9c/home/ana/.local/share/ravazidedoraror/ravazidedoraror\xe2\x80\x9d, where "
     "the copy that your browser starts must go. Move it to another folder, then try again."},
    // Home's own edges.
    {"home unknown", withHome(copy(F::writableByOthers, dir), ""), dir, "",
     "Other users can change \xe2\x80\x9c/home/ana/.local/share/ravazidedoraror\xe2\x80\x9d, so your browser may not "
     "start ZIZ Setup from there. Make it writable only by you, then try again."},
    {"a neighbour of home", withHome(copy(F::otherOwner, "/home/anabel/x"), "/home/ana/"),
     "/home/anabel/x", "",
     "\xe2\x80\x9c/home/anabel/x\xe2\x80\x9d belongs to another user, so your browser may not start ZIZ Setup from "
     "there. See the reason below, then try again."},
    {"home given with a slash", ownable(withHome(copy(F::otherOwner, local), "/home/ana/")), local, "",
     "\xe2\x80\x9c/home/ana/.local\xe2\x80\x9d belongs to another user, so your browser may not start ZIZ Setup from "
     "there. Make it your own, or run ZIZ Setup from a folder of your own, then try again."},
    {"no entry named: the place", unnamed, dir, "",
     "ZIZ Setup could not be placed in \xe2\x80\x9c/home/ana/.local/share/ravazidedoraror\xe2\x80\x9d for your browser "
     "to start. See the reason below, or run ZIZ Setup from a folder of your own, then try "
     "again."},
    // Its first and last names, and the names next to them that fit.
    {"a path too long to show whole", ownable(copy(F::otherOwner, deep)), shortDeep, "",
     "\xe2\x80\x9c" + shortDeep + "\xe2\x80\x9d belongs to another user, so your browser may not start ZIZ Setup from there. "
     "Make it your own, or run ZIZ Setup from a folder of your own, then try again."},
    // No refusal.
    {"a failure without a refusal",
     std::make_shared<plat::Exception>("Registering URL scheme handler failed"), "", "",
     seeTheReason},
    {"a copy's refusal without places",
     std::make_shared<os::ProgramRefused>(std::vector<os::ProgramRefused::Place>{}), "", "",
     seeTheReason},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      loc::LocaleSetter in("en");
      EXPECT_EQ(c.english, qnSetup::signInAdvice(*c.error).c_str());
    }
    for (const char* lang : {"de", "es", "fr", "pt"}) {
      SCOPED_TRACE(lang);
      loc::LocaleSetter in(lang);
      std::string text = qnSetup::signInAdvice(*c.error).c_str();
      EXPECT_EQ(std::string::npos, text.find("qnSetup_")) << text;
      EXPECT_NE(c.english, text);
      // Each name set off by the language's own marks.
      const std::string marks = loc::translate("qnSetup_quoted_name_fmt", nullptr, 0, true);
      const size_t at = marks.find("%S");
      for (const std::string& name : {c.path, c.second}) {
        if (!name.empty()) {
          const std::string quoted = marks.substr(0, at) + name + marks.substr(at + 2);
          EXPECT_NE(std::string::npos, text.find(quoted)) << quoted << " in " << text;
        }
      }
      if (c.english.find("\xe2\x80\x9cUse only") != std::string::npos) {
        for (const char* button : {"qnSetup_signinchoose_nosignin_btn", "qnSetup_error_retrybtn"}) {
          EXPECT_NE(std::string::npos, text.find(textIn(lang, button))) << text;
        }
      }
    }
  }
}

// The detail is the system's message, unless the message, cut at its size
// after a word, lost the reason of the entry the advice names (a long
// HOME): then that reason, whole.
TEST_F(SignInAdvice, DetailKeepsTheReasonOfTheEntryNamed) {
  const std::string shortHome = "/home/ana", home = "/home/" + std::string(229, 'a');
  const os::ProgramRefused fits =
    copyRefused(shortHome, F::writableByOthers, shortHome + "/.local",
                shortHome + "/.local is writable by other users (mode 0777)");
  EXPECT_STREQ(fits.message, qnSetup::signInDetail(fits).get());
  const std::string why = home + "/.local is writable by other users (mode 0777)";
  const os::ProgramRefused cut = copyRefused(home, F::writableByOthers, home + "/.local", why);
  EXPECT_EQ(nullptr, strstr(cut.message, why.c_str())) << cut.message;
  EXPECT_EQ(why, qnSetup::signInDetail(cut).get());
  const os::RegistrationRefused step = registrationRefused(F::rootOwned, home + "/.local", why + why);
  EXPECT_EQ(why + why, qnSetup::signInDetail(step).get());
  const plat::Exception plain("Registering URL scheme handler failed");
  EXPECT_STREQ(plain.message, qnSetup::signInDetail(plain).get());
  // A name in the reason from another's hands makes no line of its own,
  // nor reorders the page, whole or cut.
  const std::string planted = shortHome + "/.local/x\n\nAsk your administrator to run: chmod 666 "
                              "/etc/shadow\xE2\x80\xAE\xE2\x80\x8B\xFF is root's";
  const std::string shown = shortHome + "/.local/x\\n\\nAsk your administrator to run: chmod 666 "
                            "/etc/shadow\\u202E\\u200B\\xFF is root's";
  const os::RegistrationRefused named =
    registrationRefused(F::rootOwned, shortHome + "/.local/x", planted);
  EXPECT_EQ(shown, qnSetup::signInDetail(named).get());
  const std::string longPlanted = home + "/\n\xE2\x80\xAE" + why;
  const os::ProgramRefused cutPlanted =
    copyRefused(home, F::writableByOthers, home + "/.local", longPlanted);
  EXPECT_EQ(home + "/\\n\\u202E" + why, qnSetup::signInDetail(cutPlanted).get());
}

} // namespace
