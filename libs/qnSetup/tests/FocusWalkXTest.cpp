// Keyboard focus can be seen on every page of the wizard: Tab walks every
// stop of the page, and each stop's screenshot differs from the one before
// at the control that took the focus (the control the automation server
// names), until the walk comes round to where it started: every
// selectable text is a stop and shows a frame round its text (or round
// its focused link). A stop that draws nothing (a container) fails here. English
// (whose stops are checked by name) and German (the longest texts) at the
// density "ppmm" 4 in this process, German at 8 in a child run (as
// PageFitXTest does); each page's first stop, and a stop that shows
// nothing, are photographed as focus-<page>-<n>-<lang>[-ppmm8]. The
// walk compares pixels read from the server (wizardx::grab) with one
// another, at every depth; the first stop's photo must hold the same
// pixels.
// Left out: the apply-token page (a text alone, nothing takes the focus)
// and the install page (its one button is the download page's).

#include <gtest/gtest.h>

#include "libs/qnSetup/Pkg.h"
#include "libs/qnSetup/tests/WizardXFixture.h"

#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/uilibs/mui/MuiCommsConn.h"
#include "zudadu/uilibs/wvw/WEditMenu.h"

#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using wizardx::NoNetwork;
using wizardx::PortalScope;
using wizardx::WizardX;
using wizardx::density;
using wizardx::rectText;
using wizardx::runAtDensity8;
using wizardx::shotSuffix;

// The pixels that differ between two screenshots of one window: their
// count inside a rectangle.
int changedIn(const xtest::Screenshot& a, const xtest::Screenshot& b, const fb::Rect& r) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (int y = std::max(0, r.y1); y < std::min(a.height, r.y2); y++)
    for (int x = std::max(0, r.x1); x < std::min(a.width, r.x2); x++) {
      xtest::Rgb p = a.at(x, y), q = b.at(x, y);
      n += p.r != q.r || p.g != q.g || p.b != q.b;
    }
  return n;
}

// Where two screenshots of one size first differ; (-1,-1) when nowhere.
fb::Point firstChanged(const xtest::Screenshot& a, const xtest::Screenshot& b) {
  if (a.width == b.width && a.height == b.height)
    for (int y = 0; y < a.height; y++)
      for (int x = 0; x < a.width; x++)
        if (!(a.at(x, y) == b.at(x, y))) return fb::Point(x, y);
  return fb::Point(-1, -1);
}

class FocusWalk {
public:
  FocusWalk(WizardX& w, std::string suffix) : w_(w), suffix_(std::move(suffix)) {}

  // What the automation server says has the focus in the wizard: the
  // element's path and kind ("choosePkg.back (button)"), "" when
  // nothing has it.
  std::string named() {
    plat::DString reply = mui::MuiCommsConn::execute(&mui::Mui::instance(), "focused SetupDlg");
    std::string r = reply.c_str();
    return r.size() >= 2 ? r.substr(0, r.size() - 2) : r;
  }

  // Tabs round the page shown now; returns the stops in order (each as the
  // server names it), the first being the page's default focus. On a page
  // whose texts scroll, the walk is round at the first stop's name (the
  // texts stay where the last stop scrolled them).
  std::vector<std::string> walk(const std::string& page, bool scrolls = false) {
    XSetInputFocus(txtest::dpy(), w_.window(), RevertToParent, CurrentTime);
    XSync(txtest::dpy(), False);
    EXPECT_TRUE(w_.runUntil([&] { return !named().empty(); }, 5000))
      << page << ": nothing has the focus";
    std::vector<std::string> stops{named()};
    xtest::Screenshot first = shot(page, 0), before = first;
    for (int n = 1; n <= 40; n++) {
      wizardx::tab(w_.dialog());
      std::string now = named();
      xtest::Screenshot after = shot(page, n);
      if (now == stops[0] &&
          (scrolls || changedIn(first, after, fb::Rect(0, 0, first.width, first.height)) == 0))
        return stops;  // round
      EXPECT_NE("", now) << page << ": Tab " << n << " left nothing focused";
      mui::MuElement* e = w_.dialog()->focusedElement();
      if (!e) return stops;
      EXPECT_EQ(now, std::string(e->path().c_str()) + " (" + e->typeName() + ")");
      fb::Rect r = wvw::Widget::grow(muxtest::windowRect(*w_.dialog(), e), 3);
      if (changedIn(before, after, r) == 0)
        ADD_FAILURE() << page << ": Tab " << n << " to " << now << " " << rectText(r)
                      << " changed nothing there; " << photo(page, n).path;
      stops.push_back(now);
      before = after;
    }
    ADD_FAILURE() << page << ": Tab never came round";
    return stops;
  }

private:
  // The page's pixels, read from the server; the first stop's also
  // photographed, and the photo shows the very pixels the walk judges.
  xtest::Screenshot shot(const std::string& page, int n) {
    muxtest::drawPending(w_.dialog());
    xtest::Screenshot read = wizardx::grab(w_.window());
    if (n == 0) {
      xtest::Screenshot shown = photo(page, n);
      fb::Rect all(0, 0, read.width, read.height);
      int differ = changedIn(read, shown, all);
      fb::Point p = firstChanged(read, shown);
      if (differ < 0) {
        ADD_FAILURE() << page << ": no photo " << shown.path;
      } else if (differ > 0) {
        xtest::Rgb a = read.at(p.x, p.y), b = shown.at(p.x, p.y);
        ADD_FAILURE() << page << ": " << differ << " pixels read from the server differ from "
                      << shown.path << ", the first at (" << p.x << "," << p.y << "): "
                      << int(a.r) << "," << int(a.g) << "," << int(a.b) << " against "
                      << int(b.r) << "," << int(b.g) << "," << int(b.b);
      }
    }
    return read;
  }
  xtest::Screenshot photo(const std::string& page, int n) {
    return w_.pageShot("focus-" + page + "-" + std::to_string(n) + suffix_);
  }

  WizardX& w_;
  std::string suffix_;
};

std::string joined(const std::vector<std::string>& stops) {
  std::string out;
  for (const std::string& s : stops) out += (out.empty() ? "" : " | ") + s;
  return out;
}

// Every page in one language; the English walk's stops are checked too.
void walkLanguage(const char* lang) {
  SCOPED_TRACE(std::string(lang) + " at ppmm " + std::to_string(density()));
  NoNetwork offline;
  PortalScope portal;
  WizardX w;
  ASSERT_TRUE(plat::Configuration::global()->set("Locale", lang, 30));
  qnSetup::SetupDlg& dlg = w.start();
  FocusWalk walk(w, shotSuffix(lang));
  bool en = std::string(lang) == "en";
  auto check = [&](const std::string& page, const std::string& expected, bool scrolls = false) {
    std::vector<std::string> stops = walk.walk(page, scrolls);
    if (en) {
      EXPECT_EQ(expected, joined(stops)) << page;
    }
  };

  check("initial", "initial.install (button) | initial.choosePkg (button) | "
                   "initial.langs (choice) | initial.eula (text) | "
                   "initial.eula (text)");
  dlg.showChoosePkg();
  check("choosePkg", "choosePkg.install (button) | choosePkg.text (text) | "
                     "choosePkg.vwr.chk (check) | choosePkg.vwr.text (text) | "
                     "choosePkg.svr.chk (check) | choosePkg.svr.text (text) | "
                     "choosePkg.back (button)");
  dlg.createPackages(true, true);
  check("download", "download.cancel (button) | download.text (text)");
  dlg.showError("Error writing /tmp/x.deb: No space left on device (28)", "output");
  check("error", "error.retry (button) | error.text1 (text) | error.text2 (text) | "
                 "error.detail (text) | error.cmdOutBtn (button) | error.support (text)");
  // The settings that a read-only mount kept from being saved: the same
  // page without the output and support, its advice naming the mount, and
  // under a HOME as wide as paths go (at density 4).
  for (const std::string& home : {std::string("/home/ana"), wizardx::widePath(4000)}) {
    bool wide = home.size() > 100;
    if (wide && density() != 4) continue;
    dlg.settingsNotSaved(
      qnSetup::SettingsNotSaved{home, "Error writing \"~/.ziz/config.d/quzviewer\": "
                                      "Read-only file system (30)"},
      true);
    ASSERT_EQ("error", w.pageId());
    check(wide ? "error-settings-scrolled" : "error-settings",
          "error.retry (button) | error.text1 (text) | error.text2 (text) | "
          "error.advice (text) | error.detail (text)",
          wide);
  }
  // The settings file itself, its read refused (root's), and the elevated
  // helper's copy without room: the same stops, the advice naming the file
  // or the mounts.
  dlg.settingsNotSaved(
    qnSetup::SettingsNotSaved{"/home/ana/.ziz/config.d/quzviewer",
                              "Error reading \"~/.ziz/config.d/quzviewer\": Permission denied (13)",
                              qnSetup::SettingsNotSaved::Kind::rootOwned, true, true},
    true);
  ASSERT_EQ("error", w.pageId());
  check("error-settings-file", "error.retry (button) | error.text1 (text) | error.text2 (text) | "
                               "error.advice (text) | error.detail (text)");
  // A link at the file's place: the same stops, the advice naming the link
  // and where it leads.
  dlg.settingsNotSaved(
    qnSetup::SettingsNotSaved{"/home/ana/.ziz/config.d/quzviewer",
                              "Error reading \"~/.ziz/config.d/quzviewer\": Permission denied (13)",
                              qnSetup::SettingsNotSaved::Kind::link, false, true, false,
                              "/etc/shadow"},
    true);
  ASSERT_EQ("error", w.pageId());
  check("error-settings-link", "error.retry (button) | error.text1 (text) | error.text2 (text) | "
                               "error.advice (text) | error.detail (text)");
  qnSetup::HelperNoRoom noRoom;
  noRoom.mounts = {"/tmp/.ziz-1000", "/home/ana/.local/share/ravazidedoraror"};
  noRoom.homeMount = noRoom.mounts[1];
  noRoom.copyBytes = 30 << 20;
  noRoom.reasons = {"Error writing \"/tmp/.ziz-1000/ravazidedoraror-helper\": No space left on "
                    "device (28)"};
  dlg.helperNoRoom(noRoom, plat::Exception("No private folder to run the program from"));
  ASSERT_EQ("error", w.pageId());
  check("error-helper-no-room", "error.retry (button) | error.text1 (text) | error.text2 (text) | "
                                "error.advice (text) | error.detail (text)");
  // A package file that could not be written: the same stops.
  qnSetup::DownloadNotSaved full{plat::TrustFault::full, "/tmp/.ziz-1000",
                                 "Error writing /tmp/.ziz-1000/installer/ZIZ-Viewer.deb: No space "
                                 "left on device (28)"};
  plat::Exception failed(full.reason.c_str());
  dlg.downloadsDone(failed, &full);
  ASSERT_EQ("error", w.pageId());
  check("error-download-full", "error.retry (button) | error.text1 (text) | error.text2 (text) | "
                               "error.advice (text) | error.detail (text)");
  dlg.signInEnded(false);
  check("signInChoose", "signInChoose.trial.btn (button) | signInChoose.signIn.tag (text) | "
                        "signInChoose.signIn.btn (button) | "
                        "signInChoose.noSignIn (button) | signInChoose.text (text) | "
                        "signInChoose.trial.tag (text)");
  dlg.startSignIn(false);
  check("signingIn", "signingIn.goback (button) | signingIn.text1 (text) | "
                     "signingIn.text2 (text)");
  os::ProgramRefused refused = wizardx::refusedShareOpenToAll();
  dlg.uriSchemeRegistered(nullptr, &refused);
  check("signInFailed", "signInFailed.retry (button) | signInFailed.text1 (text) | "
                        "signInFailed.installed (text) | signInFailed.advice (text) | "
                        "signInFailed.detail (text)");
  if (density() == 4) {
    // Texts longer than the window holds scroll, and Tab brings the
    // detail, below the area's bottom, into view (its stop changes
    // pixels there).
    os::RegistrationRefused unreadable = wizardx::registrationRefused(
      plat::TrustFault::unreadablePath, wizardx::widePath(4095), "The path of HOME holds a \"%\"");
    dlg.startSignIn(false);
    dlg.uriSchemeRegistered(nullptr, &unreadable);
    ASSERT_EQ("signInFailed", w.pageId());
    muxtest::drawPending(w.dialog());
    mui::MuElement* detail = w.find("signInFailed.detail");
    mui::MuElement* area = detail->parent()->parent();
    ASSERT_GT(muxtest::windowRect(*w.dialog(), detail).y2,
              muxtest::windowRect(*w.dialog(), area).y2)
      << "the texts fit: nothing scrolls";
    check("signInFailed-scrolled", "signInFailed.retry (button) | signInFailed.text1 (text) | "
                                   "signInFailed.installed (text) | signInFailed.advice (text) | "
                                   "signInFailed.detail (text)",
          true);
  }
  dlg.tokensApplied(plat::Exception());
  ASSERT_EQ("settings", w.pageId());
  // The unnamed stop is the system accounts' description, at its link.
  check("settings", "settings.launch (button) | settings.text1 (text) | "
                    "settings.text2 (text) | settings.zizAuth (check) | "
                    "settings.pwd.clear (edit) | settings.pwd.clearObsBtn (button) | "
                    "settings (text) | settings.analytics (check) | settings.updates (check)");
  dlg.installDone(nullptr, nullptr);
  check("simpleLaunch", "simpleLaunch.launch (button) | simpleLaunch.text (text)");
}

// The error page's command output, in its box: Tab reaches the scrolled
// text, which shows the focus frame round the part in view, and the copy
// key gives the text selected in it (all of it here: the edit menu's
// "select all"), its lines joined by line feeds. Photographed as
// focus-error-output-<n>.
TEST(FocusWalkX, ErrorOutputReachedByTabAndCopied) {
  NoNetwork offline;
  PortalScope portal;
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  std::string output;
  for (int i = 1; i <= 121; i++)
    output += "Unpacking ziz-viewer (" + std::to_string(i) + ") over (" + std::to_string(i) + ") ...\n";
  dlg.showError("Installation failed", output.c_str());
  bool inspected = false;
  w.answerer()->inspect = [&](mui::MuDialog* box) {
    inspected = true;
    Window win = muxtest::xid(box);
    XSetInputFocus(txtest::dpy(), win, RevertToParent, CurrentTime);
    XSync(txtest::dpy(), False);
    ASSERT_TRUE(w.runUntil([&] { return box->focusedElement() != nullptr; }, 5000));
    mui::MuElement* text = box->findElement("main.frame.info.output.text");
    mui::MuElement* scroll = box->findElement("main.frame.info.output");
    ASSERT_TRUE(text && scroll);
    muxtest::drawPending(box);
    xtest::Screenshot before = xtest::screenshot(win, "focus-error-output-0");
    std::string walk;
    for (int n = 1; n <= 6 && box->focusedElement() != text; n++) {
      wizardx::tab(box);
      mui::MuElement* e = box->focusedElement();
      walk += std::string(e ? e->path().c_str() : "-") + " ";
    }
    ASSERT_EQ(text, box->focusedElement()) << walk;
    xtest::Screenshot after = xtest::screenshot(win, "focus-error-output-1");
    // The frame round the part in view: what changed in the scrolled area
    // (the button that had the focus lies outside it) spans its view.
    fb::Rect area = muxtest::windowRect(*box, scroll);
    fb::Rect frame;
    for (int y = area.y1; y < area.y2; y++)
      for (int x = area.x1; x < area.x2; x++) {
        xtest::Rgb p = before.at(x, y), q = after.at(x, y);
        if (p.r == q.r && p.g == q.g && p.b == q.b) continue;
        frame = frame.isEmpty() ? fb::Rect(x, y, x + 1, y + 1)
                                : fb::Rect(std::min(frame.x1, x), std::min(frame.y1, y),
                                           std::max(frame.x2, x + 1), std::max(frame.y2, y + 1));
      }
    EXPECT_GE(frame.height(), area.height() * 9 / 10) << rectText(frame) << " " << after.path;
    EXPECT_GE(frame.width(), area.width() * 9 / 10) << rectText(frame) << " " << after.path;

    auto* widget = dynamic_cast<mui::MuTextWvw*>(text);
    ASSERT_TRUE(widget);
    widget->widget().editMenuCommand(wvw::WEditMenu::selectAllCommand);
    unsigned control = XKeysymToKeycode(xtest::client(), XK_Control_L);
    unsigned c = XKeysymToKeycode(xtest::client(), XK_c);
    xtest::fakeKey(control, true);
    xtest::fakeKey(c, true);
    xtest::fakeKey(c, false);
    xtest::fakeKey(control, false);
    auto* tx = dynamic_cast<mui::MuDialogTx*>(box);
    ASSERT_TRUE(tx);
    EXPECT_TRUE(w.runUntil([&] { return tx->selectionData() != nullptr; }, 5000));
    std::string copied = tx->selectionData() ? tx->selectionData() : "";
    EXPECT_EQ(output.substr(0, output.size() - 1), copied);
  };
  ASSERT_TRUE(w.press("error.cmdOutBtn"));
  EXPECT_TRUE(w.runUntil([&] { return inspected && w.boxes().size() == 1; }));
}

TEST(FocusWalkX, EveryStopShowsAtDensity4) {
  ASSERT_EQ(4, density());
  for (const char* lang : {"en", "de"}) walkLanguage(lang);
}

TEST(FocusWalkX, EveryStopShowsAtDensity8) {
  if (!getenv("ZZ_WIZARD_PPMM")) return runAtDensity8("FocusWalkX.EveryStopShowsAtDensity8");
  ASSERT_EQ(8, density());
  walkLanguage("de");
}

} // namespace
