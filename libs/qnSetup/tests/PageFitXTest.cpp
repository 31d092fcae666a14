// Every page of the wizard fits its window, in every language of the
// catalogue and at the densities "ppmm" 4 and 8: every shown element lies
// inside the dialog's client area, the settings page's check boxes are
// drawn where the user can see them, in one column and as large as the
// component page's, and headings and button captions are drawn no smaller
// than the body text; and, at every focus stop whose focus is drawn round
// a text (a text, a check's caption, a link button), no pixel of the text
// lies on the frame. Density 4 runs in this process; 8 in
// a child run of this test program with the density set before the toolkit
// is made (ZZ_WIZARD_PPMM, see WizardXFixture.h), on the same X server.

#include <gtest/gtest.h>

#include "libs/qnSetup/tests/WizardXFixture.h"

#include "libs/qnSetup/ChoosePkgPage.h"
#include "libs/qnSetup/Pkg.h"
#include "libs/qnSetup/SettingsPage.h"
#include "libs/qnSetup/SigningInPage.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SignInAdvice.h"
#include "libs/qnSetup/SignInFailedPage.h"
#include "libs/hosted/VendorConfig.h"
#include "zudadu/libs/muimisc/ClearTextPassword.h"
#include "zudadu/base/loc/Format.h"
#include "zudadu/base/zududi/Font.h"
#include "zudadu/base/zududi/tests/FontTestUtil.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuInfoFrame.h"
#include "zudadu/uilibs/mui/MuCheck.h"
#include "zudadu/uilibs/mui/MuCheckWvw.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuEdit.h"
#include "zudadu/uilibs/mui/MuLayoutCheckObserver.h"
#include "zudadu/uilibs/mui/MuScroll.h"
#include "zudadu/uilibs/mui/MuStaticWvw.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/base/io/FdIo.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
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

const char* const kLanguages[] = {"en", "de", "es", "fr", "pt"};

std::string pathOf(mui::MuElement* e, mui::MuElement* top) {
  std::string out;
  for (mui::MuElement* i = e; i && i != top; i = i->parent())
    out = std::string(i->name() ? i->name() : "-") + (out.empty() ? "" : ".") + out;
  return out;
}

// The dialog window's client area as the X server has it.
fb::Rect clientArea(WizardX& w) {
  XWindowAttributes a;
  EXPECT_TRUE(XGetWindowAttributes(xtest::client(), w.window(), &a));
  return fb::Rect(0, 0, a.width, a.height);
}

// Every shown element of the page shown now that is not inside the
// client area and inside each of its containers (which clip it), as
// "<path> <rect>".
std::vector<std::string> outside(WizardX& w) {
  muxtest::drawPending(w.dialog());
  std::vector<std::string> out;
  struct Item {
    mui::MuElement* e;
    fb::Rect clip;
  };
  std::vector<Item> todo{{w.dlg()->currentPage()->root(), clientArea(w)}};
  while (!todo.empty()) {
    Item it = todo.back();
    todo.pop_back();
    if (!it.e->isShown()) continue;
    fb::Rect r = muxtest::windowRect(*w.dialog(), it.e);
    if (r.isEmpty()) continue;
    const fb::Rect& c = it.clip;
    if (!(r.x1 >= c.x1 && r.y1 >= c.y1 && r.x2 <= c.x2 && r.y2 <= c.y2))
      out.push_back(pathOf(it.e, w.dialog()) + " " + rectText(r) + " outside " + rectText(c));
    // What a scroll area holds may be taller than the area (it scrolls),
    // never wider.
    fb::Rect clip = r;
    if (dynamic_cast<mui::MuScroll*>(it.e)) clip = fb::Rect(r.x1, INT_MIN / 2, r.x2, INT_MAX / 2);
    if (auto* container = dynamic_cast<mui::MuContainer*>(it.e))
      for (int i = 0; i < container->childCount(); i++)
        if (mui::MuElement* child = container->childAt(i)) todo.push_back({child, clip});
  }
  return out;
}

// The check box of a check, in window coordinates.
fb::Rect boxOf(WizardX& w, mui::MuCheck* check) {
  auto* c = dynamic_cast<mui::MuCheckWvw*>(check);
  EXPECT_NE(nullptr, c);
  if (!c) return fb::Rect();
  fb::Rect whole = muxtest::windowRect(*w.dialog(), check);
  fb::Rect box = c->widget().childRect(&c->widget().checkBox());
  return fb::Rect(whole.x1 + box.x1, whole.y1 + box.y1, whole.x1 + box.x2, whole.y1 + box.y2);
}

// The settings page's check boxes are inside the window and drawn: their
// rectangle holds more than one colour (frame and mark on the page's
// background).
void expectBoxesShown(WizardX& w, const xtest::Screenshot& shot, qnSetup::SettingsPage* page) {
  for (mui::MuCheck* check : {page->analytics(), page->updates()}) {
    SCOPED_TRACE(check->name());
    fb::Rect r = boxOf(w, check);
    ASSERT_FALSE(r.isEmpty()) << rectText(r);
    ASSERT_TRUE(r.x1 >= 0 && r.y1 >= 0 && r.x2 <= shot.width && r.y2 <= shot.height)
      << rectText(r) << " in " << shot.width << "x" << shot.height << " " << shot.path;
    std::set<std::string> colours;
    for (int y = r.y1; y < r.y2; y++)
      for (int x = r.x1; x < r.x2; x++) {
        xtest::Rgb c = shot.at(x, y);
        colours.insert(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
      }
    EXPECT_GE(colours.size(), 2u) << rectText(r) << " " << shot.path;
  }
}

// The check box and the caption of a check, in window coordinates.
fb::Rect captionOf(WizardX& w, mui::MuCheck* check) {
  auto* c = dynamic_cast<mui::MuCheckWvw*>(check);
  if (!c) return fb::Rect();
  fb::Rect whole = muxtest::windowRect(*w.dialog(), check);
  fb::Rect r = c->widget().childRect(&c->widget().label());
  return fb::Rect(whole.x1 + r.x1, whole.y1 + r.y1, whole.x1 + r.x2, whole.y1 + r.y2);
}

// The size of a check's box as drawn (its images' size).
fb::Size markOf(mui::MuCheck* check) {
  auto* c = dynamic_cast<mui::MuCheckWvw*>(check);
  EXPECT_NE(nullptr, c);
  return c ? c->widget().checkBox().preferredSize() : fb::Size();
}

// The settings page's boxes stand in one column, each as large as the
// component page's (whose images follow the density); the indented rows
// (the pass phrase, the description) start where the captions do.
void expectBoxesInColumn(WizardX& w, qnSetup::SettingsPage* page, fb::Size componentBox,
                         const std::string& shot) {
  mui::MuCheck* checks[] = {page->zizAuth(), page->sysAuth(), page->analytics(), page->updates()};
  fb::Rect first = boxOf(w, checks[0]);
  for (mui::MuCheck* check : checks) {
    SCOPED_TRACE(check->name());
    fb::Rect box = boxOf(w, check);
    EXPECT_EQ(first.x1, box.x1) << rectText(box) << " " << shot;
    EXPECT_EQ(componentBox, markOf(check)) << shot;
    EXPECT_LE(box.x1 + componentBox.width, captionOf(w, check).x1)
      << "the caption after its box " << shot;
  }
  EXPECT_EQ(captionOf(w, page->zizAuth()).x1,
            muxtest::windowRect(*w.dialog(), page->password()->row()).x1)
    << shot;
  EXPECT_EQ(captionOf(w, page->sysAuth()).x1,
            muxtest::windowRect(*w.dialog(), page->sysAuthText()).x1)
    << shot;
}

// The element named name in the tree under top (depth first), or null.
mui::MuElement* findNamed(mui::MuElement* top, const char* name) {
  if (top->name() && std::string(top->name()) == name) return top;
  if (auto* c = dynamic_cast<mui::MuContainer*>(top))
    for (int i = 0; i < c->childCount(); i++)
      if (mui::MuElement* child = c->childAt(i))
        if (mui::MuElement* found = findNamed(child, name)) return found;
  return nullptr;
}

// The capital height of the text an element draws: the tallest among the
// runs of a text, or a button's caption.
int capHeightOf(mui::MuElement* e) {
  const std::vector<wvw::WRichText::Run>* runs = nullptr;
  if (auto* t = dynamic_cast<mui::MuTextWvw*>(e)) runs = &t->widget().runs();
  if (auto* t = dynamic_cast<mui::MuStaticWvw*>(e)) runs = &t->widget().runs();
  if (auto* b = dynamic_cast<mui::MuButtonWvw*>(e))
    return zududi::test::capHeight(*b->labelWidget().colours().font);
  int tallest = 0;
  if (runs)
    for (const auto& run : *runs)
      tallest = std::max(tallest, zududi::test::capHeight(*run.colours.font));
  return tallest;
}

// On the page shown now, the headings and the buttons' captions (bold)
// are drawn no smaller than the body text.
void expectBoldNoSmaller(WizardX& w, mui::MuElement* body, std::vector<mui::MuElement*> bold) {
  ASSERT_NE(nullptr, body);
  int bodyCap = capHeightOf(body);
  ASSERT_GT(bodyCap, 0) << body->name();
  for (mui::MuElement* e : bold) {
    ASSERT_NE(nullptr, e);
    EXPECT_GE(capHeightOf(e), bodyCap) << e->name() << " against " << body->name() << " on "
                                       << w.pageId();
  }
}

// A package's file as if it had been downloaded.
struct DownloadedAs : qnSetup::Pkg {
  static void set(qnSetup::Pkg* pkg, const char* path) {
    pkg->*(&DownloadedAs::filePath) = plat::String(path);
  }
};

// The other end of the wizard's helper connection: nobody answers.
struct SilentHelper {
  SilentHelper() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)); }
  ~SilentHelper() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
    qnSetup::testseam::setToolLookup(nullptr);
  }
  // Connects the wizard; its package tool is dpkg.
  void connect(qnSetup::SetupDlg& dlg) {
    qnSetup::testseam::setToolLookup([](const char* path) { return !strcmp(path, "/usr/bin/dpkg"); });
    dlg.helper()->launched(os::IoHolder(new io::FdIo(fds[0], true)));
    fds[0] = -1;
  }
  int fds[2] = {-1, -1};
};

// Every shown element of the page shown now lies inside the window; the
// page is photographed as fit-<what><suffix> when one does not.
void expectInside(WizardX& w, const std::string& what, const std::string& suffix) {
  std::vector<std::string> bad = outside(w);
  std::string all;
  for (const std::string& b : bad) all += "\n  " + b;
  EXPECT_TRUE(bad.empty()) << what << ":" << all << "\n" << w.pageShot("fit-" + what + suffix).path;
}

bool sameRgb(xtest::Rgb a, xtest::Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The part of a focus stop whose focus is drawn round a text: a text's
// whole rectangle, a check's caption (beside the box, which shows the
// focus its own way), a link button's rectangle; empty for other stops.
fb::Rect textFocusArea(WizardX& w, mui::MuElement* e) {
  if (dynamic_cast<mui::MuTextWvw*>(e) || dynamic_cast<mui::MuStaticWvw*>(e))
    return muxtest::windowRect(*w.dialog(), e);
  if (auto* b = dynamic_cast<mui::MuButton*>(e))
    return b->type() == mui::MuButton::Hyperlink ? muxtest::windowRect(*w.dialog(), e) : fb::Rect();
  if (auto* c = dynamic_cast<mui::MuCheckWvw*>(e)) {
    const char* caption = c->widget().label().text();
    if (!caption || !*caption) return fb::Rect();
    fb::Rect whole = muxtest::windowRect(*w.dialog(), e);
    return fb::Rect(captionOf(w, c).x1, whole.y1, whole.x2, whole.y2);
  }
  return fb::Rect();
}

// The lines of the focus frame that appeared in area between two
// screenshots: the pixels that turned black, joined into horizontal and
// vertical lines (dotted: one pixel apart at most) at least five pixels
// long; each line counts whole, its gaps included.
std::vector<fb::Point> frameLines(const xtest::Screenshot& before, const xtest::Screenshot& after,
                                  const fb::Rect& area) {
  fb::Rect r = area.intersect(fb::Rect(0, 0, after.width, after.height));
  auto isFrame = [&](int x, int y) {
    return !sameRgb(before.at(x, y), after.at(x, y)) &&
           xtest::sameColour(after.at(x, y), xtest::Rgb{0, 0, 0});
  };
  std::set<std::pair<int, int>> line;
  for (int vertical = 0; vertical < 2; vertical++) {
    int outer1 = vertical ? r.x1 : r.y1, outer2 = vertical ? r.x2 : r.y2;
    int inner1 = vertical ? r.y1 : r.x1, inner2 = vertical ? r.y2 : r.x2;
    for (int o = outer1; o < outer2; o++) {
      int start = -1, last = -1;
      auto flush = [&] {
        if (start >= 0 && last - start + 1 >= 5)
          for (int i = start; i <= last; i++) line.insert(vertical ? std::make_pair(o, i) : std::make_pair(i, o));
        start = -1;
      };
      for (int i = inner1; i < inner2; i++) {
        if (!(vertical ? isFrame(o, i) : isFrame(i, o))) continue;
        if (start >= 0 && i - last > 2) flush();
        if (start < 0) start = i;
        last = i;
      }
      flush();
    }
  }
  std::vector<fb::Point> out;
  for (const auto& p : line) out.push_back(fb::Point(p.first, p.second));
  return out;
}

// Tabs round the page shown now; at every stop whose focus is drawn round
// a text, no pixel of the text (as painted without the focus) lies on the
// frame: the frame's pixels were all of one colour, the background's,
// before. The page is photographed as frame-<what><suffix>-<n> where one
// does.
void expectFramesClearOfText(WizardX& w, const std::string& what, const std::string& suffix) {
  XSetInputFocus(txtest::dpy(), w.window(), RevertToParent, CurrentTime);
  XSync(txtest::dpy(), False);
  ASSERT_TRUE(w.runUntil([&] { return w.dialog()->focusedElement() != nullptr; }, 5000)) << what;
  mui::MuElement* first = w.dialog()->focusedElement();
  muxtest::drawPending(w.dialog());
  xtest::Screenshot plain = wizardx::grab(w.window());
  std::set<mui::MuElement*> seen{first};
  for (int n = 1; n <= 40; n++) {
    wizardx::tab(w.dialog());
    mui::MuElement* e = w.dialog()->focusedElement();
    // Round (the first stop may be inside an element that Tab reaches as
    // a whole).
    if (!e || !seen.insert(e).second) break;
    fb::Rect area = textFocusArea(w, e);
    if (area.isEmpty()) continue;
    xtest::Screenshot focused = wizardx::grab(w.window(), area);
    std::vector<fb::Point> frame = frameLines(plain, focused, area);
    EXPECT_FALSE(frame.empty()) << what << ": no frame round " << e->path().c_str();
    if (frame.empty()) continue;
    std::map<std::string, int> colours;
    auto key = [&](const fb::Point& p) {
      xtest::Rgb c = plain.at(p.x, p.y);
      return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    };
    for (const fb::Point& p : frame) colours[key(p)]++;
    auto background = std::max_element(colours.begin(), colours.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    std::string onText;
    int count = 0;
    for (const fb::Point& p : frame)
      if (key(p) != background->first && count++ < 6)
        onText += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    if (count)
      ADD_FAILURE() << what << suffix << ": " << count << " pixels of the text on the focus frame of "
                    << e->path().c_str() << ":" << onText << "; "
                    << w.pageShot("frame-" + what + suffix + "-" + std::to_string(n)).path;
  }
}

// Shows every page of the wizard in one language and checks each; the
// settings page is also photographed (settings-<lang>[-ppmm8]).
// With frames, also the focus frames of every page (expectFramesClearOfText).
void checkLanguage(const char* lang, bool frames = false) {
  SCOPED_TRACE(std::string(lang) + " at ppmm " + std::to_string(density()));
  NoNetwork offline;
  PortalScope portal;
  WizardX w;
  ASSERT_TRUE(plat::Configuration::global()->set("Locale", lang, 30));
  qnSetup::SetupDlg& dlg = w.start();
  std::string suffix = shotSuffix(lang);
  auto check = [&](const std::string& what) {
    expectInside(w, what, suffix);
    // (The token page moves on by itself while the loop turns.)
    if (frames && what != "applyToken") expectFramesClearOfText(w, what, suffix);
  };
  ASSERT_EQ("initial", w.pageId());
  check("initial");
  dlg.showChoosePkg();
  check("choosePkg");
  auto* choose = dynamic_cast<qnSetup::ChoosePkgPage*>(dlg.currentPage());
  ASSERT_NE(nullptr, choose);
  expectBoldNoSmaller(w, findNamed(choose->viewer().layout(), "text"),
                      {w.find("choosePkg.text"), w.find("choosePkg.install"),
                       w.find("choosePkg.back")});
  fb::Size componentBox = markOf(choose->viewer().check());
  ASSERT_GT(componentBox.width, 0);
  dlg.createPackages(true, true);
  ASSERT_EQ("download", w.pageId());
  check("download");
  dlg.showError("Error writing /tmp/.ziz-1000/installer/0123456789abcdef/"
                "ZIZ-Server-Latest-Linux-ARM64.deb: No space left on device (28)",
                "output");
  ASSERT_EQ("error", w.pageId());
  check("error");
  expectBoldNoSmaller(w, w.find("error.text2"), {w.find("error.text1"), w.find("error.retry")});
  dlg.signInEnded(false);
  check("signInChoose");
  dlg.signInEnded(true);
  check("signInChoose-timeout");
  dlg.startSignIn(false);
  ASSERT_EQ("signingIn", w.pageId());
  check("signingIn");
  os::ProgramRefused refused = wizardx::refusedShareOpenToAll();
  dlg.uriSchemeRegistered(nullptr, &refused);
  ASSERT_EQ("signInFailed", w.pageId());
  check("signInFailed");
  w.pageShot("signInFailed" + suffix);
  dlg.startSignIn(false);
  ASSERT_EQ("signingIn", w.pageId());
  dlg.handleUri(("com.zezuvuz.ravazidedoraror://install?state=" +
                 std::string(qnSetup::signingInState()) + "&server=T-svr&viewer=T-vwr")
                  .c_str());
  ASSERT_EQ("applyToken", w.pageId());
  check("applyToken");

  dlg.tokensApplied(plat::Exception());
  ASSERT_EQ("settings", w.pageId());
  check("settings");
  qnSetup::SettingsPage* page = dlg.settingsPage();
  xtest::Screenshot shot = w.pageShot("settings" + suffix);
  expectBoxesShown(w, shot, page);
  expectBoxesInColumn(w, page, componentBox, shot.path);
  expectBoldNoSmaller(w, w.find("settings.text2"),
                      {w.find("settings.text1"), w.find("settings.launch")});
  // With the message under "launch" (the pass phrase too short).
  page->password()->shownEdit()->setText("abc");
  ASSERT_TRUE(w.press("settings.launch"));
  ASSERT_TRUE(page->info()->frame()->isShown());
  check("settings-info");
  expectBoxesShown(w, w.pageShot("settings-info" + suffix), page);

  dlg.installDone(nullptr, nullptr);
  ASSERT_EQ("simpleLaunch", w.pageId());
  check("simpleLaunch");
}

// The install page in one language with the first package's tool running:
// its note says that the installation cannot be stopped, then, once a close
// was asked, that the window closes after the tool. Both are photographed
// (install[-closing]-<lang>[-ppmm8]).
void checkInstallPage(const char* lang) {
  SCOPED_TRACE(std::string(lang) + " at ppmm " + std::to_string(density()));
  NoNetwork offline;
  SilentHelper helper;
  WizardX w;
  ASSERT_TRUE(plat::Configuration::global()->set("Locale", lang, 30));
  qnSetup::SetupDlg& dlg = w.start();
  std::string suffix = shotSuffix(lang);
  dlg.createPackages(true, true);
  for (const auto& pkg : dlg.packages()) DownloadedAs::set(pkg.get(), "/nonexistent/x.deb");
  helper.connect(dlg);
  dlg.downloadsDone(plat::Exception());
  ASSERT_EQ("install", w.pageId());
  ASSERT_TRUE(dlg.packages()[0]->toolRunning());
  mui::MuElement* note = w.find("install.note");
  ASSERT_TRUE(note && note->isVisible());
  expectInside(w, "install", suffix);
  w.pageShot("install" + suffix);
  EXPECT_FALSE(dlg.closeRequested(dlg.dialog()));
  expectInside(w, "install-closing", suffix);
  w.pageShot("install-closing" + suffix);
}

// The lines of a text as drawn: the texts of its runs joined per line,
// top to bottom.
std::vector<std::string> drawnLines(mui::MuElement* e) {
  auto* t = dynamic_cast<mui::MuTextWvw*>(e);
  EXPECT_NE(nullptr, t);
  std::map<int, std::string> byTop;
  if (t)
    for (const auto& run : t->widget().runs()) byTop[run.rect.y1] += run.text;
  std::vector<std::string> out;
  for (auto& [top, line] : byTop) out.push_back(line);
  return out;
}

// Where text breaks into lines (offsets into text, each the start of a
// line after the first), the lines being text laid out in order with the
// blanks and line feeds at the breaks left out; fails the test when they do not make up
// the text.
std::vector<size_t> breaksOf(const std::string& text, const std::vector<std::string>& lines) {
  std::vector<size_t> out;
  size_t at = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    std::string line = lines[i];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size()
                                                                   : line.find_first_not_of(' '));
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) at++;
    if (i) out.push_back(at);
    EXPECT_EQ(line, text.substr(at, line.size())) << "line " << i << " of\n" << text;
    at += line.size();
  }
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) at++;
  EXPECT_EQ(text.size(), at) << "the lines end before the text's end:\n" << text;
  return out;
}

// The sign-in failure page for error, in the wizard w in the language of
// the run: every element is inside the window ("retry" among them), and
// the advice's lines break the path it names (path, shortened and quoted
// as the page shows it) only after a "/" (neither after its opening mark,
// nor before its closing mark and the punctuation after it): every name of
// the test's paths fits a line. Photographed as
// signInFailed-<what><suffix>.
void checkRefusalPage(WizardX& w, const plat::Exception& error, const std::string& path,
                      const std::string& what, const std::string& suffix,
                      bool namesFitALine = true) {
  SCOPED_TRACE(what);
  qnSetup::SetupDlg& dlg = *w.dlg();
  dlg.startSignIn(false);
  ASSERT_EQ("signingIn", w.pageId());
  dlg.uriSchemeRegistered(nullptr, &error);
  ASSERT_EQ("signInFailed", w.pageId());
  expectInside(w, "signInFailed-" + what, suffix);
  xtest::Screenshot shot = w.pageShot("signInFailed-" + what + suffix);
  fb::Rect retry = muxtest::windowRect(*w.dialog(), w.find("signInFailed.retry"));
  EXPECT_TRUE(!retry.isEmpty() && retry.y2 <= shot.height) << wizardx::rectText(retry) << " "
                                                           << shot.path;
  std::string advice = qnSetup::signInAdvice(error).c_str();
  std::string shown = qnSetup::quotedName(path.c_str(), qnSetup::kAdvicePathBytes).get();
  size_t from = advice.find(shown);
  ASSERT_NE(std::string::npos, from) << shown << " in " << advice;
  size_t to = from + shown.size();
  for (size_t at : breaksOf(advice, drawnLines(w.find("signInFailed.advice")))) {
    if (at <= from || at > to || !namesFitALine) continue;
    EXPECT_EQ('/', advice[at - 1]) << "a line starts with \"" << advice.substr(at, 20)
                                   << "\" in the path " << shown << "\n" << shot.path;
  }
}

// A path of about length bytes below home: folders of 20 to 40
// characters.
std::string deepPath(const std::string& home, size_t length) {
  std::string path = home + "/.local/share";
  for (int i = 0; path.size() + 41 < length; i++)
    path += "/project-archive-" + std::to_string(2000 + i) + (i % 3 ? "-quarterly-reports" : "");
  return path + "/ravazidedoraror";
}

// The sign-in failure page in one language: each refusal of the gallery,
// for a HOME at "/home/ana" and for one of 235 characters (photographed
// as signInFailed-<name> and signInFailed-long-<name>), and a folder
// refused whose path is close to the system's limit (4096 bytes).
void checkRefusalPages(const char* lang) {
  SCOPED_TRACE(std::string(lang) + " at ppmm " + std::to_string(density()));
  NoNetwork offline;
  PortalScope portal;
  WizardX w;
  ASSERT_TRUE(plat::Configuration::global()->set("Locale", lang, 30));
  w.start();
  std::string suffix = shotSuffix(lang);
  const std::string longHome = wizardx::longHome(235);
  ASSERT_EQ(235u, longHome.size());
  for (const std::string& home : {std::string("/home/ana"), longHome}) {
    for (const wizardx::NamedRefusal& r : wizardx::refusalGallery(home)) {
      std::string path;
      if (auto* copy = dynamic_cast<os::ProgramRefused*>(r.error.get()))
        path = copy->places.front().refusal.path.get();
      else
        path = static_cast<os::RegistrationRefused*>(r.error.get())->refusal.path.get();
      checkRefusalPage(w, *r.error, path, (home == longHome ? "long-" : "") + r.name, suffix);
    }
  }
  std::string deep = deepPath(longHome, 4000);
  ASSERT_GE(deep.size(), 3950u);
  ASSERT_LT(deep.size(), 4096u);
  os::ProgramRefused refused = wizardx::copyRefused(
    longHome, plat::TrustFault::writableByOthers, deep,
    deep + " is writable by other users (mode 0777)");
  checkRefusalPage(w, refused, deep, "deep", suffix);
  // Names too long for a line each, the path as long as a path may be:
  // shortened, it still holds two of them; the texts scroll.
  std::string wide = wizardx::widePath(4095);
  ASSERT_EQ(4095u, wide.size());
  os::ProgramRefused wideRefused = wizardx::copyRefused(
    longHome, plat::TrustFault::otherOwner, wide, wide + " is owned by user 1001");
  checkRefusalPage(w, wideRefused, wide, "wide", suffix, false);
  // The longest advice about that path: more than the window holds.
  os::RegistrationRefused unreadable = wizardx::registrationRefused(
    plat::TrustFault::unreadablePath, wide, "The path of HOME holds a \"%\"");
  checkRefusalPage(w, unreadable, wide, "wide-unreadable", suffix, false);
}

// One test a language: every refusal page is many pages, each long to
// draw and photograph at density 8.
class SignInFailedPageFit : public ::testing::TestWithParam<const char*> {};

TEST_P(SignInFailedPageFit, EveryRefusalAtDensity4) {
  ASSERT_EQ(4, density());
  checkRefusalPages(GetParam());
}

TEST_P(SignInFailedPageFit, EveryRefusalAtDensity8) {
  if (!getenv("ZZ_WIZARD_PPMM"))
    return runAtDensity8(
      (std::string("Languages/SignInFailedPageFit.EveryRefusalAtDensity8/") + GetParam()).c_str());
  ASSERT_EQ(8, density());
  checkRefusalPages(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Languages, SignInFailedPageFit, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(PageFitX, EveryPageInsideTheWindowAtDensity4) {
  ASSERT_EQ(4, density());
  for (const char* lang : kLanguages) checkLanguage(lang);
}

TEST(PageFitX, EveryPageInsideTheWindowAtDensity8) {
  if (!getenv("ZZ_WIZARD_PPMM")) return runAtDensity8("PageFitX.EveryPageInsideTheWindowAtDensity8");
  ASSERT_EQ(8, density());
  for (const char* lang : kLanguages) checkLanguage(lang);
}

// The focus frames round texts keep clear of the glyphs on every page,
// in every language, at both densities.
TEST(PageFitX, FocusFramesClearOfTheTextAtDensity4) {
  ASSERT_EQ(4, density());
  for (const char* lang : kLanguages) checkLanguage(lang, true);
}

TEST(PageFitX, FocusFramesClearOfTheTextAtDensity8) {
  if (!getenv("ZZ_WIZARD_PPMM")) return runAtDensity8("PageFitX.FocusFramesClearOfTheTextAtDensity8");
  ASSERT_EQ(8, density());
  for (const char* lang : kLanguages) checkLanguage(lang, true);
}

TEST(PageFitX, InstallPageInsideTheWindowAtDensity4) {
  ASSERT_EQ(4, density());
  for (const char* lang : kLanguages) checkInstallPage(lang);
}

TEST(PageFitX, InstallPageInsideTheWindowAtDensity8) {
  if (!getenv("ZZ_WIZARD_PPMM")) return runAtDensity8("PageFitX.InstallPageInsideTheWindowAtDensity8");
  ASSERT_EQ(8, density());
  for (const char* lang : kLanguages) checkInstallPage(lang);
}

// ---- The error page of settings that could not be saved (read-only)

// The problems the layout check (the automation server's "checklayout")
// finds in the wizard's window, one "<path>: <text>" a line.
struct LayoutProblems : mui::MuLayoutCheckObserver {
  void reportProblem(mui::MuElement* element, const char* text) override {
    all += "\n  " + std::string(element->path().c_str()) + ": " + text;
  }
  std::string all;
};

// The plain text of the text at path.
std::string plainAt(WizardX& w, const char* path) { return wizardx::plainText(w.find(path)); }

// A HOME of 52 characters as directory clients name homes.
const char kDirectoryHome[] = "/home/corp.example-universidad.edu/maria.albuquerque";

// The lines of the text at path break a path it holds only after a "/":
// every line that starts inside it follows a "/".
void expectBrokenAfterSlash(WizardX& w, const char* path, const std::string& text,
                            const std::string& named, const std::string& shot) {
  size_t from = text.find(named);
  ASSERT_NE(std::string::npos, from) << named << " in " << text;
  size_t to = from + named.size();
  for (size_t at : breaksOf(text, drawnLines(w.find(path)))) {
    if (at <= from || at > to) continue;
    EXPECT_EQ('/', text[at - 1]) << path << ": a line starts with \"" << text.substr(at, 20)
                                 << "\" in " << named << "\n" << shot;
  }
}

// Where the texts of a page of failures (page: its id) scroll, the page
// gives them all the room there is: its gaps narrow (the heading "text1"
// starts higher than fittingTop, its top where the texts show whole), and
// "retry" ends at the page's foot, as low as where the texts show whole
// when the window is just full (the texts fitted again once they were
// set). fittingTop: taken from the first page whose texts show whole.
void expectTextsGetTheRoom(WizardX& w, const std::string& page, int& fittingTop,
                           const xtest::Screenshot& shot) {
  mui::MuElement* detail = w.find((page + ".detail").c_str());
  mui::MuScroll* area = nullptr;
  for (mui::MuElement* p = detail ? detail->parent() : nullptr; p && !area; p = p->parent())
    area = dynamic_cast<mui::MuScroll*>(p);
  ASSERT_NE(nullptr, area);
  const fb::Rect text1 = muxtest::windowRect(*w.dialog(), w.find((page + ".text1").c_str()));
  const fb::Rect texts = muxtest::windowRect(*w.dialog(), area);
  const fb::Rect shown = muxtest::windowRect(*w.dialog(), detail);
  const fb::Rect retry = muxtest::windowRect(*w.dialog(), w.find((page + ".retry").c_str()));
  const fb::Rect pager = muxtest::windowRect(*w.dialog(), w.dlg()->pager());
  if (shown.y2 <= texts.y2) {
    if (fittingTop < 0) fittingTop = text1.y1;
    return;
  }
  if (fittingTop >= 0) {
    EXPECT_LT(text1.y1, fittingTop) << "the gaps did not narrow: " << shot.path;
  }
  EXPECT_GE(retry.y2 + qnSetup::eighths(20), pager.y2)
    << "room left below \"retry\": " << wizardx::rectText(retry) << " in "
    << wizardx::rectText(pager) << " " << shot.path;
}

// The error page of the viewer's settings that a read-only mount kept from
// being saved, in one language, for HOMEs of 52, 160 and 235 characters:
// the mount being HOME (every chosen package installed, or not), HOME's
// settings folder or a folder above HOME (the reason then names HOME
// whole); and "/" above a HOME as deep as a path may be, whose reason
// scrolls. Nothing overflows (the layout check) or lies outside
// the window, "retry" is in view, the advice names the mount once with
// the page's button, and the lines break the mount's path (and the
// reason's) only after a "/". The same for the other causes the user can
// change: a full file system, a settings folder of root's or without write
// access, the settings file itself (root's, another user's, the user's own
// without read access, or one the user may not rename), something mounted
// at the file or its folder, a link on the way that leads to nothing; and
// the page of
// the elevated helper's program copy without room, naming one mount or
// two. Photographed as error-read-only-<what>-<length><suffix>,
// error-settings-<what>-<length><suffix> and
// error-helper-no-room[-two]-<length><suffix>.
void checkReadOnlyErrorPages(const char* lang) {
  SCOPED_TRACE(std::string(lang) + " at ppmm " + std::to_string(density()));
  NoNetwork offline;
  PortalScope portal;
  WizardX w;
  ASSERT_TRUE(plat::Configuration::global()->set("Locale", lang, 30));
  qnSetup::SetupDlg& dlg = w.start();
  const std::string suffix = shotSuffix(lang);
  ASSERT_EQ(52u, strlen(kDirectoryHome));
  const char* retryCaption = loc::translate("qnSetup_error_retrybtn");
  // (And a HOME as deep as paths go below a mount at "/": the reason, which
  // names it whole, scrolls.)
  const std::string deepHome = deepPath(wizardx::longHome(235), 4040);
  // The top of the page's heading where its texts show whole.
  int fittingTop = -1;
  for (const std::string& home : {std::string(kDirectoryHome), wizardx::longHome(160),
                                  wizardx::longHome(235), deepHome}) {
    using Kind = qnSetup::SettingsNotSaved::Kind;
    struct Row {
      std::string what;
      std::string mount;  // the folder (or file) named
      std::string reason;
      bool allInstalled;
      Kind kind = Kind::readOnly;
      bool file = false;  // the settings file named, its read refused
      bool removable = true;
      // The elevated helper's copy without room: the second mount named
      // (mount the first), none for one; the MB asked for (on the mount of
      // HOME's folder where a sign-in may follow), and on each of two.
      bool helper = false;
      std::string second = "";
      // A link named: where it leads; a file or folder not offered to be
      // made the user's own.
      std::string target = "";
      bool foreign = false;
      const char* key = nullptr;  // the advice's, where the rows above do not tell it
      int mb = 0;
      int mbEach = 0;
      // A package file not written (kind its cause); a full file system
      // others may fill.
      bool download = false;
      bool shared = false;
      // linkMissing: the folder the link's target lies in is there.
      bool targetThere = false;
      // A folder the user moves aside (settings), a download folder the
      // user moves aside.
      bool movable = false;
    };
    const std::string settingsFile = home + "/.ziz/config.d/quzviewer";
    const std::string readRefused =
      "Error reading \"~/.ziz/config.d/quzviewer\": Permission denied (13)";
    const std::string helperFolder = home + "/.local/share/ravazidedoraror";
    // Each folder's reason, a line each below the heading.
    const std::vector<std::string> noRoomReasons = {
      "Error writing \"/tmp/.ziz-1000/ravazidedoraror-helper\": No space left on device (28)",
      "Error writing \"" + helperFolder + "/ravazidedoraror-helper\": No space left on device (28)"};
    const std::string noRoom = std::string(loc::translate("qnSetup_error_helper_full_reasons")) +
                               "\n" + noRoomReasons[0] + "\n" + noRoomReasons[1];
    // The download folder, as a TMPDIR below HOME has it.
    const std::string downloads = home + "/tmp/.ziz-1000/installer/0123456789abcdef";
    const std::string downloadFull =
      "Error writing " + downloads + "/ZIZ-Viewer.deb: No space left on device (28)";
    const std::string downloadRefused =
      "Error opening " + downloads + "/ZIZ-Viewer.deb: Permission denied (13)";
    std::vector<Row> rows = {
      {"home", home, "Error writing \"~/.ziz/config.d/quzviewer\": Read-only file system (30)",
       true},
      {"home-not-all-installed", home,
       "Error writing \"~/.ziz/config.d/quzviewer\": Read-only file system (30)", false},
      {"settings-folder", home + "/.ziz",
       "Error writing \"~/.ziz/config.d/quzviewer\": Read-only file system (30)", true},
      // A mount above HOME: the reason names HOME whole.
      {"above-home", "/home",
       "Error writing \"" + home + "/.ziz/config.d/quzviewer\": Read-only file system (30)", true},
      // The other causes the user can change: a full file system (its
      // mount), a settings folder of root's or without write access.
      {"full", home + "/.ziz",
       "Error writing \"~/.ziz/config.d/quzviewer\": No space left on device (28)", true,
       Kind::full},
      {"full-not-all-installed", home,
       "Error writing \"~/.ziz/config.d/quzviewer\": Disk quota exceeded (122)", false, Kind::full},
      {"root-owned", home + "/.ziz/config.d",
       "Error writing \"~/.ziz/config.d/quzviewer\": Permission denied (13)", true,
       Kind::rootOwned},
      {"not-writable", home + "/.ziz/config.d",
       "Error writing \"~/.ziz/config.d/quzviewer\": Permission denied (13)", true,
       Kind::notWritable},
      // The settings file itself, its read refused in a folder the user
      // may write: root's, another user's, the user's own without read
      // access, not the user's in a sticky folder (not removable).
      {"file-root-owned", settingsFile, readRefused, true, Kind::rootOwned, true},
      {"file-other-owner", settingsFile, readRefused, true, Kind::otherOwner, true},
      {"file-not-readable", settingsFile, readRefused, true, Kind::notWritable, true},
      {"file-not-removable", settingsFile, readRefused, false, Kind::rootOwned, true, false},
      // A link at the file's place (the user's, or in a sticky folder not
      // the user's), a folder there, a file reached through a link, a
      // folder reached through the user's link out of HOME, another
      // user's folder, the user's own folder without search.
      {"link", settingsFile, readRefused, true, Kind::link, false, true, false, "",
       "/etc/" + std::string(60, 's') + "/shadow", false, "qnSetup_error_link_fmt"},
      {"link-not-removable", settingsFile, readRefused, true, Kind::link, false, false, false, "",
       "/etc/sudoers", false, "qnSetup_error_link_not_removable_fmt"},
      {"folder-at-file", settingsFile,
       "Error reading \"~/.ziz/config.d/quzviewer\": Is a directory (21)", true, Kind::folder,
       false, true, false, "", "", false, "qnSetup_error_folder_at_file_fmt"},
      {"folder-at-file-not-removable", settingsFile, readRefused, true, Kind::folder, false, false,
       false, "", "", false, "qnSetup_error_folder_at_file_not_removable_fmt"},
      {"file-other-owner-not-removable", settingsFile, readRefused, true, Kind::otherOwner, true,
       false, false, "", "", false, "qnSetup_error_settings_file_other_owner_not_renamable_fmt"},
      // Something mounted at the file or at its folder; a link on the way
      // that leads to nothing.
      {"file-mounted", settingsFile, readRefused, true, Kind::mounted, false, true, false, "", "",
       false, "qnSetup_error_settings_mounted_fmt"},
      {"folder-mounted", home + "/.ziz/config.d",
       "Error writing \"~/.ziz/config.d/quzviewer\": Permission denied (13)", true, Kind::mounted,
       false, true, false, "", "", false, "qnSetup_error_settings_mounted_fmt"},
      {"link-missing", home + "/.ziz/config.d",
       "Error writing \"~/.ziz/config.d/quzviewer\": No such file or directory (2)", true,
       Kind::linkMissing, false, true, false, "", "/media/" + std::string(60, 'u') + "/config",
       false, "qnSetup_error_settings_link_missing_fmt"},
      {"link-target-missing", home + "/.ziz/config.d",
       "Error writing \"~/.ziz/config.d/quzviewer\": No such file or directory (2)", true,
       Kind::linkMissing, false, true, false, "", "/media/" + std::string(60, 'u') + "/config",
       false, "qnSetup_error_settings_link_target_missing_fmt", 0, 0, false, false, true},
      {"user-link", home + "/.ziz/config.d", readRefused, true, Kind::userLink, false, true,
       false, "", "/usr/local/" + std::string(60, 'e') + "/etc", false,
       "qnSetup_error_user_link_fmt"},
      {"not-yours", home + "/.ziz/config.d",
       "Error writing \"~/.ziz/config.d/quzviewer\": Permission denied (13)", true,
       Kind::otherOwner, false, true, false, "", "", false, "qnSetup_error_not_yours_fmt"},
      {"root-owned-foreign", home + "/.ziz/config.d",
       "Error writing \"~/.ziz/config.d/quzviewer\": Permission denied (13)", true,
       Kind::rootOwned, false, true, false, "", "", true,
       "qnSetup_error_settings_root_folder_not_yours_fmt"},
      // Root's link in root's folder to a folder outside HOME, another
      // user's folder the user moves aside.
      {"admin-link", home + "/.ziz/config.d",
       "Error writing \"~/.ziz/config.d/quzviewer\": Permission denied (13)", true,
       Kind::adminLink, false, true, false, "", "/usr/local/" + std::string(60, 'e') + "/etc", false,
       "qnSetup_error_settings_admin_link_fmt"},
      {"folder-movable", home + "/.ziz/config.d",
       "Error writing \"~/.ziz/config.d/quzviewer\": Permission denied (13)", true,
       Kind::otherOwner, false, true, false, "", "", false, "qnSetup_error_settings_folder_movable_fmt",
       0, 0, false, false, false, true},
      {"not-searchable", home + "/.ziz/config.d",
       "Error reading \"~/.ziz/config.d/quzviewer\": Permission denied (13)", false,
       Kind::notSearchable, false, true, false, "", "", false,
       "qnSetup_error_not_searchable_fmt"},
      // No room for the helper's program copy (31.5 MB): one mount, that
      // of HOME's folder, room for two copies with the sign-in's; two
      // mounts, a copy's room on either, or (a sign-in may follow) two
      // copies' on HOME's or one on each.
      {"helper-no-room", helperFolder, noRoom, false, Kind::full, false, true, true, "", "", false, nullptr, 64},
      {"helper-no-room-two", "/tmp/.ziz-1000", noRoom, false, Kind::full, false, true, true,
       helperFolder, "", false, nullptr, 33},
      {"helper-no-room-home", "/tmp/.ziz-1000", noRoom, false, Kind::full, false, true, true,
       helperFolder, "", false, nullptr, 64, 33},
      // A package file not written: the mount of a full (one others may
      // fill too) or read-only file system, a folder of root's, of another
      // user's or without write or search access.
      {"download-full", home, downloadFull, false, Kind::full, false, true, false, "", "", false, nullptr, 0, 0, true},
      {"download-full-shared", home, downloadFull, false, Kind::full, false, true, false, "", "", false,
       "qnSetup_error_download_full_shared_fmt", 0, 0, true, true},
      {"download-read-only", home, downloadFull, false, Kind::readOnly, false, true, false, "", "", false, nullptr, 0,
       0, true},
      {"download-root-owned", downloads, downloadRefused, false, Kind::rootOwned, false, true,
       false, "", "", false, nullptr, 0, 0, true},
      {"download-other-owner", downloads, downloadRefused, false, Kind::otherOwner, false, true,
       false, "", "", false, nullptr, 0, 0, true},
      {"download-movable", downloads, downloadRefused, false, Kind::otherOwner, false, true,
       false, "", "", false, "qnSetup_error_download_movable_fmt", 0, 0, true, false, false, true},
      {"download-not-writable", downloads, downloadRefused, false, Kind::notWritable, false, true,
       false, "", "", false, nullptr, 0, 0, true},
    };
    if (home == deepHome)
      rows = {{"root", "/",
               "Error writing \"" + home + "/.ziz/config.d/quzviewer\": Read-only file system (30)",
               true}};
    for (const Row& row : rows) {
      const std::string what = (row.helper || row.download   ? "error-"
                                : row.kind == Kind::readOnly ? "error-read-only-"
                                                             : "error-settings-") +
                               row.what + "-" + std::to_string(home.size());
      SCOPED_TRACE(what);
      if (row.helper) {
        qnSetup::HelperNoRoom noRoom;
        noRoom.mounts = {row.mount};
        if (!row.second.empty()) noRoom.mounts.push_back(row.second);
        noRoom.homeMount = noRoom.mounts.back();
        noRoom.copyBytes = 63 << 19;
        noRoom.reasons = noRoomReasons;
        // A sign-in may follow where the rows ask for two copies' room.
        bool signIn = row.mb == 64;
        ASSERT_TRUE(plat::Configuration::global()->set("_ForceSignInAvailable", signIn ? "1" : "0", 30));
        dlg.helperNoRoom(noRoom, plat::Exception("No private folder to run the program from"));
        ASSERT_TRUE(plat::Configuration::global()->set("_ForceSignInAvailable", "0", 30));
      } else if (row.download) {
        plat::Exception failed(row.reason.c_str());
        failed.setTypeName(row.kind == Kind::full || row.kind == Kind::readOnly ? "System-28" : "System-13");
        const plat::TrustFault faults[] = {plat::TrustFault::readOnly, plat::TrustFault::full,
                                           plat::TrustFault::rootOwned, plat::TrustFault::otherOwner,
                                           plat::TrustFault::notWritable};
        qnSetup::DownloadNotSaved notSaved{faults[(int)row.kind], row.mount, row.reason, row.shared,
                                           plat::Remedy::moveAside, !row.movable};
        dlg.downloadsDone(failed, &notSaved);
      } else {
        dlg.settingsNotSaved(qnSetup::SettingsNotSaved{row.mount, row.reason, row.kind, row.file,
                                                       row.removable, row.foreign, row.target,
                                                       row.targetThere, row.movable},
                             row.allInstalled);
      }
      ASSERT_EQ("error", w.pageId());
      expectInside(w, what, suffix);
      muxtest::drawPending(w.dialog());
      LayoutProblems problems;
      w.dialog()->checkLayout(&problems);
      xtest::Screenshot shot = w.pageShot(what + suffix);
      EXPECT_EQ("", problems.all) << shot.path;
      fb::Rect retry = muxtest::windowRect(*w.dialog(), w.find("error.retry"));
      EXPECT_TRUE(!retry.isEmpty() && retry.y2 <= shot.height)
        << wizardx::rectText(retry) << " " << shot.path;
      expectTextsGetTheRoom(w, "error", fittingTop, shot);
      // One instruction: neither the support line nor the output button.
      EXPECT_FALSE(w.find("error.support")->isShown());
      EXPECT_FALSE(w.find("error.cmdOutBtn")->isShown());
      const char* downloadKeys[] = {
        "qnSetup_error_download_read_only_fmt", "qnSetup_error_download_full_fmt",
        "qnSetup_error_download_root_owned_fmt", "qnSetup_error_download_other_owner_fmt",
        "qnSetup_error_download_not_writable_fmt"};
      const char* adviceKey =
        row.key                         ? row.key
        : row.download                  ? downloadKeys[(int)row.kind]
        : row.helper                    ? "qnSetup_error_helper_full_fmt"
        : row.file && row.kind == Kind::notWritable ? "qnSetup_error_file_not_readable_fmt"
        : row.file && !row.removable    ? "qnSetup_error_settings_file_root_owned_not_renamable_fmt"
        : row.file && row.kind == Kind::otherOwner ? "qnSetup_error_file_other_owner_fmt"
        : row.file                      ? "qnSetup_error_file_root_owned_fmt"
        : row.kind == Kind::full        ? "qnSetup_error_full_fmt"
        : row.kind == Kind::rootOwned   ? "qnSetup_error_root_owned_fmt"
        : row.kind == Kind::notWritable ? "qnSetup_error_not_writable_fmt"
                                        : "qnSetup_error_read_only_fmt";
      // Each name as the page sets it off.
      auto inMarks = [](const std::string& name) -> std::string {
        return qnSetup::quotedName(name.c_str(), qnSetup::kAdvicePathBytes).get();
      };
      const std::string mount = inMarks(row.mount), second = inMarks(row.second),
                        target = inMarks(row.target);
      std::string advice = loc::translateFormat(adviceKey, mount.c_str(), retryCaption)
                             .c_str();
      if (!row.target.empty()) {
        loc::FormatArg retryArg(retryCaption);
        loc::FormatArg targetArg(target.c_str(), &retryArg);
        loc::FormatArg namedArg(mount.c_str(), &targetArg);
        plat::DString linked;
        loc::format(linked, loc::translate(adviceKey, nullptr, 0, true), &namedArg);
        advice = linked.c_str();
      }
      if (row.helper) {
        loc::FormatArg retryArg(retryCaption);
        loc::FormatArg eachArg(row.mbEach, &retryArg);
        loc::FormatArg mbArg(row.mb, row.mbEach ? &eachArg : &retryArg);
        loc::FormatArg secondArg(second.c_str(), &mbArg);
        loc::FormatArg firstArg(mount.c_str(), row.second.empty() ? &mbArg : &secondArg);
        plat::DString text;
        loc::format(text,
                    loc::translate(row.mbEach            ? "qnSetup_error_helper_full_two_home_fmt"
                                   : row.second.empty() ? "qnSetup_error_helper_full_fmt"
                                                        : "qnSetup_error_helper_full_two_fmt",
                                   nullptr, 0, true),
                    &firstArg);
        advice = text.c_str();
      }
      const std::string shownAdvice = plainAt(w, "error.advice");
      const std::string shownDetail = plainAt(w, "error.detail");
      EXPECT_EQ(advice, shownAdvice);
      const std::string& reason = row.reason;
      EXPECT_EQ(reason, shownDetail);
      EXPECT_EQ(loc::translate(row.allInstalled ? "qnSetup_error_settings_title"
                                                : "qnSetup_error_install_failed"),
                plainAt(w, "error.text1"));
      if (shownAdvice == advice) {
        expectBrokenAfterSlash(w, "error.advice", advice, mount, shot.path);
        if (!row.second.empty())
          expectBrokenAfterSlash(w, "error.advice", advice, second, shot.path);
        if (!row.target.empty())
          expectBrokenAfterSlash(w, "error.advice", advice, target, shot.path);
      }
      // (The first path the reason quotes, or names unquoted up to ": ".)
      const size_t quote = reason.find('"'), end = reason.find('"', quote + 1);
      const size_t slash = reason.find(" /") + 1;
      const std::string firstPath =
        quote != std::string::npos ? reason.substr(quote + 1, end - quote - 1)
                                   : reason.substr(slash, reason.find(": ", slash) - slash);
      if (shownDetail == reason)
        expectBrokenAfterSlash(w, "error.detail", reason, firstPath, shot.path);
    }
  }
}

class ReadOnlyErrorPageFit : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadOnlyErrorPageFit, AtDensity4) {
  ASSERT_EQ(4, density());
  checkReadOnlyErrorPages(GetParam());
}

TEST_P(ReadOnlyErrorPageFit, AtDensity8) {
  if (!getenv("ZZ_WIZARD_PPMM"))
    return runAtDensity8(
      (std::string("Languages/ReadOnlyErrorPageFit.AtDensity8/") + GetParam()).c_str());
  ASSERT_EQ(8, density());
  checkReadOnlyErrorPages(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Languages, ReadOnlyErrorPageFit, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

} // namespace
