#pragma once
// Desktop entry and URI-scheme registration: makes this program the
// desktop's handler of a URI scheme through a per-user desktop entry
// (<HOME>/.local/share/applications/<scheme>.desktop) whose command runs
// the program with "-uri" and the URI, and the freedesktop tools
// "/usr/bin/xdg-mime" and "/usr/bin/update-desktop-database".

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

namespace os {

// "<HOME>/.local/share/applications" (one slash after HOME); throws
// plat::Exception "HOME dir not found" when HOME is unset or not a
// directory.
plat::String getApplicationsDir();

// Writes the desktop entry and makes it the default for
// "x-scheme-handler/<scheme>"; returns the entry's file name
// ("<scheme>.desktop"), kept by the caller for unregistering. A scheme
// that is not a URI scheme name (a letter, then letters, digits, "+", "-"
// or ".") throws plat::Exception "Invalid URL scheme"; a tool's non-zero
// exit throws plat::Exception "Registering URL scheme handler failed".
plat::String registerUriScheme(const char* scheme);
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

// The registration holder: registers on construction (throws as
// registerUriScheme), unregisters on destruction when asked.
class UriSchemeHandler {
public:
  UriSchemeHandler(const char* scheme, bool unregisterOnDestruction);
  ~UriSchemeHandler();
  UriSchemeHandler(const UriSchemeHandler&) = delete;
  UriSchemeHandler& operator=(const UriSchemeHandler&) = delete;

  const char* getFileName() const { return fileName.c_str(); }

private:
  bool unregisterOnDestruction;
  plat::String fileName;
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
// The programs registration runs; tests point them elsewhere.
struct DesktopTools {
  const char* xdgMime = "/usr/bin/xdg-mime";
  const char* updateDesktopDatabase = "/usr/bin/update-desktop-database";
  const char* exePath = nullptr;  // null: this program's executable
};
plat::String registerUriScheme(const char* scheme, const DesktopTools& tools);
void unregisterUriScheme(const char* fileName, const DesktopTools& tools);
bool removeStaleUriScheme(const char* scheme, const DesktopTools& tools);
} // namespace detail

} // namespace os
