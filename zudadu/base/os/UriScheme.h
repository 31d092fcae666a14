#pragma once
// Desktop entry and URI-scheme registration: makes this program the
// desktop's handler of a URI scheme through a per-user desktop entry
// (<HOME>/.local/share/applications/<scheme>.desktop) whose command runs
// the program with "-uri" and the URI, and the freedesktop tools
// "/usr/bin/xdg-mime" and "/usr/bin/update-desktop-database".

#include "zudadu/base/os/ProcessMonitor.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"

#include <memory>

namespace os {

// "<HOME>/.local/share/applications" (one slash after HOME); throws
// plat::Exception "HOME dir not found" when HOME is unset or not a
// directory.
plat::String getApplicationsDir();

// Removes the entry (a missing one is fine) and starts the database
// update without waiting for it; never fails. A name with a "/" is
// ignored.
void unregisterUriScheme(const char* fileName);
// Unregisters the entry of scheme that an earlier registration left
// behind, for a caller that knows no holder of the scheme lives any more
// (the entry's command may name a program that is gone, whose path someone
// else may since have taken). Only this user's own entry is removed: one
// of another owner (a HOME shared with another account) is left. True when
// an entry was removed; never fails.
bool removeStaleUriScheme(const char* scheme);

namespace detail {
// The programs registration runs; tests point them elsewhere.
struct DesktopTools {
  const char* xdgMime = "/usr/bin/xdg-mime";
  const char* updateDesktopDatabase = "/usr/bin/update-desktop-database";
  const char* exePath = nullptr;  // null: this program's executable
};
} // namespace detail

// The registration holder. Construction writes the desktop entry
// ("<scheme>.desktop") and starts "xdg-mime default" for
// "x-scheme-handler/<scheme>"; once it has ended with 0,
// "update-desktop-database" runs on the applications directory. Neither
// tool is waited for: their exits come back from the loop, and the result
// goes to the callback. Construction throws plat::Exception "Invalid URL
// scheme" for a scheme that is not a URI scheme name (a letter, then
// letters, digits, "+", "-" or "."), "HOME dir not found", and the
// failures of writing the entry or of starting the first tool. Needs the
// thread's descriptor manager.
class UriSchemeHandler : private ProcessMonitor::Callback {
public:
  class Callback {
  public:
    virtual ~Callback() = default;
    // Called once, from the loop. error null: the scheme is registered.
    // Otherwise plat::Exception "Registering URL scheme handler failed"
    // (a tool's non-zero exit, whose code is logged) or the failure of
    // starting the second tool; error lives until the call returns. The
    // handler may be deleted inside the call.
    virtual void uriSchemeRegistered(UriSchemeHandler* handler,
                                     const plat::Exception* error) = 0;
  };

  UriSchemeHandler(const char* scheme, bool unregisterOnDestruction, Callback* callback,
                   const detail::DesktopTools& tools = detail::DesktopTools());
  // Unregisters when asked, also after a failure or while a tool still
  // runs: that tool is killed first, so that it cannot put the entry back
  // into the desktop's database. Returns at once.
  ~UriSchemeHandler() override;
  UriSchemeHandler(const UriSchemeHandler&) = delete;
  UriSchemeHandler& operator=(const UriSchemeHandler&) = delete;

  const char* getFileName() const { return fileName.c_str(); }
  // Both tools have ended with 0.
  bool isRegistered() const { return registered; }
  // A tool runs.
  bool isPending() const { return tool != nullptr; }

private:
  void processExited(ProcessMonitor* monitor, int code) override;

  bool unregisterOnDestruction;
  Callback* callback;
  plat::String xdgMime;
  plat::String updateDesktopDatabase;
  plat::String fileName;
  plat::String dir;
  std::unique_ptr<ProcessMonitor> tool;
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
void unregisterUriScheme(const char* fileName, const DesktopTools& tools);
bool removeStaleUriScheme(const char* scheme, const DesktopTools& tools);
} // namespace detail

} // namespace os
