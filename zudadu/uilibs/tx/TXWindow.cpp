/*
 * Wraps one X window and keeps client-side copies of its size, mapping state, hints and event
 * mask, so that most changes need no question to the server. The windows share the lists of
 * windowLists(): the table from X id to object, the modal windows, the grabs and the selection
 * owners, which the methods here must keep free of dead windows. deliverEvent() first updates the
 * window's own state and calls its virtuals, then asks the registered handlers, newest first.
 * Since any of these calls may destroy the window, every running delivery has a Dispatch record on
 * the stack which the destructor marks as dead. The X window must exist before the methods that
 * use win_ are called.
 */
#include "zudadu/uilibs/tx/TXWindow.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/uilibs/tx/ErrorCatcher.h"
#include "zudadu/uilibs/tx/TXEventHandler.h"
#include "zudadu/uilibs/tx/TXWindowLists.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/select.h>
#include <unistd.h>

namespace tx {

plat::LogSrc txWindowLog("TXWindow");

namespace {

plat::LogSrc& vlog = txWindowLog;

// The application icon made by makeNetWmIcon; empty until then.
std::vector<long>& appIcon() {
  static std::vector<long> icon;
  return icon;
}

// "<company lower-cased>-<application>", made on first use.
const char* defaultClassName() {
  static std::string name = [] {
    std::string company = os::AppInfo::getCompany(true);
    // The cast matters: tolower() is undefined for a negative char.
    for (char& c : company) c = (char)tolower((unsigned char)c);
    return company + "-" + os::AppInfo::getApp(true);
  }();
  return name.c_str();
}

// One icon of size x size into out: width, height, then ARGB pixels.
bool iconPixels(std::vector<long>& out, const char* name, int size) {
  zududi::NamedImageRef img = zududi::getNamedImage(name, fb::Size(size, size));
  const zududi::NamedImagePixelBuffer& pb = *img;
  // An image that does not come in exactly the requested size is refused rather than scaled.
  if (pb.width() != size || pb.height() != size) return false;
  const fb::PixelFormat& pf = pb.getPF();
  if (pf.bpp != 8 && pf.bpp != 16 && pf.bpp != 32) return false;
  out.push_back(size);
  out.push_back(size);
  const fb::Rect& r = pb.getRect();
  for (int y = r.y1; y < r.y2; y++) {
    for (int x = r.x1; x < r.x2; x++) {
      uint32_t v = pb.getPixel(fb::Point(x, y));
      unsigned red, green, blue, alpha = 0xff;
      if (pf.trueColour) {
        // Scales a channel to 0..255 and gives 0 for a channel the format lacks. With 5 bits (max
        // 31) the value 16 becomes 16 * 255 / 31 = 131.
        auto ch = [&](int shift, int max) -> unsigned {
          return max ? ((v >> shift) & max) * 255u / (unsigned)max : 0u;
        };
        red = ch(pf.redShift, pf.redMax);
        green = ch(pf.greenShift, pf.greenMax);
        blue = ch(pf.blueShift, pf.blueMax);
        if (pf.alphaMax) alpha = ch(pf.alphaShift, pf.alphaMax);
        // Images are kept premultiplied; icons carry the plain colour.
        if (alpha && alpha < 255) {
          // Divides the alpha out again, rounded: red 64 at alpha 128 gives (64 * 255 + 64) / 128
          // = 128. The cap catches a colour larger than its alpha, and alpha 0 never gets here, so
          // there is no division by zero.
          red = std::min(255u, (red * 255 + alpha / 2) / alpha);
          green = std::min(255u, (green * 255 + alpha / 2) / alpha);
          blue = std::min(255u, (blue * 255 + alpha / 2) / alpha);
        }
      } else {
        fb::Colour c;
        if (!pb.getColourMap()) return false;
        pb.getColourMap()->getColour((int)v, &c);
        red = c.r;
        green = c.g;
        blue = c.b;
      }
      // Xlib takes format 32 property data as an array of long, even where long has 64 bits, hence
      // one long per pixel. Opaque 0x10, 0x20, 0x30 is stored as 0xff102030.
      out.push_back((long)((alpha << 24) | (red << 16) | (green << 8) | blue));
    }
  }
  return true;
}

} // namespace

bool makeNetWmIcon(std::vector<long>* icon, const char* imageName) {
  std::vector<long> data;
  // Room for both icons with their two size entries: 2 + 16 * 16 + 2 + 48 * 48 = 2564. The work is
  // done in a local vector, so a failure halfway leaves the caller's icon and the stored one as
  // they were.
  data.reserve(2564);
  if (!iconPixels(data, imageName, 16) || !iconPixels(data, imageName, 48)) return false;
  *icon = data;
  // setToplevel() reads this copy, so it sets the icon only on windows made top-level after this
  // call.
  appIcon() = std::move(data);
  return true;
}

// ---------------------------------------------------------------- tables

WindowLists& windowLists() {
  static WindowLists lists;
  return lists;
}

namespace {

// Finds the window that should have the grab now: the latest one in the list that wants this kind
// and is mapped. An unmapped window keeps its place in the list but is passed over.
TXWindow* holder(bool pointer) {
  const auto& grabs = windowLists().grabs;
  for (auto it = grabs.rbegin(); it != grabs.rend(); ++it) {
    TXWindow* w = *it;
    if ((pointer ? w->wantsPointerGrab() : w->wantsKeyboardGrab()) && w->isMapped()) return w;
  }
  return nullptr;
}

template <typename T>
void eraseAll(std::vector<T>& v, const T& value) {
  // Removes every copy of the value and keeps the order of the rest; a value that is not there
  // changes nothing.
  v.erase(std::remove(v.begin(), v.end(), value), v.end());
}

} // namespace

TXWindow* TXWindow::find(Window w) {
  auto& table = windowLists().table;
  auto it = table.find(w);
  return it == table.end() ? nullptr : it->second;
}

TXWindow* TXWindow::modalWindow() {
  auto& modal = windowLists().modal;
  return modal.empty() ? nullptr : modal.back();
}

TXWindow* TXWindow::pointerGrabHolder() { return holder(true); }
TXWindow* TXWindow::keyboardGrabHolder() { return holder(false); }

// ---------------------------------------------------------------- life

TXWindow::TXWindow(uint32_t width, uint32_t height, TXWindow* parent, uint32_t borderWidth,
                   bool overrideRedirect, bool create)
    : width_(width), height_(height), overrideRedirect_(overrideRedirect) {
  // The flags field says which hints count, so a zeroed structure means no hints at all.
  memset(&sizeHints_, 0, sizeof sizeHints_);
  memset(&wmHints_, 0, sizeof wmHints_);
  // Without create there is no X window yet, and createWindow() must be called before the window
  // is used.
  if (create)
    createWindow(parent, borderWidth, greyPixel(Grey::background), colourMap(), CopyFromParent,
                 CopyFromParent);
}

TXWindow::~TXWindow() {
  // Deliveries can be nested, so the whole chain is marked, not just the innermost one.
  for (Dispatch* d = dispatch_; d; d = d->outer) d->alive = false;
  // Done while the X window still exists: it gives up this window's grabs and passes them to the
  // next window in the list that wants them.
  setGrab(false, false, 0, true);
  WindowLists& lists = windowLists();
  if (win_) lists.table.erase(win_);
  eraseAll(lists.modal, this);
  eraseAll(lists.grabs, this);
  for (auto& [selection, time] : ownedSelections_) {
    (void)time;
    auto it = lists.owners.find(selection);
    // Another window may have taken the selection over since; its entry must stay.
    if (it != lists.owners.end() && it->second == this) lists.owners.erase(it);
  }
  // After a foreign destroy the id is no longer valid, and destroying it again would raise an X
  // error.
  if (win_ && !destroyedByOthers_) XDestroyWindow(display(), win_);
}

// Takes the window out of the shared lists while the object lives on until its owner deletes it.
// win_ keeps its old value; the flag stops the destructor from using it, and mapped_ = false turns
// setInputFocus() and setNetWmState() into no-ops.
void TXWindow::destroyedByOthers() {
  vlog.info("Window %lx destroyed by another client", (unsigned long)win_);
  destroyedByOthers_ = true;
  mapped_ = false;
  windowDestroyedByOthers(win_);
  WindowLists& lists = windowLists();
  lists.table.erase(win_);
  eraseAll(lists.modal, this);
  eraseAll(lists.grabs, this);
}

void TXWindow::createWindow(TXWindow* parent, uint32_t borderWidth, unsigned long background,
                            Colormap cmap, int depth, Visual* visual) {
  PLAT_ASSERT_TEXT(!win_, "!win_");
  XSetWindowAttributes attr;
  memset(&attr, 0, sizeof attr);
  attr.background_pixel = background;
  attr.border_pixel = 0;
  attr.override_redirect = overrideRedirect_ ? True : False;
  attr.colormap = cmap;
  // Border pixel and colormap are always given: with a depth or visual other than the parent's,
  // the server rejects a window that would inherit them.
  win_ = XCreateWindow(display(), parent ? parent->win_ : rootWindow(), 0, 0, width_, height_,
                       borderWidth, depth, CopyFromParent, visual,
                       CWBackPixel | CWBorderPixel | CWOverrideRedirect | CWColormap, &attr);
  // Child windows are shown at once; a window on the root stays unmapped until one of the mapping
  // methods is called.
  if (parent) {
    XMapWindow(display(), win_);
    mapped_ = everMapped_ = true;
  }
  addEventMask(FocusChangeMask | PropertyChangeMask);
  // From here on find() can lead from the X id in an event to this object.
  windowLists().table[win_] = this;
}

void TXWindow::setToplevel(const char* name, TXDeleteWindowCallback* callback,
                           const char* className) {
  Display* dpy = display();
  toplevel_ = true;
  // Window managers leave override-redirect windows alone, so a top-level window must not be one.
  if (overrideRedirect_) setOverrideRedirect(false);
  // The atoms in their one batch first: XSetWMProperties then finds
  // WM_LOCALE_NAME in Xlib's atom cache instead of asking the server.
  Atom protocols[2] = {wmTakeFocusAtom(), wmDeleteWindowAtom()};

  memset(&wmHints_, 0, sizeof wmHints_);
  wmHints_.flags = InputHint | StateHint;
  wmHints_.input = True;
  wmHints_.initial_state = NormalState;

  std::string resName = name ? name : "";
  std::string resClass = className ? className : defaultClassName();
  XClassHint classHint;
  // XClassHint wants non-const pointers, so they point into the two local strings, which live
  // until the call is done.
  classHint.res_name = resName.data();
  classHint.res_class = resClass.data();
  XSetWMProperties(dpy, win_, nullptr, nullptr, nullptr, 0, &sizeHints_, &wmHints_, &classHint);
  setTitle(name);

  deleteCallback_ = callback;
  // Without a callback the count of 1 announces just the first atom, so the window manager is not
  // told that the window handles delete requests.
  XSetWMProtocols(dpy, win_, protocols, callback ? 2 : 1);

  // Brings the ConfigureNotify, MapNotify and UnmapNotify events from which deliverEvent() follows
  // size and mapping.
  addEventMask(StructureNotifyMask);
  long pid = (long)getpid();
  changeProperty(win_, netWmPidAtom(), XA_CARDINAL, 32, &pid, 1);
  const std::vector<long>& icon = appIcon();
  if (!icon.empty())
    changeProperty(win_, netWmIconAtom(), XA_CARDINAL, 32, icon.data(), (int)icon.size());
}

// ---------------------------------------------------------------- properties

void TXWindow::setTitle(const char* text) {
  Display* dpy = display();
  const char* t = text ? text : "";
  // The older name property holds Latin-1 text, while the EWMH properties set below carry the full
  // UTF-8 title.
  plat::String latin1 = plat::utf8ToLatin1(t);
  XStoreName(dpy, win_, latin1.c_str());
  XSetIconName(dpy, win_, t);
  int len = (int)strlen(t);
  changeProperty(win_, netWmNameAtom(), utf8StringAtom(), 8, t, len);
  changeProperty(win_, netWmIconNameAtom(), utf8StringAtom(), 8, t, len);
}

void TXWindow::sendHints() { XSetWMNormalHints(display(), win_, &sizeHints_); }

void TXWindow::setMinSize(int w, int h) {
  sizeHints_.min_width = w;
  sizeHints_.min_height = h;
  // The limit holds only when both values are non-zero: (200, 0) removes it just as (0, 0) does.
  if (w && h)
    sizeHints_.flags |= PMinSize;
  else
    sizeHints_.flags &= ~PMinSize;
  sendHints();
}

void TXWindow::setMaxSize(int w, int h) {
  sizeHints_.max_width = w;
  sizeHints_.max_height = h;
  if (w && h)
    sizeHints_.flags |= PMaxSize;
  else
    sizeHints_.flags &= ~PMaxSize;
  sendHints();
}

void TXWindow::setFixedSize(bool fixed) {
  if (fixed) {
    // Fixes the window at the size it has at this moment, by making minimum and maximum equal.
    // resize() therefore has to lift the limits and call this again.
    sizeHints_.min_width = sizeHints_.max_width = (int)width_;
    sizeHints_.min_height = sizeHints_.max_height = (int)height_;
    sizeHints_.flags |= PMinSize | PMaxSize;
  } else {
    sizeHints_.flags &= ~(PMinSize | PMaxSize);
  }
  fixedSize_ = fixed;
  sendHints();
}

void TXWindow::setPosition(const fb::Point& p, bool move) {
  sizeHints_.x = p.x;
  sizeHints_.y = p.y;
  // Marks the position as chosen by the user, which window managers tend to respect more than one
  // chosen by the program.
  sizeHints_.flags |= USPosition;
  sendHints();
  if (move) XMoveWindow(display(), win_, p.x, p.y);
}

fb::Point TXWindow::screenPosition() const {
  int x = 0, y = 0;
  Window child = 0;
  // Asks the server, because a window manager may have put the window into a frame, and its
  // position within that frame says nothing about the screen.
  XTranslateCoordinates(display(), win_, rootWindow(), 0, 0, &x, &y, &child);
  return fb::Point(x, y);
}

void TXWindow::centreOnScreen() {
  Display* dpy = display();
  int sw = DisplayWidth(dpy, DefaultScreen(dpy));
  int sh = DisplayHeight(dpy, DefaultScreen(dpy));
  // A 400 x 300 window on a 1920 x 1080 screen goes to (755, 375), which is 5 pixels left of and
  // 15 above the exact centre.
  setPosition(fb::Point((sw - (int)width_ - 10) / 2, (sh - (int)height_ - 30) / 2), true);
}

void TXWindow::setOverrideRedirect(bool on) {
  overrideRedirect_ = on;
  XSetWindowAttributes attr;
  attr.override_redirect = on ? True : False;
  // The server looks at this attribute when the window is mapped, so a change to a mapped window
  // counts from its next mapping.
  XChangeWindowAttributes(display(), win_, CWOverrideRedirect, &attr);
}

void TXWindow::raise() {
  XRaiseWindow(display(), win_);
  // Restacking alone does not activate the window; this message asks an EWMH window manager to do
  // so.
  sendRootMessage(win_, netActiveWindowAtom(), 1, 0, 0, 0, 0);
}

void TXWindow::map() {
  XMapWindow(display(), win_);
  // Set without waiting for MapNotify, so that a setGrab() right after this call already counts
  // the window as mapped.
  mapped_ = everMapped_ = true;
}

void TXWindow::setInitialState(int state) {
  wmHints_.flags |= StateHint;
  wmHints_.initial_state = state;
  sendWmHints();
}

// This window is the only one to set its hints: the copy kept is what the
// server holds, and changing one needs no round trip to read the others.
void TXWindow::sendWmHints() { XSetWMHints(display(), win_, &wmHints_); }

void TXWindow::mapNormal() {
  // A window that was never mapped has no state to withdraw first.
  if (everMapped_) unmap();
  // A window manager reads the initial state when a withdrawn window is mapped. That is why a
  // window mapped before is withdrawn first, and why the hint is sent ahead of the map request.
  setInitialState(NormalState);
  XMapWindow(display(), win_);
  mapped_ = everMapped_ = true;
}

void TXWindow::iconify() {
  // A mapped window is iconified by a request to the window manager, an unmapped one by mapping it
  // with the iconic initial state. In the second case mapped_ stays false, as the window is not
  // expected on the screen.
  if (mapped_) {
    sendRootMessage(win_, wmChangeStateAtom(), IconicState);
  } else {
    setInitialState(IconicState);
    XMapWindow(display(), win_);
    everMapped_ = true;
  }
}

void TXWindow::unmap() {
  Display* dpy = display();
  XUnmapWindow(dpy, win_);
  // An unmapped window must not go on being the modal one; showing it again does not put it back
  // into the list.
  eraseAll(windowLists().modal, this);
  // ICCCM asks for this synthetic event when a top-level window is withdrawn. An iconified window
  // is already unmapped, so XUnmapWindow alone would produce no event and the window manager would
  // not notice.
  if (toplevel_ && !overrideRedirect_) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xunmap.type = UnmapNotify;
    ev.xunmap.event = rootWindow();
    ev.xunmap.window = win_;
    ev.xunmap.from_configure = False;
    XSendEvent(dpy, rootWindow(), False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
    XSync(dpy, False);
  }
  mapped_ = false;
}

void TXWindow::resize(int w, int h) {
  // X does not allow windows of zero width or height.
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  Display* dpy = display();
  // Only a window that was mapped can have been resized by someone else
  // (a window manager); before that the size is the one last asked for.
  if (everMapped_) XSync(dpy, False);
  XEvent ev;
  bool seen = false;
  uint32_t cw = 0, ch = 0;
  // Takes the waiting size reports off the queue and keeps the last. deliverEvent() will not see
  // them any more, so a foreign change has to be passed on to resized() here.
  while (XCheckTypedWindowEvent(dpy, win_, ConfigureNotify, &ev)) {
    seen = true;
    cw = (uint32_t)ev.xconfigure.width;
    ch = (uint32_t)ev.xconfigure.height;
  }
  if (seen && (cw != width_ || ch != height_)) {
    // Someone else resized the window: whoever draws it must know, even
    // when that already is the size asked for.
    width_ = cw;
    height_ = ch;
    resized();
  }
  if ((uint32_t)w == width_ && (uint32_t)h == height_) return;
  if (fixedSize_) {
    // With minimum and maximum still at the old size, the window manager could refuse the new one.
    // The limits are lifted first, and setFixedSize(true) sets them again from width_ and height_,
    // which must hold the new size by then.
    sizeHints_.flags &= ~(PMinSize | PMaxSize);
    sendHints();
    XResizeWindow(dpy, win_, (unsigned)w, (unsigned)h);
    width_ = (uint32_t)w;
    height_ = (uint32_t)h;
    resized();
    setFixedSize(true);
  } else {
    XResizeWindow(dpy, win_, (unsigned)w, (unsigned)h);
    // Recorded at once, so the ConfigureNotify that confirms this size is not taken for another
    // change and resized() runs once.
    width_ = (uint32_t)w;
    height_ = (uint32_t)h;
    resized();
  }
}

// Parts missing from the user's geometry come from def. With def from (10, 20) to (410, 320) the
// default text is "400x300+10+20", and a user's "500x200" gives a 500 x 200 window at (10, 20).
void TXWindow::setGeometry(const char* userGeometry, const fb::Rect& def) {
  char defText[64];
  snprintf(defText, sizeof defText, "%dx%d+%d+%d", def.width(), def.height(), def.x1, def.y1);
  int x = 0, y = 0, w = 0, h = 0, gravity = 0;
  XWMGeometry(display(), DefaultScreen(display()),
              userGeometry && *userGeometry ? userGeometry : nullptr, defText, 0, &sizeHints_,
              &x, &y, &w, &h, &gravity);
  // The gravity tells which corner the position refers to, as for "-0-0" at the bottom right. It
  // is stored before setPosition(), which sends the hints.
  sizeHints_.win_gravity = gravity;
  sizeHints_.flags |= PWinGravity;
  setPosition(fb::Point(x, y), true);
  resize(w, h);
}

void TXWindow::setBorderWidth(uint32_t width) {
  XWindowChanges changes;
  changes.border_width = (int)width;
  XConfigureWindow(display(), win_, CWBorderWidth, &changes);
}

void TXWindow::setInputHint(bool on) {
  wmHints_.flags |= InputHint;
  wmHints_.input = on ? True : False;
  sendWmHints();
}

void TXWindow::setStartIconic(bool on) { setInitialState(on ? IconicState : NormalState); }

void TXWindow::setUrgency(bool on) {
  if (on)
    wmHints_.flags |= XUrgencyHint;
  else
    wmHints_.flags &= ~XUrgencyHint;
  sendWmHints();
}

void TXWindow::setInputFocus(Time time) {
  if (!mapped_) return;
  // The server refuses the focus to a window that is not viewable, and mapped_ cannot rule that
  // out: a parent may be unmapped, or the state may have just changed.
  ErrorCatcher catcher(plat::LogLevelDebug);
  XSetInputFocus(display(), win_, RevertToParent, time);
}

void TXWindow::addEventMask(long mask) {
  eventMask_ |= mask;
  // XSelectInput replaces this client's whole mask for the window, so the sum of what was asked
  // for is kept and sent.
  XSelectInput(display(), win_, eventMask_);
}

void TXWindow::removeEventMask(long mask) {
  // Requests are not counted: a bit that two users added is gone for both after one removal.
  eventMask_ &= ~mask;
  XSelectInput(display(), win_, eventMask_);
}

void TXWindow::addEventHandler(TXEventHandler* handler, bool add) {
  // A handler is in the list at most once. Adding it again moves it to the end, where it is asked
  // first.
  eraseAll(handlers_, handler);
  // A handler removed during a delivery, perhaps because it is being destroyed, must not be called
  // from a snapshot taken earlier. A newly added one first sees the next event.
  for (Dispatch* d = dispatch_; d; d = d->outer) eraseAll(d->snapshot, handler);
  if (add) handlers_.push_back(handler);
}

void TXWindow::setGrab(bool pointer, bool keyboard, Cursor cursor, bool keyboardOwnerEvents) {
  Display* dpy = display();
  // Compares the holder before and after the change and talks to the server only when it differs.
  // If popup B grabs while A holds, B takes over; when B lets go, A is the latest in the list
  // again and gets the grab back.
  TXWindow* oldPointer = pointerGrabHolder();
  TXWindow* oldKeyboard = keyboardGrabHolder();
  auto& grabs = windowLists().grabs;
  eraseAll(grabs, this);
  grabPointer_ = pointer;
  grabKeyboard_ = keyboard;
  grabCursor_ = cursor;
  keyboardOwnerEvents_ = keyboardOwnerEvents;
  if (pointer || keyboard) grabs.push_back(this);
  TXWindow* newPointer = pointerGrabHolder();
  TXWindow* newKeyboard = keyboardGrabHolder();
  if (newPointer != oldPointer) {
    if (oldPointer) XUngrabPointer(dpy, CurrentTime);
    // With noGrabParam set the lists are kept as usual, but the server is not asked for a grab.
    if (newPointer && !noGrabParam) {
      int status = XGrabPointer(dpy, newPointer->win_, True,
                                ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                GrabModeAsync, GrabModeAsync, None, newPointer->grabCursor_,
                                CurrentTime);
      if (status != 0) vlog.error("XGrabPointer failed: %d", status);
    }
  }
  if (newKeyboard != oldKeyboard) {
    if (oldKeyboard) XUngrabKeyboard(dpy, CurrentTime);
    if (newKeyboard && !noGrabParam) {
      int status = XGrabKeyboard(dpy, newKeyboard->win_,
                                 newKeyboard->keyboardOwnerEvents_ ? True : False, GrabModeAsync,
                                 GrabModeAsync, CurrentTime);
      if (status != 0) vlog.error("XGrabKeyboard failed: %d", status);
    }
  }
}

void TXWindow::addToModalList() { windowLists().modal.push_back(this); }

void TXWindow::setNetWmState(int action, Atom a, Atom b) {
  // On a window that is not mapped the call does nothing; the state is not remembered for later.
  if (mapped_) sendRootMessage(win_, netWmStateAtom(), action, (long)a, (long)b, 0, 0);
}

void TXWindow::setMotifHints(long flags, long functions, long decorations, long inputMode,
                             long status) {
  long hints[5] = {flags, functions, decorations, inputMode, status};
  changeProperty(win_, motifWmHintsAtom(), motifWmHintsAtom(), 32, hints, 5);
}

bool TXWindow::isHidden(bool* known) const {
  if (known) *known = false;
  PropertyData p;
  // The EWMH state is asked first and WM_STATE serves as the fallback. known tells the caller
  // whether either property was there, so that a false result can be told from no answer.
  getProperty(p, win_, netWmStateAtom(), XA_ATOM, false);
  if (p.ok && p.type == XA_ATOM && p.format == 32) {
    if (known) *known = true;
    // An existing but empty list is an answer too: not hidden.
    const unsigned long* atoms = (const unsigned long*)p.data;
    for (unsigned long i = 0; atoms && i < p.items; i++)
      if (atoms[i] == netWmStateHiddenAtom()) return true;
    return false;
  }
  uint32_t state = 0;
  if (getProperty32(win_, wmStateAtom(), wmStateAtom(), &state)) {
    if (known) *known = true;
    // Iconic and withdrawn both count as hidden.
    return state != NormalState;
  }
  return false;
}

bool TXWindow::waitForEvent(int type, int timeoutMs, XEvent* out) {
  Display* dpy = display();
  if (timeoutMs < 0) timeoutMs = 0;
  // 100 ns ticks.
  int64_t deadline = plat::monotonicNow() + (int64_t)timeoutMs * 10000;
  int fd = ConnectionNumber(dpy);
  for (;;) {
    // Looks before the deadline is checked, so a timeout of 0 still finds an event already queued.
    // Other events stay in the queue, and when nothing matches Xlib sends the buffered requests
    // before the wait.
    if (XCheckTypedWindowEvent(dpy, win_, type, out)) return true;
    int64_t now = plat::monotonicNow();
    if (now >= deadline) return false;
    // FD_SET with a descriptor beyond FD_SETSIZE would write outside the set.
    if (fd < 0 || fd >= FD_SETSIZE) throw plat::SystemException("select", EMFILE);
    int64_t remain = deadline - now;
    // Rounds up and adds one, so that select does not return just short of the deadline: 25000
    // ticks (2.5 ms) become 3, then 4 ms.
    int64_t ms = (remain + 9999) / 10000;
    if (ms != 0 && ms < 0x7fffffff) ms += 1;
    fd_set rfds;
    FD_ZERO(&rfds);
    FD_SET(fd, &rfds);
    struct timeval tv;
    tv.tv_sec = (time_t)(ms / 1000);
    tv.tv_usec = (suseconds_t)(ms % 1000) * 1000;
    int n = select(fd + 1, &rfds, nullptr, nullptr, &tv);
    if (n < 0) {
      // A signal ended the wait early; the loop works out the remaining time afresh.
      if (errno == EINTR) continue;
      throw plat::SystemException("select", errno);
    }
    // Reads what arrived into Xlib's queue.
    if (n > 0) XEventsQueued(dpy, QueuedAfterReading);
  }
}

void TXWindow::drawBevelBox(GC gc, int x, int y, int w, int h, int bevel, unsigned long fill,
                            unsigned long topLeft, unsigned long bottomRight) {
  Display* dpy = display();
  // A box too small to have an inside gets its edges only.
  if (w > 2 * bevel && h > 2 * bevel) {
    XSetForeground(dpy, gc, fill);
    XFillRectangle(dpy, win_, gc, x + bevel, y + bevel, (unsigned)(w - 2 * bevel),
                   (unsigned)(h - 2 * bevel));
  }
  XSetForeground(dpy, gc, topLeft);
  XFillRectangle(dpy, win_, gc, x, y, (unsigned)w, (unsigned)bevel);
  XFillRectangle(dpy, win_, gc, x, y, (unsigned)bevel, (unsigned)h);
  XSetForeground(dpy, gc, bottomRight);
  // Drawn over the top and left edges, each line starting one pixel further in, which gives
  // slanted corners. For a 10 x 10 box at (0, 0) with bevel 2 the bottom lines are y = 9 from x =
  // 0 and y = 8 from x = 1.
  for (int i = 0; i < bevel; i++) {
    XDrawLine(dpy, win_, gc, x + i, y + h - 1 - i, x + w - 1, y + h - 1 - i);
    XDrawLine(dpy, win_, gc, x + w - 1 - i, y + i, x + w - 1 - i, y + h - 1);
  }
}

// ---------------------------------------------------------------- events

void TXWindow::deliverEvent(XEvent* ev) {
  Display* dpy = display();
  if (ev->type == ClientMessage && ev->xclient.message_type == wmProtocolsAtom() &&
      (Atom)ev->xclient.data.l[0] == wmDeleteWindowAtom() && deleteCallback_) {
    // The callback may delete this window, so no member is touched afterwards.
    deleteCallback_->deleteWindow(this);
    return;
  }
  // The program takes its own windows out of the table before it destroys
  // them: this one another client destroyed.
  if (ev->type == DestroyNotify && ev->xdestroywindow.window == win_ && !destroyedByOthers_) {
    destroyedByOthers();
    // It cannot be shown again: it is closed as by the window manager.
    if (deleteCallback_) {
      deleteCallback_->deleteWindow(this);
      return;
    }
  }

  // The own bookkeeping may call virtuals that destroy the window.
  Dispatch d;
  // Links this delivery to the one it may be nested in; both the destructor and addEventHandler()
  // walk this chain.
  d.outer = dispatch_;
  dispatch_ = &d;

  switch (ev->type) {
  case ConfigureNotify:
    if (ev->xconfigure.window == win_) {
      // While a window is being dragged to a new size many reports queue up. Just the newest is
      // used, and as it replaces *ev the handlers see that one as well.
      XEvent later;
      while (XCheckTypedWindowEvent(dpy, win_, ConfigureNotify, &later)) *ev = later;
      bool changed = (uint32_t)ev->xconfigure.width != width_ ||
                     (uint32_t)ev->xconfigure.height != height_;
      width_ = (uint32_t)ev->xconfigure.width;
      height_ = (uint32_t)ev->xconfigure.height;
      configured();
      // configured() may have destroyed the window, hence the look at the local record before
      // another member is used.
      if (d.alive && changed) resized();
    }
    break;
  case FocusIn:
  case FocusOut:
    focused_ = ev->type == FocusIn;
    focusChanged();
    break;
  case MapNotify:
  case UnmapNotify:
    // Reports about other windows, such as children, are ignored. UnmapNotify has its window field
    // in the same place as MapNotify, so xmap serves for both.
    if (ev->xmap.window == win_) {
      mapped_ = ev->type == MapNotify;
      mapChanged();
    }
    break;
  case SelectionRequest:
    processSelectionRequest(&ev->xselectionrequest);
    break;
  case SelectionNotify:
    processSelectionNotify(&ev->xselection);
    break;
  case SelectionClear:
    processSelectionClear(&ev->xselectionclear);
    break;
  case PropertyNotify:
    if (incrProperty_ && ev->xproperty.atom == incrProperty_) processIncrProperty(&ev->xproperty);
    break;
  case ClientMessage:
    if (ev->xclient.message_type == wmProtocolsAtom() &&
        (Atom)ev->xclient.data.l[0] == wmTakeFocusAtom() && mapped_)
      takeFocus((Time)ev->xclient.data.l[1]);
    break;
  default:
    break;
  }

  if (d.alive) {
    // Handlers may add or remove handlers while they run, so the loop works on a copy. It goes
    // from the newest to the oldest and stops at the first that returns true or when the window is
    // gone.
    d.snapshot = handlers_;
    while (d.alive && !d.snapshot.empty()) {
      TXEventHandler* h = d.snapshot.back();
      d.snapshot.pop_back();
      if (h->handleEvent(ev)) break;
    }
  }
  // After a destruction dispatch_ no longer exists and must not be written.
  if (d.alive) dispatch_ = d.outer;
}

} // namespace tx
