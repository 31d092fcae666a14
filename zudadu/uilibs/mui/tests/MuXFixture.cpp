/*
 * Puts a tree of elements into a real X window, drives it with pointer and key input, and checks
 * the pixels that come out. The fixture's constructor saves the factory hooks and joins root
 * layout, canvas and host window; elements are then built under the root and the window is shown.
 * Input goes out through the X server and comes back as events, which settle() lets the loop
 * handle before a test looks at the result. A screenshot first brings layout and painting up to
 * date, and the pixel checks compare it within what the screen's depth can show.
 */
#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/base/fb/Compose.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/MuEditWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuiWvw.h"
#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include <cstdio>

namespace muxtest {

// The static's initialiser runs on the first call only, so later fixtures share one root. It is
// never deleted, so the pointer given to setInstance stays valid until the process ends. "ppmm" is
// set here too because the first call may come from outside a fixture.
mui::MuiWvw& toolkit() {
  static mui::MuiWvw* root = [] {
    filetest::ParamScope ppmm("ppmm", "4");
    auto* r = new mui::MuiWvw();
    mui::Mui::setInstance(r);
    return r;
  }();
  return *root;
}

// The member initialisers copy the hooks as the object is made, and the destructor writes the same
// values back. A new hook needs a line in both lists, or a test's setting of it leaks into the
// next test.
struct HookScope::Saved {
  mui::MuAutoHiderFactory autoHider = mui::muAutoHiderFactory;
  mui::MuButtonFactory button = mui::muButtonFactory;
  mui::MuCheckFactory check = mui::muCheckFactory;
  mui::MuChoiceFactory choice = mui::muChoiceFactory;
  mui::MuDialogFactory dialog = mui::muDialogFactory;
  mui::MuEditFactory edit = mui::muEditFactory;
  mui::MuFrameFactory frame = mui::muFrameFactory;
  mui::MuImageFactory image = mui::muImageFactory;
  mui::MuLayoutFactory layout = mui::muLayoutFactory;
  mui::MuLineFactory line = mui::muLineFactory;
  mui::MuListFactory list = mui::muListFactory;
  mui::MuPagerFactory pager = mui::muPagerFactory;
  mui::MuPopupMenuFactory popupMenu = mui::muPopupMenuFactory;
  mui::MuScrollFactory scroll = mui::muScrollFactory;
  mui::MuSliderFactory slider = mui::muSliderFactory;
  mui::MuSplitterFactory splitter = mui::muSplitterFactory;
  mui::MuStaticFactory staticText = mui::muStaticFactory;
  mui::MuSuperboxFactory superbox = mui::muSuperboxFactory;
  mui::MuTextFactory text = mui::muTextFactory;

  ~Saved() {
    mui::muAutoHiderFactory = autoHider;
    mui::muButtonFactory = button;
    mui::muCheckFactory = check;
    mui::muChoiceFactory = choice;
    mui::muDialogFactory = dialog;
    mui::muEditFactory = edit;
    mui::muFrameFactory = frame;
    mui::muImageFactory = image;
    mui::muLayoutFactory = layout;
    mui::muLineFactory = line;
    mui::muListFactory = list;
    mui::muPagerFactory = pager;
    mui::muPopupMenuFactory = popupMenu;
    mui::muScrollFactory = scroll;
    mui::muSliderFactory = slider;
    mui::muSplitterFactory = splitter;
    mui::muStaticFactory = staticText;
    mui::muSuperboxFactory = superbox;
    mui::muTextFactory = text;
  }
};

HookScope::HookScope() : saved_(std::make_unique<Saved>()) {}

// Defined here, where Saved is complete, because unique_ptr cannot delete the incomplete type that
// the header declares.
HookScope::~HookScope() = default;

MuXFixture::MuXFixture(fb::Size size, uint32_t direction) {
  toolkit();
  txtest::dpy();
  // hooks_ is a member and so was built before this body ran: it already holds the previous layout
  // factory, not this one.
  mui::muLayoutFactory = mui::MuLayoutWvw::factory;
  colours_ = toolkit().colours();
  canvas_ = std::make_unique<wvw::WCanvas>();
  // The canvas gets the address of the member, so colours_ must be filled first and is declared
  // before canvas_ to outlive it.
  canvas_->setColours(&colours_);
  root_.reset(mui::MuLayoutWvw::factory(nullptr, "root", direction));
  root_->style();  // a root has its own record
  canvas_->addChild(mui::MuCommonWvw::widgetOf(root_.get(), true));
  canvas_->resize(size);
  root_->resize(size);
  host_ = std::make_unique<tx::TXWParent>(canvas_.get(), nullptr, true);
  host_->resizeToChild();
}

MuXFixture::~MuXFixture() {
  // The window goes first: it lets go of the tree's widgets.
  host_.reset();
  // The saved hooks come back only after this body, when the member hooks_ is destroyed.
  root_.reset();
  canvas_.reset();
}

bool MuXFixture::show() {
  if (!hosttest::showAt(*host_, windowX, windowY)) return false;
  // X refuses the focus to a window that is not viewable, so this must follow a successful showAt.
  XSetInputFocus(txtest::dpy(), host_->window(), RevertToParent, CurrentTime);
  XSync(txtest::dpy(), False);
  flush();
  return true;
}

void MuXFixture::flush() {
  // Layout comes first because moving or resizing elements can cause new damage, which the steps
  // below then paint.
  root_->updateLayout();
  // Whatever the events in flight bring, then every damage now.
  Display* d = txtest::dpy();
  XSync(d, False);
  tx::processEvents();
  host_->flushDamage();
  // Waits until the server has carried out the drawing, so that a screenshot taken next shows it.
  XSync(d, False);
}

xtest::Screenshot MuXFixture::shot() {
  flush();
  return xtest::screenshot(host_->window(), txtest::shotName());
}

// Adds up the positions from the element to just below the root, which sits at the window's
// origin. An element at (5, 7) in a container at (10, 20) under the root gives (15, 27).
fb::Point MuXFixture::windowPos(mui::MuElement* element) {
  fb::Point p;
  for (mui::MuElement* e = element; e && e != root_.get(); e = e->parent()) {
    fb::Point q = e->position();
    p = fb::Point(p.x + q.x, p.y + q.y);
  }
  return p;
}

fb::Rect MuXFixture::windowRect(mui::MuElement* element) {
  fb::Point p = windowPos(element);
  fb::Size s = element->size();
  // x2 and y2 lie one past the last pixel, as the loops of allPixels and noPixel expect.
  return fb::Rect(p.x, p.y, p.x + s.width, p.y + s.height);
}

fb::Point MuXFixture::windowMiddle(mui::MuElement* element) {
  fb::Rect r = windowRect(element);
  return fb::Point((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
}

fb::Point MuXFixture::fieldMiddle(mui::MuEditWvw* edit) {
  // This rectangle is relative to the edit's own widget, so the edit's window position is added to
  // its middle.
  fb::Rect r = edit->widget().childRect(&edit->field());
  return windowPos(edit).translate(fb::Point((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2));
}

void settle() {
  Display* d = txtest::dpy();
  // The round trip brings the events already made by the server into the queue; without it
  // XPending could be 0 too early.
  XSync(d, False);
  hosttest::runUntil([d] { return XPending(d) == 0; });
}

void MuXFixture::click(fb::Point at, unsigned button) {
  // The pointer is placed in screen coordinates, hence the window's offset: (30, 40) in the window
  // is (50, 60) on the screen.
  xtest::click(windowX + at.x, windowY + at.y, button);
  settle();
}

void MuXFixture::doubleClick(fb::Point at) {
  xtest::click(windowX + at.x, windowY + at.y);
  // No settle() between the two clicks, so that waiting for the loop does not stretch the time
  // between them.
  xtest::click(windowX + at.x, windowY + at.y);
  settle();
}

void MuXFixture::key(const char* name) {
  EXPECT_EQ(0, xtest::run(std::string("xdotool key ") + name)) << name;
  settle();
}

// The text stands between single quotes in the command, so it must not contain one. The wait is
// for the edit's whole text to equal `expect`, including what it held before, and gives false
// after runUntil's default limit.
bool MuXFixture::typeInto(mui::MuEdit* edit, const char* keys, const char* expect) {
  EXPECT_EQ(0, xtest::run(std::string("xdotool type --delay 20 '") + keys + "'"));
  return runUntil([&] { return std::string(edit->text()) == expect; });
}

bool MuXFixture::runUntil(const std::function<bool()>& cond, int limitMs) {
  return hosttest::runUntil(cond, limitMs);
}

void MuXFixture::runFor(int ms) { hosttest::runFor(ms); }

bool looksLike(xtest::Rgb shown, xtest::Rgb exact) {
  if (xtest::variant() != xtest::Variant::depth16) return shown == exact;
  // Five bits of red and blue leave steps of 8, six bits of green steps of 4. The difference must
  // stay below a step: 255 shown as 248 passes for red, 247 does not.
  auto near = [](int a, int b, int step) { return a - b < step && b - a < step; };
  return near(shown.r, exact.r, 8) && near(shown.g, exact.g, 4) && near(shown.b, exact.b, 8);
}

xtest::Rgb rgb(const plat::Colour& c) {
  return xtest::Rgb{(uint8_t)c.r, (uint8_t)c.g, (uint8_t)c.b};
}

xtest::Rgb insideOf(const char* image) {
  zududi::NamedImageRef img = zududi::getNamedImage(image);
  // A one-pixel buffer of known format takes the middle pixel, whatever the image's own format; a
  // 32x32 image is read at (16, 16).
  fb::ManagedPixelBuffer one(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 1, 1));
  fb::copyRect(*img, fb::Point(img->width() / 2, img->height() / 2), one, fb::Rect(0, 0, 1, 1),
               fb::composeCopy);
  uint32_t p = one.getPixel(fb::Point(0, 0));
  // Red is in the high byte of the 24 bits: 0x336699 gives (51, 102, 153).
  return xtest::Rgb{(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p};
}

namespace {

std::string str(xtest::Rgb c) {
  char buf[32];
  snprintf(buf, sizeof buf, "(%d, %d, %d)", c.r, c.g, c.b);
  return buf;
}

} // namespace

::testing::AssertionResult allPixels(const xtest::Screenshot& shot, const fb::Rect& r,
                                     xtest::Rgb colour) {
  // Stops at the first pixel that differs, going row by row. An empty rectangle passes, here and
  // in noPixel.
  for (int y = r.y1; y < r.y2; y++)
    for (int x = r.x1; x < r.x2; x++)
      if (!looksLike(shot.at(x, y), colour))
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << str(shot.at(x, y)) << ", not "
               << str(colour) << " (" << shot.path << ")";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult noPixel(const xtest::Screenshot& shot, const fb::Rect& r,
                                   xtest::Rgb colour) {
  for (int y = r.y1; y < r.y2; y++)
    for (int x = r.x1; x < r.x2; x++)
      if (looksLike(shot.at(x, y), colour))
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << str(colour) << " (" << shot.path
               << ")";
  return ::testing::AssertionSuccess();
}

} // namespace muxtest
