#include "zudadu/uilibs/tx/TXWParent.h"

#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/TXWRoot.h"
#include "zudadu/uilibs/wvw/Widget.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

namespace tx {

namespace {

plat::LogSrc vlog("TXWParent");

const long hostEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                           EnterWindowMask | LeaveWindowMask | PointerMotionMask | ExposureMask |
                           StructureNotifyMask;

// Damage coordinates are 16-bit.
int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

fb::Rect clamp16(const fb::Rect& r) {
  return fb::Rect(clamp16(r.x1), clamp16(r.y1), clamp16(r.x2), clamp16(r.y2));
}

// The X pixel of a colour on the default visual; false on a visual that
// is not true colour (its colours would need allocating).
bool truePixel(const plat::Colour& c, unsigned long* pixel) {
  Display* dpy = display();
  const Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
  if (v->c_class != TrueColor && v->c_class != DirectColor) return false;
  auto channel = [](uint32_t value, unsigned long mask) -> unsigned long {
    if (!mask) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return (std::min<uint32_t>(value, 255) * max + 127) / 255 << shift;
  };
  *pixel = channel(c.r, v->red_mask) | channel(c.g, v->green_mask) | channel(c.b, v->blue_mask);
  return true;
}

} // namespace

TXWParent::TXWParent(wvw::Widget* child, TXWindow* parent, bool overrideRedirect)
    : TXWindow(1, 1, parent, 0, overrideRedirect), damageTimer_(this), tooltipTimer_(this),
      tooltip_((uint32_t)(300 * plat::displayPpmm() / 4), nullptr) {
  addEventHandler(this, true);
  addEventMask(hostEventMask);
  XSetWindowBackgroundPixmap(display(), win_, None);
  setChild(child);
}

TXWParent::~TXWParent() {
  life_.reset();
  if (isMapped()) {
    unmap();
    syncImage();
  }
  tooltipWidget_ = nullptr;
  tooltip_.hide();
  damageTimer_.cancel();
  tooltipTimer_.cancel();
}

void TXWParent::setChild(wvw::Widget* child) {
  if (child_ && child_ != child && child_->parent() == this) {
    // The tree leaves this window whatever the map state.
    if (child_ == tooltipWidget_ || tooltipWidget_) cancelTooltip();
    child_->clearParent();
    damageTimer_.cancel();
    image_.reset();
  }
  if (!child) {
    if (child_ && isMapped()) {
      unmap();
      syncImage();
    }
    child_ = nullptr;
    if (isMapped()) unmap();
    return;
  }
  child_ = child;
  child_->setEnabled(true);
  child_->setVisible(true);
}

void TXWParent::setVisible(bool visible) {
  if (visible && !isMapped()) {
    std::weak_ptr<int> alive = life_;
    showPageOnMap();
    if (alive.expired()) return;
  }
  if (!visible) {
    unmap();
  } else if (!isToplevel() || overrideRedirect_) {
    map();
  } else if (isMapped()) {
    raise();
  } else {
    mapNormal();
  }
  syncImage();
  if (!visible) return;
  // The server maps the window now, not when the loop next waits.
  XFlush(display());
  // The image later drawing goes into, when the first picture was made
  // without one: its making asks the server (the shared segment), which now
  // answers after it has shown the window.
  if (child_ && !image_ && child_->parent() == this) makeImage();
}

void TXWParent::showPageOnMap() {
  unsigned long pixel;
  if (!child_ || !truePixel(child_->colours().background, &pixel)) return;
  // The tree is attached and drawn before the map; the picture becomes the
  // window's background, which the server shows as it maps the window. It
  // is drawn a band at a time straight into a pixmap, without the image
  // (made after the map request: its shared segment costs round trips,
  // and its pages a trap each when first touched); where that cannot be
  // (rows not of whole pixels, or the server refused), the image is drawn
  // and a pixmap made over its shared segment (nothing copied) or else a
  // copy. The first exposure drops it.
  std::weak_ptr<int> alive = life_;
  attachTree(false);
  if (alive.expired() || !child_) return;
  Display* dpy = display();
  // The picture must cover the window (a background pixmap is tiled);
  // otherwise, or when the server refuses it, the window shows the
  // background colour.
  fb::Size size((int)width(), (int)height());
  Pixmap page = 0;
  if (size.width > 0 && size.height > 0 && child_->width() >= size.width &&
      child_->height() >= size.height) {
    wvw::Widget* child = child_;
    page = TXImage::drawnPixmap(win_, size, pixel,
                                [&](fb::FullFramePixelBuffer& band) { child->draw(band); });
    if (alive.expired() || !child_) {
      if (page) XFreePixmap(dpy, page);
      return;
    }
    if (!page) {
      makeImage();
      drawInto(image_->getRect());
      if (alive.expired() || !child_ || !image_) return;
      page = image_->sharedPixmap(win_);
      if (!page) page = image_->makePixmap(win_, pixel);
    }
    damage_.clear();
  }
  backgroundShown_ = true;
  if (!page) {
    XSetWindowBackground(dpy, win_, pixel);
    return;
  }
  XSetWindowBackgroundPixmap(dpy, win_, page);
  // The window holds the picture for as long as it is its background.
  XFreePixmap(dpy, page);
  pictureCurrent_ = true;
}

void TXWParent::resizeToChild() {
  if (child_) resize(child_->width(), child_->height());
}

void TXWParent::resized() {
  if (child_ && (child_->width() != (int)width() || child_->height() != (int)height()))
    child_->resize(fb::Size((int)width(), (int)height()));
  if (image_) image_->setSize((int)width(), (int)height());
  pictureCurrent_ = false;
}

void TXWParent::syncImage() {
  if (!child_) return;
  bool parented = child_->parent() == this;
  if (parented == isMapped()) return;
  if (isMapped()) {
    attachTree();
  } else {
    std::weak_ptr<int> alive = life_;
    child_->clearParent();
    if (alive.expired()) return;
    damageTimer_.cancel();
    image_.reset();
    pictureCurrent_ = false;
  }
}

void TXWParent::attachTree(bool withImage) {
  std::weak_ptr<int> alive = life_;
  child_->setParent(this, this, this);
  if (alive.expired() || !child_) return;
  child_->focusChanged(false, child_);
  if (alive.expired()) return;
  damage_.clear();
  image_.reset();
  if (withImage) makeImage();
}

void TXWParent::makeImage() {
  image_ = std::make_unique<TXImage>(fb::Size((int)width(), (int)height()));
}

// ---------------------------------------------------------------- WParent

void TXWParent::childDamaged(wvw::Widget*, const fb::Region& region) {
  pictureCurrent_ = false;
  if (!image_) return;
  damage_.unionWith(region);
  if (!damageTimer_.isStarted()) damageTimer_.start(10);
}

void TXWParent::bell() { XBell(display(), 0); }

void TXWParent::setFocus(wvw::Widget*) {}

bool TXWParent::hasFocus(wvw::Widget* child) { return child && child == child_; }

bool TXWParent::focusNext() { return false; }

bool TXWParent::focusPrev() { return false; }

bool TXWParent::isKeyDown(uint32_t keysym) {
  for (auto& [code, sym] : keysDown_) {
    (void)code;
    if (sym == keysym) return true;
  }
  return false;
}

plat::String TXWParent::getCutText() {
  const char* text = getSelectionText(clipboardAtom());
  return plat::String(text ? text : "");
}

void TXWParent::setCutText(const char* text) {
  setSelectionText(text ? (uint32_t)strlen(text) : 0, text, serverTime());
}

wvw::WRoot* TXWParent::rootOrigin(fb::Point& origin) {
  origin = origin.translate(screenPosition());
  return TXWRoot::instance();
}

void TXWParent::ensureVisible(wvw::Widget*, const fb::Rect&) {}

void TXWParent::startDrag(std::unique_ptr<wvw::WDragDropData> data) {
  drag_.begin(std::move(data), win_);
}

// ---------------------------------------------------------------- painting

void TXWParent::paintRect(const fb::Rect& rect) {
  if (!image_ || !child_) return;
  fb::Rect r = rect.intersect(image_->getRect())
                   .intersect(fb::Rect(0, 0, child_->width(), child_->height()));
  if (r.isEmpty()) return;
  drawInto(r);
  image_->put(win_, r, fb::Point(0, 0), defaultGC());
}

void TXWParent::drawInto(const fb::Rect& r) {
  int stride = 0;
  uint8_t* data = image_->getPixelsRW(r, &stride);
  // A view in the child's coordinates whose extent is r: the child draws
  // as a whole and the view clips it.
  fb::FullFramePixelBuffer view(image_->getPF(), r, image_->getColourMap(), data, stride);
  child_->draw(view);
}

void TXWParent::flushDamage() {
  if (!image_) {
    damage_.clear();
    return;
  }
  fb::Region area(clamp16(image_->getRect()));
  fb::Region todo;
  todo.swap(damage_);
  todo.intersectWith(area);
  int n = todo.numRects();
  const fb::RgnRect* boxes = todo.boxes();
  for (int i = 0; i < n; i++)
    paintRect(fb::Rect(boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2));
}

void TXWParent::handleExpose(XEvent* ev) {
  fb::Rect box;
  auto add = [&](int x, int y, int w, int h) {
    fb::Rect r(x, y, x + w, y + h);
    if (r.isEmpty()) return;
    if (box.isEmpty()) {
      box = r;
    } else {
      box = fb::Rect(std::min(box.x1, r.x1), std::min(box.y1, r.y1), std::max(box.x2, r.x2),
                     std::max(box.y2, r.y2));
    }
  };
  // Whether the server has filled every exposure merged here with the
  // window's background. It does for the Expose events it makes and, in a
  // window with a background, for the parts a copy could not take from a
  // hidden source (GraphicsExpose); not for an Expose another client sends.
  bool cleared = ev->type == Expose;
  auto merge = [&](const XEvent& e) {
    if (e.type == Expose) {
      cleared = cleared && !e.xexpose.send_event;
      add(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
    } else {
      add(e.xgraphicsexpose.x, e.xgraphicsexpose.y, e.xgraphicsexpose.width,
          e.xgraphicsexpose.height);
    }
  };
  merge(*ev);
  XEvent more;
  while (XCheckTypedWindowEvent(display(), win_, Expose, &more)) merge(more);
  while (XCheckTypedWindowEvent(display(), win_, GraphicsExpose, &more)) merge(more);
  // The server has filled an exposure with the background; while that is
  // the picture of the image as it is, there is nothing to paint.
  if (!box.isEmpty() && !(pictureCurrent_ && cleared)) paintRect(box);
  if (backgroundShown_ && image_ && ev->type == Expose) {
    pictureCurrent_ = false;
    // Shown and painted (a window manager may map it well after the map
    // request): from now on exposures are not cleared first.
    XSetWindowBackgroundPixmap(display(), win_, None);
    backgroundShown_ = false;
  }
}

// ---------------------------------------------------------------- events

void TXWParent::sendKey(int keycode, uint32_t keysym, bool down) {
  vlog.log(110, "keycode %d keysym 0x%x down %d win 0x%lx", keycode, keysym, down ? 1 : 0,
           (unsigned long)win_);
  if (down)
    keysDown_.emplace(keycode, keysym);  // a key already down keeps its first keysym
  else
    keysDown_.erase(keycode);
  if (child_) child_->deliverKey(keysym, down);
}

void TXWParent::handleKey(XKeyEvent* ev) {
  int keycode = (int)ev->keycode;
  if (ev->type == KeyRelease) {
    auto it = keysDown_.find(keycode);
    if (it == keysDown_.end()) return;
    sendKey(keycode, it->second, false);
    return;
  }
  char buf[256];
  KeySym ks = NoSymbol;
  XLookupString(ev, buf, sizeof buf, &ks, nullptr);
  if (ks == XK_ISO_Left_Tab) {
    if (ev->state & ShiftMask) {
      sendKey(keycode, XK_Tab, true);
      return;
    }
    std::weak_ptr<int> alive = life_;
    if (child_) child_->deliverKey(XK_Shift_L, true);
    if (alive.expired()) return;
    sendKey(keycode, XK_Tab, true);
    if (alive.expired()) return;
    if (child_) child_->deliverKey(XK_Shift_L, false);
    return;
  }
  sendKey(keycode, (uint32_t)ks, true);
}

void TXWParent::releaseAllKeys() {
  std::map<int, uint32_t> keys;
  keys.swap(keysDown_);
  std::weak_ptr<int> alive = life_;
  for (auto& [code, sym] : keys) {
    (void)code;
    if (alive.expired() || !child_) return;
    child_->deliverKey(sym, false);
  }
}

bool TXWParent::handleEvent(XEvent* ev) {
  Display* dpy = display();
  if (ev->type == MotionNotify) {
    // Only motion that directly follows in the queue is merged: a press or
    // release between two motions keeps its place, so a drag is seen as
    // press, move, release and not as the final move before the press.
    XEvent next;
    while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
      XPeekEvent(dpy, &next);
      if (next.type != MotionNotify || next.xmotion.window != win_) break;
      XNextEvent(dpy, ev);
    }
  }
  std::weak_ptr<int> alive = life_;
  if (drag_.handleEvent(ev, child_, win_, alive)) return true;

  switch (ev->type) {
  case LeaveNotify:
    if (ev->xcrossing.mode == NotifyNormal && child_) child_->pointerLeft();
    break;
  case KeyPress:
  case KeyRelease:
    cancelTooltip();
    handleKey(&ev->xkey);
    break;
  case ButtonPress:
  case ButtonRelease:
  case MotionNotify: {
    cancelTooltip();
    unsigned state = ev->type == MotionNotify ? ev->xmotion.state : ev->xbutton.state;
    uint8_t mask = (uint8_t)((state >> 8) & 0x1f);
    fb::Point pos;
    if (ev->type == MotionNotify) {
      pos = fb::Point(ev->xmotion.x, ev->xmotion.y);
    } else {
      pos = fb::Point(ev->xbutton.x, ev->xbutton.y);
      unsigned b = ev->xbutton.button;
      if (b >= 1 && b <= 5) {
        uint8_t bit = (uint8_t)(1u << (b - 1));
        mask = ev->type == ButtonPress ? (uint8_t)(mask | bit) : (uint8_t)(mask & ~bit);
      }
    }
    if (child_) child_->setMouseState(pos, mask);
    break;
  }
  case Expose:
  case GraphicsExpose:
    handleExpose(ev);
    break;
  case FocusOut:
    releaseAllKeys();
    break;
  case MapNotify:
  case UnmapNotify:
    syncImage();
    break;
  default:
    break;
  }
  return true;
}

// ---------------------------------------------------------------- input handlers

bool TXWParent::mouseMove(const fb::Point& position, wvw::Widget* target) {
  tooltipPos_ = position;
  tooltipWidget_ = target;
  tooltipTimer_.start(500);
  return false;
}

bool TXWParent::mouseLeave(wvw::Widget*) {
  cancelTooltip();
  return false;
}

bool TXWParent::parentCleared(wvw::Widget* target) {
  if (target == tooltipWidget_) cancelTooltip();
  return false;
}

void TXWParent::cancelTooltip() {
  tooltipWidget_ = nullptr;
  tooltipTimer_.cancel();
  tooltip_.hide();
}

bool TXWParent::timerExpired(plat::Timer* timer) {
  if (timer == &damageTimer_) {
    flushDamage();
  } else if (timer == &tooltipTimer_) {
    if (tooltipWidget_) {
      const char* text = tooltipWidget_->tooltip();
      if (text && *text) {
        tooltip_.setText(text);
        tooltip_.showAt(tooltipPos_.translate(fb::Point(2, 16)), tooltipWidget_);
      }
    }
  }
  return false;
}

} // namespace tx
