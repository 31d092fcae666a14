/*
 * Opens a URL with a desktop program found in PATH. openUrl first turns down root and malformed
 * URLs, then walks the openers table in order, looks each program up with find and starts it
 * through LaunchProcess; the first start that succeeds ends the walk. canOpenUrl makes the same
 * look-up without starting anything, and a file-scope object registers openUrl with the markup
 * links.
 */
#include "zudadu/base/os/OpenUrl.h"

#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Markup.h"

#include <cstring>
#include <unistd.h>

namespace os {

static plat::LogSrc vlog("OpenUrl");

namespace {

struct Opener {
  const char* program;
  const char* fixedArg;  // null: none
};

// Table order is the order of preference. A fixedArg goes before the URL, so the third entry runs
// as "kfmclient exec URL".
const Opener openers[] = {
  {"xdg-open", nullptr},      {"gnome-open", nullptr},       {"kfmclient", "exec"},
  {"exo-open", nullptr},      {"google-chrome", nullptr},    {"chromium-browser", nullptr},
  {"firefox", nullptr},
};

bool runningAsRoot() { return getuid() == 0 || geteuid() == 0; }

plat::String find(const char* program) {
  try {
    return findInPath(program, true);
  } catch (plat::Exception& e) {
    // findInPath throws on a PATH element starting with "~"; the empty result makes both callers
    // treat the program as missing.
    char buf[320];
    vlog.info("looking for %s: %s", program, plat::formatException(buf, e));
    return plat::String("");
  }
}

struct Installer {
  Installer() { installUrlOpener(); }
} installer;

} // namespace

void installUrlOpener() { plat::LinkCbOpenUrl::setOpener(&openUrl); }

bool isOpenableUrl(const char* url) {
  if (!url) return false;
  const char* p = url;
  auto alpha = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha((unsigned char)*p)) return false;
  for (p++; *p && *p != ':'; p++) {
    unsigned char c = (unsigned char)*p;
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  if (*p != ':' || p[1] == 0) return false;
  for (const char* q = url; *q; q++) {
    unsigned char c = (unsigned char)*q;
    // Bytes from 0x80 up pass. The unsigned cast matters: where char is signed they would be
    // negative and be refused here.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool canOpenUrl() {
  if (runningAsRoot()) return false;
  for (const Opener& o : openers)
    if (find(o.program).length() > 0) return true;
  return false;
}

bool openUrl(const char* url) {
  if (runningAsRoot()) {
    vlog.info("not opening a browser as root");
    return false;
  }
  if (!isOpenableUrl(url)) {
    vlog.error("refusing to open \"%s\": not an absolute URL", url ? url : "");
    return false;
  }
  for (const Opener& o : openers) {
    plat::String path = find(o.program);
    if (path.length() == 0) continue;
    // A new object for each opener keeps the arguments of a failed start out of the next one.
    LaunchProcess lp;
    lp.cfg.args.push_back(std::move(path));
    if (o.fixedArg) lp.cfg.args.emplace_back(o.fixedArg);
    lp.cfg.args.emplace_back(url);
    lp.cfg.dl = 2;
    try {
      lp.start();
      return true;
    } catch (plat::Exception& e) {
      char buf[320];
      vlog.error("starting %s: %s", o.program, plat::formatException(buf, e));
    }
  }
  return false;
}

} // namespace os
