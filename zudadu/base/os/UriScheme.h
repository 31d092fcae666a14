#pragma once
// Desktop entry and URI-scheme registration: makes this program the
// desktop's handler of a URI scheme through a per-user desktop entry
// (<HOME>/.local/share/applications/<scheme>.desktop) whose command runs
// the program with "-uri" and the URI, and the freedesktop tools
// "/usr/bin/xdg-mime" and "/usr/bin/update-desktop-database".

#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/os/ProcessMonitor.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/String.h"

#include <memory>
#include <vector>

namespace os {

class WrittenCopy;

// "<HOME>/.local/share/applications" (one slash after HOME); throws
// plat::Exception "HOME dir not found" when HOME is unset or not a
// directory.
plat::String getApplicationsDir();

// Removes the entry (a missing one is fine) and the user's program copy
// (see UriSchemeHandler; never the running program itself) through io::DiskWorker, then starts the database
// update without waiting for it; never fails. A name with a "/" is
// ignored. Once the files are removed, the log says "unregistered <the
// entry's path>".
void unregisterUriScheme(const char* fileName);
// Unregisters the entry of scheme that an earlier registration left
// behind, for a caller that knows no holder of the scheme lives any more
// (the entry's command may name a program that is gone, whose path someone
// else may since have taken). Only this user's own entry is removed: one
// of another owner (a HOME shared with another account) is left. True when
// an entry was removed; a program copy left without its entry goes too.
// The removals run on io::DiskWorker. Never fails.
bool removeStaleUriScheme(const char* scheme);
// For a process ending abnormally (from a SIGABRT handler, say): removes
// the entry of the last registration that is to be unregistered and has
// not been yet, and its program copy (if one was made), with its record,
// where this process knows the copy as it wrote it (os::WrittenCopy: the
// same file, its length and change time unchanged), looked at through the
// folder it was written in; anything else at its place stays. A copy this
// process cannot know so (on a file system that keeps whole seconds, say:
// see os::copyOwnProgram) stays with its record, as a copy does after a
// run killed outright; the program's next start takes it (its call of
// removeStaleUriScheme, finding no entry, removes the copy its record
// names, judged by its content), and a registration replaces it.
// Async-signal-safe.
void removeUriSchemeFilesForAbort();

// A step of the registration other than the copy refused, naming the place
// the user can change (see UriSchemeHandler): the applications folder
// (walked as the copy's folder is), the entry written there, a desktop
// tool's failure judged at what the tool writes, a desktop tool that is
// not there, or a HOME whose path launchers do not read. The message is
// the refusal's text, cut after a word when it is longer than a message
// may be.
class RegistrationRefused : public plat::Exception {
public:
  explicit RegistrationRefused(plat::TrustRefusal refused);
  plat::TrustRefusal refusal;
};

namespace detail {
// The programs registration runs, each with the package that brings it
// (named to the user when the tool fails or is missing); tests point the
// programs elsewhere.
struct DesktopTools {
  const char* xdgMime = "/usr/bin/xdg-mime";
  const char* xdgMimePackage = "xdg-utils";
  const char* updateDesktopDatabase = "/usr/bin/update-desktop-database";
  const char* updateDesktopDatabasePackage = "desktop-file-utils";
  const char* exePath = nullptr;  // named as it is; null: this program or its copy (see below)
  bool alwaysCopy = false;        // a copy even where the program's path would do
};
} // namespace detail

// The registration holder. Construction hands the steps to
// io::DiskWorker, in this order; the first that refuses ends the
// registration and its refusal goes to the callback:
// 1. The applications folder, opened by the walk of
//    plat::openTrustedFolder (missing folders made 0700). A refusal gives
//    RegistrationRefused with the walk's kind and reason at an entry that
//    exists: one the walk names no entry for (a folder that cannot be made
//    or opened) is judged at the first part of the folder's path that
//    exists (its file system read-only, root's, another user's, or the
//    user's own whose mode refuses entries; else other); a folder of
//    root's the walk finds not the user's own is rootOwned.
// 2. What the entry's command names: a program that no other user can
//    replace, also after this process has gone (os::programForOthers): the
//    program's own path where only root and the user can change it, else a
//    copy of the running program in the user's program folder
//    (os::getUserProgramDir, checked: see os::copyOwnProgram). Launchers
//    must read the path as the entry writes it: no "%" (the Exec line's
//    "%%" some do not read) and valid UTF-8 (a word that is not, GLib's
//    launcher takes for no Exec field). This is decided once, before any
//    copy is written: the program's own path that breaks the rule gives way
//    to the copy; a copy whose path would break it is never made, and
//    RegistrationRefused unreadablePath names HOME as the environment gives
//    it ("The home folder <HOME> holds a "%", which launchers do not read
//    in an entry", "... is not valid UTF-8, which ...", or "The home folder
//    <HOME> (<HOME, links resolved>) holds ..." when only the resolved path
//    does). No place to run the program from: os::ProgramRefused, its home
//    set to HOME with links resolved.
// 3. The desktop entry "<scheme>.desktop", written whole and flushed
//    through the folder's descriptor (a new file renamed into place), so
//    that it lands in the folder step 1 judged. A failure removes the copy
//    again and gives RegistrationRefused at the applications folder:
//    readOnly on a read-only file system, rootOwned / otherOwner /
//    notWritable for a folder the user may not write, else other; the text
//    "Writing <folder>/<scheme>.desktop: <the system's reason> (<errno>)".
// Then, from the loop, "xdg-mime default" runs for
// "x-scheme-handler/<scheme>", and once that has ended with 0,
// "update-desktop-database" on the applications directory. A tool that
// ends with another status is logged ("registering <file>: tool exit code
// N (<tool>)") and judged on the disk worker at what it writes: xdg-mime
// "mimeapps.list" in $XDG_CONFIG_HOME (else "<HOME>/.config"),
// update-desktop-database "mimeinfo.cache" in the applications folder. The
// file when it is there and the user may not write it, else its folder (or
// the first part of the folder's path that exists) when the user may not
// make entries there, by the kinds of step 3 (root's or another user's
// reached through a link of the user's named by its real path, with the
// last such link as related, or, for a file whose own place is the user's
// link, that link, to be removed (fileLink); see plat::TrustRefusal for
// mayBeMadeOwn, mount, noSearch, file and movable); else, nothing being
// at fault
// there, toolFailed at the tool (its path as given, related the package
// that brings it). The text: "Registering URL scheme handler failed: <the
// tool's file name> ended with status N". A tool that is not there (its
// start fails with ENOENT or ENOTDIR, and nothing is at its path, looked at
// on the disk worker) gives toolMissing at the tool, with its package, the
// text "Registering URL scheme handler failed: <the start's failure>"; one
// that is there but cannot be started (ENOENT or ENOTDIR for what runs it,
// its interpreter or loader; EACCES, ENOEXEC or ELIBBAD: not executable,
// not a program) gives toolUnstartable with the same path, package and
// text.
// A refusal of any of these (also a place of os::ProgramRefused) whose
// kind is readOnly names the mount point of the mount that holds the entry
// at fault (os::mountPointOf, on the disk worker), the folder that
// "mount -o remount,rw" takes; its text still names the entry.
// Nothing is waited for: the results come back from the loop and go to the
// callback. Construction throws plat::Exception "Invalid URL scheme" for a
// scheme that is not a URI scheme name (a letter, then letters, digits,
// "+", "-" or ".") and "HOME dir not found"; every other failure goes to
// the callback. Needs the thread's descriptor manager.
class UriSchemeHandler : private ProcessMonitor::Callback {
public:
  class Callback {
  public:
    virtual ~Callback() = default;
    // Called once, from the loop. error null: the scheme is registered.
    // Otherwise RegistrationRefused (the applications folder, a path
    // launchers do not read, writing the entry, a tool's non-zero exit, a
    // tool that is not there or cannot be started), os::ProgramRefused (no
    // place may run the program), or a plain plat::Exception for a tool
    // whose start fails for another reason (no process, no memory); error
    // lives until the call returns. The handler may be deleted inside the
    // call.
    virtual void uriSchemeRegistered(UriSchemeHandler* handler,
                                     const plat::Exception* error) = 0;
  };

  UriSchemeHandler(const char* scheme, bool unregisterOnDestruction, Callback* callback,
                   const detail::DesktopTools& tools = detail::DesktopTools());
  // Unregisters when asked (the entry and the program copy), also after a
  // failure, while the entry is still being written (the removal follows
  // the write) or while a tool still runs: that tool is killed first, so
  // that it cannot put the entry back into the desktop's database. Returns
  // at once.
  ~UriSchemeHandler() override;
  // At the end of the process, the loop over (also from a lost X
  // connection): every live holder unregisters as its destructor would,
  // the disk worker is given up to timeoutMs to finish, and the database
  // updates of the removals start. The holders stay to be destroyed.
  static void endAllForExit(int timeoutMs);
  UriSchemeHandler(const UriSchemeHandler&) = delete;
  UriSchemeHandler& operator=(const UriSchemeHandler&) = delete;

  const char* getFileName() const { return fileName.c_str(); }
  // Both tools have ended with 0.
  bool isRegistered() const { return registered; }
  // A step runs: the disk work, a tool, or the judgement of a tool's
  // failure.
  bool isPending() const { return tool != nullptr || writing != nullptr; }

private:
  void processExited(ProcessMonitor* monitor, int code) override;
  void entryWritten(const plat::Exception& error, WrittenCopy& copy);
  void end();
  // Starts a desktop tool's run; one that does not start goes to the
  // callback (a tool that is not there as toolMissing, one that cannot be
  // started as toolUnstartable, naming package): at once, and then nothing
  // of the holder may be touched, or, where whether the tool is there must
  // be looked at, from the disk worker's report.
  void startTool(const std::vector<plat::String>& args, const plat::String& package);

  bool unregisterOnDestruction;
  Callback* callback;
  plat::String xdgMime;
  plat::String xdgMimePackage;
  plat::String updateDesktopDatabase;
  plat::String updateDesktopDatabasePackage;
  plat::String fileName;
  plat::String dir;
  plat::String config;  // the folder of xdg-mime's "mimeapps.list"
  plat::String mime;
  std::unique_ptr<io::DiskWorker::Job> writing;
  std::unique_ptr<ProcessMonitor> tool;
  bool ended = false;
  bool updating = false;  // the second tool runs
  bool registered = false;
};

// An Exec-line word for path: unchanged when it holds no reserved
// character and no "%"; otherwise in double quotes with '"', '`', '$' and
// '\' escaped, "%" doubled, and the string escapes of a desktop file
// applied (so "\" is written "\\\\" inside quotes).
plat::DString desktopExecWord(const char* path);
// The desktop entry's contents (the name with the file's string escapes).
plat::DString desktopEntryText(const char* displayName, const char* exePath, const char* scheme);
// The scheme-name rule of URIs: a letter, then letters, digits, "+", "-"
// or ".".
bool isValidUriScheme(const char* scheme);

namespace detail {
// Whether the user may not write the entry at path, which exists (a
// folder: make and replace entries in it); false when the user may, or
// when path cannot be examined. Otherwise refusal gets plat::judgeRefusal's
// answer for writing there, its text kept. Reads the disk.
bool mayNotWrite(const char* path, bool folder, plat::TrustRefusal& refusal);
void unregisterUriScheme(const char* fileName, const DesktopTools& tools);
bool removeStaleUriScheme(const char* scheme, const DesktopTools& tools);
} // namespace detail

} // namespace os
