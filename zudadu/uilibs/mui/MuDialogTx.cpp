/*
 * Joins the element tree's root and an X top-level window in one object, so element calls turn
 * into window requests, and window events come back as layouts, key presses and focus reports.
 * Showing goes through beforeShow, which fits and places the window before it is mapped; a size
 * change enters at resized, which ends in layoutChildren. The canvas borrows colours_, and
 * menuBarElement_ points at a panel that MuDialog owns, so the destructor has to take things apart
 * in a fixed order.
 */
#include "zudadu/uilibs/mui/MuDialogTx.h"

#include "zudadu/base/plat/Colours.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/MuMenuBarWvw.h"
#include "zudadu/uilibs/mui/MuiWvw.h"
#include "zudadu/uilibs/mui/WDialogBorder.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/TXWRoot.h"

#include <algorithm>

namespace mui {

namespace {

// _MOTIF_WM_HINTS: which fields count, and the window functions.
constexpr long motifFunctionsAndDecorations = 3;
// The Motif function bits. Value 1 (MWM_FUNC_ALL) is left out, since it would turn the other bits
// into exclusions.
constexpr long fnResize = 2, fnMove = 4, fnMinimize = 8, fnMaximize = 16, fnClose = 32;
constexpr long decorationsAll = 1;

// _NET_WM_MOVERESIZE: a move, started by button 1, asked by a normal
// application.
constexpr long moveResizeMove = 8, moveResizeButton = 1, moveResizeSource = 1;

const plat::Colour defaultBackground{216, 216, 216};

tx::TXWindow* ownerWindow(MuDialog* parentDialog, unsigned long parentWindow) {
  if (parentDialog) return parentDialog->window();
  return parentWindow ? tx::TXWindow::find((Window)parentWindow) : nullptr;
}

long windowFunctions(uint32_t flags) {
  // All five bits make 62; fixedSize with noHide takes away 18 and 8 and leaves 36, which is move
  // and close.
  long f = fnResize | fnMove | fnMinimize | fnMaximize | fnClose;
  if (flags & MuDialog::fixedSize) f &= ~(fnResize | fnMaximize);
  if (flags & MuDialog::noHide) f &= ~fnMinimize;
  if (flags & MuDialog::disableClose) f &= ~fnClose;
  return f;
}

} // namespace

MuDialog* MuDialogTx::factory(const char* name, const char* title, const fb::Size& size,
                              uint32_t flags, MuDialog* parentDialog,
                              unsigned long parentWindow) {
  return new MuDialogTx(name, title, size, flags, parentDialog, parentWindow);
}

MuDialogTx::MuDialogTx(const char* name, const char* title, const fb::Size& size,
                       uint32_t flags, MuDialog* parentDialog, unsigned long parentWindow)
    : MuDialog(name, title, size, flags, parentDialog),
      tx::TXDialog(ownerWindow(parentDialog, parentWindow), title ? title : "", false) {
  // A missing root or one of another type casts to null and gives the default colours. colours_ is
  // the dialog's own copy, so styleChanged can alter its background without touching the root's.
  auto* root = dynamic_cast<MuiWvw*>(Mui::current());
  colours_ = root ? *root->layoutColours() : wvw::WColours::defaults();

  if (flags & fitContent) {
    // The size is the window's from the start, without the resize round
    // trip; the X window takes it too, or one whose fitted height equals
    // the given one would stay at 1x1.
    width_ = (uint32_t)std::max(0, size.width);
    height_ = (uint32_t)std::max(0, size.height);
    // X rejects a window of zero width or height, hence the minimum of 1.
    XResizeWindow(tx::display(), win_, std::max(1u, width_), std::max(1u, height_));
    tx::TXWParent::resized();
  } else {
    tx::TXDialog::resize(size);
  }

  if (flags & (fixedSize | absFixedSize)) setFixedSize(true);
  if (flags & (overrideRedirect | popup)) setOverrideRedirect(true);

  if ((flags & noDecorations) && !tx::wmSupports(tx::netWmMoveResizeAtom())) {
    // Cleared in the local copy for the hints below and in the stored flags for later readers.
    flags &= ~(uint32_t)noDecorations;
    setFlags(flags);
  }
  setMotifHints(motifFunctionsAndDecorations, windowFunctions(flags),
                (flags & noDecorations) ? 0 : decorationsAll, 0, 0);

  if (flags & framed) {
    border_ = std::make_unique<WDialogBorder>(&canvas());
    setChild(border_.get());
    border_->resize(fb::Size((int)width(), (int)height()));
  }

  canvas().setColours(&colours_);
  setCommon(std::make_unique<MuCommonWvw>(this, &canvas()));
}

MuDialogTx::~MuDialogTx() {
  // TXDialog is the later base and so is destroyed before MuDialog. Left to ~MuDialog, the panels
  // would outlive the canvas that holds their widgets.
  deleteChildren();
  menuBarElement_ = nullptr;
  focusWidget_ = nullptr;
  // The window lets go of the border (and unmaps) before it goes.
  setChild(nullptr);
  border_.reset();
  setCommon(nullptr);
}

// ---- Element operations.

void MuDialogTx::beforeShow() {
  const uint32_t f = flags();
  resized(&canvas());
  // The fit may change the height, so the panels are laid out again after it, and centring below
  // works with the fitted size.
  if (!(f & absFixedSize) && (f & (fixedSize | fitContent))) fitHeight();
  layoutChildren();

  if (!placed() && !isMapped()) {
    tx::TXWindow* o = owner();
    if (o && o->isMapped()) {
      fb::Point at = o->screenPosition();
      // An owner at x 100 and 800 wide puts a dialog 400 wide at 300. The casts come before the
      // subtraction, so a dialog wider than its owner gets a negative offset and not a wrapped
      // one.
      at.x += ((int)o->width() - (int)width()) / 2;
      at.y += ((int)o->height() - (int)height()) / 2;
      setPosition(at, true);
    } else {
      centreOnScreen();
    }
  }
  // Off while the window is being mapped, so that the window manager does not hand it the
  // keyboard; setShown turns it on again after show(), except with overrideRedirect.
  if (f & noFocusOnMap) setInputHint(false);
}

void MuDialogTx::setShown(bool shown) {
  const uint32_t f = flags();
  if (!shown) {
    endModal(false);
    if (f & popup) setGrab(false, false, 0, true);
    return;
  }
  if (f & modalLoop) {
    runModal();
    return;
  }
  show();
  if (f & (overrideRedirect | popup)) raise();
  if (f & stayAbove) setNetWmState(1, tx::netWmStateAboveAtom());
  if (f & modal) addToModalList();
  if ((f & noFocusOnMap) && !(f & overrideRedirect)) setInputHint(true);
  // Follows show(), as X refuses a pointer grab on a window that is not viewable.
  if (f & popup) setGrab(true, true, 0, true);
}

bool MuDialogTx::isShown() { return isMapped(); }

void MuDialogTx::setFocus() { raise(); }

void MuDialogTx::resize(const fb::Size& size) { tx::TXDialog::resize(size); }

void MuDialogTx::move(const fb::Point& point) {
  // MuDialog::move is not called from here, so placed has to be set separately.
  setPlaced();
  setPosition(point, true);
}

fb::Point MuDialogTx::position() { return screenPosition(); }

fb::Point MuDialogTx::absolutePosition() { return screenPosition(); }

void MuDialogTx::styleChanged() {
  const plat::String& name = effectiveStyle().background;
  colours_.background = plat::getColor(name.isNull() ? nullptr : name.get(), defaultBackground);
  // The record is the canvas's already: it only needs to show the change.
  canvas().coloursChanged();
  MuDialog::styleChanged();
}

void MuDialogTx::updateLayout() {
  resized(&canvas());
  MuDialog::updateLayout();
  // The height fit may have moved the bottom edge. With a positive size this is at least the third
  // pass, so observers get evDialogLaidOut several times for one update.
  layoutChildren();
}

void MuDialogTx::addChild(std::unique_ptr<MuElement> child) {
  MuElement* raw = child.get();
  MuDialog::addChild(std::move(child));
  canvas().addChild(MuCommonWvw::widgetOf(raw, true));
  resized(&canvas());
}

void MuDialogTx::removeChild(MuElement* child) {
  // The widget leaves the canvas first, because the base call destroys the element.
  if (wvw::Widget* w = child ? MuCommonWvw::widgetOf(child, false) : nullptr)
    canvas().removeChild(w);
  MuDialog::removeChild(child);
  layoutChildren();
}

// ---- Dialog operations.

void MuDialogTx::setMinimumSize(const fb::Size& size) { setMinSize(size.width, size.height); }

tx::TXDialog* MuDialogTx::window() { return this; }

bool MuDialogTx::windowDestroyed() { return isDestroyedByOthers(); }

void MuDialogTx::setTitle(const char* text) { tx::TXWindow::setTitle(text); }

fb::Size MuDialogTx::workAreaSize() {
  fb::Rect r = tx::currentWorkArea();
  return fb::Size(r.width(), r.height());
}

ui::MenuBar* MuDialogTx::menuBar(ui::Menu::ActionCallback* callback) {
  if (!menuBarElement_) {
    menuBarElement_ = MuMenuBarWvw::create(this, callback);
    // Fatal unless create has already added the element to this dialog. It moves the bar from the
    // content panels to the top ones.
    setPanelValue(menuBarElement_, top);
  }
  return menuBarElement_;
}

void MuDialogTx::setClipboardText(const char* text) { setCutText(text); }

void MuDialogTx::focusChanged(MuElement* element) {
  focusWidget_ = MuCommonWvw::widgetOf(element, true);
}

// ---- Handlers.

bool MuDialogTx::handleEvent(XEvent* ev) {
  if ((flags() & popup) && ev->type == ButtonPress && ev->xbutton.button >= 1 &&
      ev->xbutton.button <= 3) {
    const wvw::Widget* top = child();
    const int x = ev->xbutton.x, y = ev->xbutton.y;
    // Coordinates count from the window's origin, so a press to the left or above is negative. For
    // a width of 200, x 199 is inside and 200 outside.
    if (top && (x < 0 || y < 0 || x >= top->width() || y >= top->height())) {
      setShown(false);
      return false;
    }
  }
  return tx::TXWParent::handleEvent(ev);
}

bool MuDialogTx::resized(wvw::Widget* widget) {
  if (widget != &canvas()) return false;
  const int w = (int)width(), h = (int)height();
  if (menuBarElement_)
    menuBarElement_->resize(fb::Size(w, menuBarElement_->cachedPreferredHeight(1)));
  if (border_) border_->resize(fb::Size(w, h));
  layoutChildren();
  return true;
}

bool MuDialogTx::keyEvent(uint32_t keysym, bool down, wvw::Widget*) {
  if (!down) return false;
  // An accelerator's action may end the dialog: nothing of it is touched
  // after one was taken.
  if (menuBarElement_ && menuBarElement_->widget().handleAccelerator(keysym)) return true;
  return MuDialog::handleKey(keysym);
}

bool MuDialogTx::parentSet(wvw::Widget* widget) {
  // The null test keeps a null widget from matching while no focus widget is remembered.
  if (widget && widget == focusWidget_) widget->setFocus();
  return false;
}

bool MuDialogTx::buttonDown(uint8_t button, wvw::Widget* widget) {
  if (button != 0) return false;
  if (pressCallback && pressCallback->backgroundPressed(this)) return true;
  if (!moveCallback || !widget) return false;
  MuElement* element = elementOf(widget);
  if (!element) return false;
  fb::Point at = widget->pointer();
  if (!moveCallback->canMove(this, element, at)) return false;
  Display* dpy = tx::display();
  // The press left the pointer grabbed by this client, and the window manager needs the grab for
  // itself to carry out the move.
  XUngrabPointer(dpy, CurrentTime);
  fb::Point origin = screenPosition();
  fb::Point inWindow = child() ? child()->pointer() : fb::Point();
  // The message takes root coordinates: a window at (300, 200) with the pointer at (40, 10) inside
  // it sends (340, 210).
  tx::sendRootMessage(tx::TXWindow::window(), tx::netWmMoveResizeAtom(), origin.x + inWindow.x,
                      origin.y + inWindow.y, moveResizeMove, moveResizeButton,
                      moveResizeSource);
  XFlush(dpy);
  return true;
}

void MuDialogTx::deleteWindow(tx::TXWindow*) { close(); }

void MuDialogTx::mapChanged() { reportFocus(); }

void MuDialogTx::focusChanged() { reportFocus(); }

void MuDialogTx::reportFocus() {
  // Mapping and focus changes both end here, and no earlier state is kept, so the same event may
  // be sent twice in a row.
  notify(this, isMapped() && isFocused() ? evDialogFocused : evDialogUnfocused);
}

MuElement* MuDialogTx::elementOf(wvw::Widget* w) {
  struct Walk {
    static MuElement* in(MuContainer* c, wvw::Widget* w) {
      for (int i = 0; i < c->childCount(); i++) {
        MuElement* e = c->childAt(i);
        if (!e) continue;
        // An element is compared before its descendants, so the outermost one wins if several
        // share a widget. The dialog itself is not compared, and buttonDown ignores a press when
        // nothing is found.
        if (MuCommonWvw::widgetOf(e, false) == w) return e;
        if (auto* inner = dynamic_cast<MuContainer*>(e))
          if (MuElement* found = in(inner, w)) return found;
      }
      return nullptr;
    }
  };
  return Walk::in(this, w);
}

} // namespace mui
