#pragma once
// mui::MuDialogTx: the window flavour of the dialog element, both the
// element tree's root (mui::MuDialog) and the X top-level window that
// shows it (tx::TXDialog). Every element child's widget lives on the
// window's content canvas.
//
// It turns the creation flags into window-manager hints (fixed size,
// _MOTIF_WM_HINTS functions and decorations, override redirect), lays out
// and places the window when it is first shown (centred on a mapped owner,
// else on the screen; never again once mapped or after move), runs the
// modal loop for modalLoop dialogs, makes modal dialogs take the process's
// input, routes Return and Escape (after the menu bar's accelerators) to
// the key buttons, lets the user drag the window by an element that the
// moveCallback allows, hides popup dialogs on a press outside them, and
// reports the window's focus as evDialogFocused / evDialogUnfocused.
//
// The window manager's close request is the dialog's close(), so the
// closeCallback can veto it; so is the window's destruction by another
// client (tx::TXWindow::deliverEvent), with nothing shown any more. The
// dialog owns its panels, its border and its colour record; the owner
// window and the callbacks are borrowed.
//
// Main thread only; needs the open display and an installed toolkit root.

#include "zudadu/uilibs/tx/TXDialog.h"  // first: see TXWParent.h

#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/wvw/WColours.h"

#include <memory>

namespace mui {

class MuMenuBarWvw;
class WDialogBorder;

class MuDialogTx : public MuDialog, public tx::TXDialog {
public:
  // The "muDialogFactory" hook of the window flavour.
  static MuDialog* factory(const char* name, const char* title, const fb::Size& size,
                           uint32_t flags, MuDialog* parentDialog, unsigned long parentWindow);

  // Owner: the parent dialog's window, else the window of this process
  // whose X id is parentWindow (none for 0 or a foreign id). With
  // noDecorations under a window manager that cannot move undecorated
  // windows (_NET_WM_MOVERESIZE not supported), that flag is cleared.
  MuDialogTx(const char* name, const char* title, const fb::Size& size, uint32_t flags,
             MuDialog* parentDialog, unsigned long parentWindow);
  // Deletes the panels, then the border, then the window.
  ~MuDialogTx() override;

  // ---- Element operations.
  // true: lays out, places (once), then shows; a modalLoop dialog returns
  // only once it is hidden again. false: ends the dialog (result false).
  void setShown(bool shown) override;
  // The window is mapped.
  bool isShown() override;
  // Raises the window and asks the window manager to activate it.
  void setFocus() override;
  void resize(const fb::Size& size) override;
  // Places the window there for good (no centring any more).
  void move(const fb::Point& point) override;
  // Both: the window's origin on the screen.
  fb::Point position() override;
  fb::Point absolutePosition() override;
  // The background becomes the style's background colour (216, 216, 216
  // when it names none or an unknown one).
  void styleChanged() override;
  // The canvas fitted to the window, the panels with the height fit, and
  // the panels once more.
  void updateLayout() override;
  // The child's widget joins (leaves) the canvas.
  void addChild(std::unique_ptr<MuElement> child) override;
  void removeChild(MuElement* child) override;

  // ---- Dialog operations.
  // 0 in either direction clears the window's minimum size.
  void setMinimumSize(const fb::Size& size) override;
  tx::TXDialog* window() override;
  bool windowDestroyed() override;
  void setTitle(const char* text) override;
  // The current desktop's work area.
  fb::Size workAreaSize() override;
  // The first call makes the menu bar panel (a top panel) with callback
  // as the receiver of its actions; later calls ignore the argument.
  ui::MenuBar* menuBar(ui::Menu::ActionCallback* callback) override;
  void setClipboardText(const char* text) override;
  // Remembers the element's widget, which takes the focus back whenever
  // the tree is shown again.
  void focusChanged(MuElement* element) override;

  // ---- The window's and the canvas's handlers.
  // A popup hides on a press of button 1, 2 or 3 outside its window (the
  // press stays unhandled); everything else goes to the host window.
  bool handleEvent(XEvent* ev) override;
  bool resized(wvw::Widget* widget) override;
  bool keyEvent(uint32_t keysym, bool down, wvw::Widget* widget) override;
  bool parentSet(wvw::Widget* widget) override;
  bool buttonDown(uint8_t button, wvw::Widget* widget) override;
  // Lays the content out and places the window before it is mapped: what
  // setShown(true) does first, and what window()->runModal() does too, so
  // a dialog of any flags can be run modally through its window.
  void beforeShow() override;
  // The window manager asked to close: close().
  void deleteWindow(tx::TXWindow* w) override;

  // The window's content canvas (the host of every element's widget).
  wvw::WCanvas& canvas() { return tx::TXDialog::content(); }
  WDialogBorder* border() const { return border_.get(); }
  const wvw::WColours& colours() const { return colours_; }

protected:
  void mapChanged() override;
  void focusChanged() override;

private:
  // Event 4 when mapped and focused, else event 5.
  void reportFocus();
  // The element of the tree whose widget is w (depth-first, child order).
  MuElement* elementOf(wvw::Widget* w);

  std::unique_ptr<WDialogBorder> border_;
  wvw::WColours colours_;
  MuMenuBarWvw* menuBarElement_ = nullptr;
  wvw::Widget* focusWidget_ = nullptr;
};

} // namespace mui
