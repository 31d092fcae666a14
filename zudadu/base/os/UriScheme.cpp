#include "zudadu/base/os/UriScheme.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/rdr/FileStreams.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

static plat::LogSrc vlog("UriScheme");

plat::String getApplicationsDir() {
  const char* home = getenv("HOME");
  struct stat st;
  if (!home || !*home || stat(home, &st) != 0 || !S_ISDIR(st.st_mode))
    throw plat::Exception("HOME dir not found");
  size_t n = strlen(home);
  plat::DString dir;
  dir.append(home);
  if (home[n - 1] != '/') dir.append("/");
  dir.append(".local/share/applications");
  return plat::String(dir.c_str());
}

bool isValidUriScheme(const char* scheme) {
  if (!scheme) return false;
  unsigned char c = (unsigned char)scheme[0];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  for (const char* p = scheme + 1; *p; p++) {
    c = (unsigned char)*p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

namespace {

// The entry's file name in the applications directory.
plat::DString entryFileName(const char* scheme) {
  plat::DString name;
  name.format("%s.desktop", scheme);
  return name;
}

// The string escapes of the desktop-entry file format.
void appendDesktopEscaped(plat::DString& out, const char* text) {
  for (const char* p = text; *p; p++) {
    switch (*p) {
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\t': out.append("\\t"); break;
      case '\r': out.append("\\r"); break;
      default: out.append(p, 1);
    }
  }
}

} // namespace

plat::DString desktopExecWord(const char* path) {
  static const char reserved[] = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = false;
  bool percent = false;
  for (const char* p = path; *p; p++) {
    if (strchr(reserved, *p)) quote = true;
    if (*p == '%') percent = true;
  }
  plat::DString out;
  if (!quote && !percent) {
    out.append(path);
    return out;
  }
  // The Exec rules: quoting, escapes inside quotes, "%%" for a percent sign.
  plat::DString word;
  if (quote) word.append("\"");
  for (const char* p = path; *p; p++) {
    char c = *p;
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) word.append("\\");
    if (c == '%') word.append("%");
    word.append(&c, 1);
  }
  if (quote) word.append("\"");
  // Then the string escapes of the file format.
  appendDesktopEscaped(out, word.c_str());
  return out;
}

plat::DString desktopEntryText(const char* displayName, const char* exePath, const char* scheme) {
  plat::DString mime;
  mime.format("x-scheme-handler/%s", scheme);
  plat::DString exec = desktopExecWord(exePath);
  // Escaped, so a line break in the name cannot add a line of its own.
  plat::DString name;
  appendDesktopEscaped(name, displayName);
  plat::DString text;
  text.format("[Desktop Entry]\nType=Application\nName=%s\nExec=%s -uri %%u\nMimeType=%s;\n"
              "NoDisplay=true\n",
              name.c_str(), exec.c_str(), mime.c_str());
  return text;
}

namespace detail {

plat::String registerUriScheme(const char* scheme, const DesktopTools& tools) {
  if (!isValidUriScheme(scheme)) throw plat::Exception("Invalid URL scheme");
  plat::DString fileName = entryFileName(scheme);
  plat::String dir = getApplicationsDir();
  plat::mkDirRecursive(dir.c_str(), true);
  plat::DString mime;
  mime.format("x-scheme-handler/%s", scheme);

  plat::String exe =
    tools.exePath ? plat::String(tools.exePath) : findExecutable(nullptr, true, false);
  plat::DString text =
    desktopEntryText(AppInfo::getPlainDisplayName().c_str(), exe.c_str(), scheme);
  plat::DString path;
  path.format("%s/%s", dir.c_str(), fileName.c_str());
  {
    rdr::FileOutStream out(path.c_str());
    out.writeBytes(text.c_str(), text.length());
    out.flush();
  }

  int code = LaunchProcess::runAndWait({plat::String(tools.xdgMime), plat::String("default"),
                                        plat::String(fileName.c_str()),
                                        plat::String(mime.c_str())});
  if (code == 0)
    code = LaunchProcess::runAndWait(
      {plat::String(tools.updateDesktopDatabase), plat::String(dir.c_str())});
  if (code != 0) {
    vlog.error("registering %s: tool exit code %d", fileName.c_str(), code);
    throw plat::Exception("Registering URL scheme handler failed");
  }
  return plat::String(fileName.c_str());
}

void unregisterUriScheme(const char* fileName, const DesktopTools& tools) {
  if (!fileName || !*fileName || strchr(fileName, '/') || strcmp(fileName, "..") == 0 ||
      strcmp(fileName, ".") == 0)
    return;
  try {
    plat::String dir = getApplicationsDir();
    plat::DString path;
    path.format("%s/%s", dir.c_str(), fileName);
    plat::fileRemoveNoThrow(path.c_str());
    // Its exit code does not matter: started, and not waited for.
    LaunchProcess lp;
    lp.cfg.args = {plat::String(tools.updateDesktopDatabase), plat::String(dir.c_str())};
    lp.cfg.dl = 2;
    lp.start();
  } catch (plat::Exception& e) {
    char buf[320];
    vlog.info("unregistering %s: %s", fileName, plat::formatException(buf, e));
  }
}

bool removeStaleUriScheme(const char* scheme, const DesktopTools& tools) {
  if (!isValidUriScheme(scheme)) return false;
  plat::DString fileName = entryFileName(scheme);
  struct stat st;
  try {
    plat::DString path;
    path.format("%s/%s", getApplicationsDir().c_str(), fileName.c_str());
    if (lstat(path.c_str(), &st) != 0) return false;
  } catch (plat::Exception&) {
    return false;  // no HOME: no entry either
  }
  if (st.st_uid != geteuid()) {
    vlog.info("leaving %s of uid %u", fileName.c_str(), (unsigned)st.st_uid);
    return false;
  }
  vlog.info("removing %s left by an earlier run", fileName.c_str());
  unregisterUriScheme(fileName.c_str(), tools);
  return true;
}

} // namespace detail

plat::String registerUriScheme(const char* scheme) {
  return detail::registerUriScheme(scheme, detail::DesktopTools());
}

void unregisterUriScheme(const char* fileName) {
  detail::unregisterUriScheme(fileName, detail::DesktopTools());
}

bool removeStaleUriScheme(const char* scheme) {
  return detail::removeStaleUriScheme(scheme, detail::DesktopTools());
}

UriSchemeHandler::UriSchemeHandler(const char* scheme, bool unregister)
  : unregisterOnDestruction(unregister), fileName(registerUriScheme(scheme)) {}

UriSchemeHandler::~UriSchemeHandler() {
  if (unregisterOnDestruction) unregisterUriScheme(fileName.c_str());
}

} // namespace os
