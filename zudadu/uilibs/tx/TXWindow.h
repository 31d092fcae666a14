#pragma once
// tx::TXWindow: one X window. It creates the window, keeps its size and
// size hints, can make it a managed top-level window with the usual ICCCM
// and EWMH properties, maps, unmaps, moves, resizes and raises it, takes
// and releases grabs, owns and answers selections, and turns the X events
// addressed to it into calls of its virtual operations before offering
// them to its event handlers (most recently added first).
//
// Process-wide, filled by the windows themselves: the window table (X id
// to window, used by the dispatcher), the modal list (shown dialogs and
// popups; the last one is modal) and the grab list (windows that want a
// pointer or keyboard grab while mapped).
//
// Main thread only. Handlers, callbacks and the parent are not owned.

#include "zudadu/base/fb/Rect.h"
#include "zudadu/uilibs/tx/Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <map>
#include <vector>

namespace tx {

class TXEventHandler;
class TXWindow;

// Told when the window manager asks a window to close (WM_DELETE_WINDOW).
class TXDeleteWindowCallback {
public:
  virtual void deleteWindow(TXWindow* w) = 0;
  virtual ~TXDeleteWindowCallback() = default;
};

// Fills *icon with two icons, 16x16 then 48x48, each as width, height and
// the ARGB pixels (2564 longs in all) of the named image scaled to that
// size (alpha 0xff when the image has none). On success the icon becomes
// the process's application icon, which setToplevel writes to each window
// it makes top-level from then on; false (nothing registered) when either
// size cannot be made.
bool makeNetWmIcon(std::vector<long>* icon, const char* imageName);

class TXWindow {
public:
  // Creates the window at once when create is set (background the 0xbbbb
  // grey, the process's colour map); a child window is mapped at once.
  TXWindow(uint32_t width, uint32_t height, TXWindow* parent = nullptr, uint32_t borderWidth = 0,
           bool overrideRedirect = false, bool create = true);
  virtual ~TXWindow();
  TXWindow(const TXWindow&) = delete;
  TXWindow& operator=(const TXWindow&) = delete;

  // Creates the X window (once: fatal "!win_" otherwise) at (0, 0) with the
  // stored size, selects FocusChange and PropertyChange and enters it in
  // the window table.
  void createWindow(TXWindow* parent, uint32_t borderWidth, unsigned long background,
                    Colormap colourMap, int depth, Visual* visual);

  // Makes it a managed top-level window: WM hints, class hint (className
  // null: "<company lower-cased>-<application>"), title, WM_PROTOCOLS
  // (WM_TAKE_FOCUS, and WM_DELETE_WINDOW with a callback), _NET_WM_PID and
  // the application icon when there is one.
  void setToplevel(const char* name, TXDeleteWindowCallback* callback = nullptr,
                   const char* className = nullptr);

  // WM_NAME in Latin-1, the icon name and _NET_WM_NAME/_NET_WM_ICON_NAME
  // in UTF-8.
  void setTitle(const char* text);
  void setMinSize(int w, int h);
  void setMaxSize(int w, int h);
  void setFixedSize(bool fixed);
  void setPosition(const fb::Point& p, bool move = true);
  // The window's top-left corner in root coordinates.
  fb::Point screenPosition() const;
  void centreOnScreen();
  void setOverrideRedirect(bool on);
  void raise();
  void map();
  void mapNormal();
  void iconify();
  void unmap();
  // Sizes below 1 become 1. Queued ConfigureNotify events of the window
  // are taken first and their size adopted (resized() when it changed).
  void resize(int w, int h);
  void setGeometry(const char* userGeometry, const fb::Rect& defaultRect);
  void setBorderWidth(uint32_t width);
  void setInputHint(bool on);
  void setStartIconic(bool on);
  void setUrgency(bool on);
  void setInputFocus(Time time);
  void addEventMask(long mask);
  void removeEventMask(long mask);
  void addEventHandler(TXEventHandler* handler, bool add);
  void setGrab(bool pointer, bool keyboard, Cursor cursor, bool keyboardOwnerEvents);
  void addToModalList();
  // action 0 remove, 1 add, 2 toggle; only while mapped.
  void setNetWmState(int action, Atom a, Atom b = 0);
  void setMotifHints(long flags, long functions, long decorations, long inputMode, long status);
  // Whether the window manager shows the window as hidden (_NET_WM_STATE,
  // else WM_STATE); false when neither can be read. *known (optional)
  // tells whether one of them was read.
  bool isHidden(bool* known = nullptr) const;
  // Waits up to timeoutMs for an event of type for this window on the X
  // connection (nothing else is dispatched meanwhile).
  bool waitForEvent(int type, int timeoutMs, XEvent* out);
  void drawBevelBox(GC gc, int x, int y, int w, int h, int bevel, unsigned long fill,
                    unsigned long topLeft, unsigned long bottomRight);

  // Event processing, called by the dispatcher: the window's own
  // bookkeeping, then its handlers. A DestroyNotify of the window (which
  // another client destroyed: the program's own windows leave the table
  // first) takes it out of the tables, for good; one with a delete
  // callback is then closed as by the window manager (the callback is
  // told, the handlers are not).
  void deliverEvent(XEvent* ev);

  // ---- selections and clipboard
  // Stores the text (null: empties the data), writes cut buffer 0 and
  // takes PRIMARY and CLIPBOARD.
  void setSelectionText(uint32_t length, const char* text, Time time);
  void storeCutBuffer(uint32_t length, const char* text);
  void acquireSelection(Atom selection, Time time);
  // Asks the owner for the selection as target and waits up to timeoutMs;
  // false on time-out.
  bool requestSelection(Atom selection, Atom target, int timeoutMs);
  // The selection's text: from the window of this process that owns it,
  // else from the owner (UTF8_STRING, then STRING). Null when nothing came.
  // The text stays owned by the window it came from.
  const char* getSelectionText(Atom selection);
  // The selection data (NUL-terminated UTF-8; null when empty).
  const char* selectionData() const { return selData_.empty() ? nullptr : selData_.data(); }

  Window window() const { return win_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool isMapped() const { return mapped_; }
  // Another client destroyed the X window: nothing of it shows again, and
  // the requests still made for it are dropped (windowDestroyedByOthers).
  bool isDestroyedByOthers() const { return destroyedByOthers_; }
  bool isFocused() const { return focused_; }
  bool isToplevel() const { return toplevel_; }
  bool isFixedSize() const { return fixedSize_; }
  bool wantsPointerGrab() const { return grabPointer_; }
  bool wantsKeyboardGrab() const { return grabKeyboard_; }
  Window transientOwner() const { return transientOwner_; }
  void setTransientOwnerId(Window w) { transientOwner_ = w; }

  // The process-wide tables.
  static TXWindow* find(Window w);
  // The last window of the modal list; null when it is empty.
  static TXWindow* modalWindow();
  // The last mapped window of the grab list that wants the pointer
  // (keyboard) grab; null when none.
  static TXWindow* pointerGrabHolder();
  static TXWindow* keyboardGrabHolder();

protected:
  virtual void resized() {}
  virtual void configured() {}
  virtual void mapChanged() {}
  virtual void focusChanged() {}
  virtual void takeFocus(Time) {}
  virtual void selectionReceived(XSelectionEvent* ev, const PropertyData& data);
  virtual bool selectionRequested(Window requestor, Atom selection, Atom property, Atom target);

  void sendHints();
  // Sets the WM hints' initial state, keeping the other hints.
  void setInitialState(int state);
  void sendWmHints();
  void processSelectionNotify(XSelectionEvent* ev);
  void processSelectionRequest(XSelectionRequestEvent* ev);
  void processSelectionClear(XSelectionClearEvent* ev);
  void processIncrProperty(XPropertyEvent* ev);
  void storeSelectionData(const char* text, size_t len);

  Window win_ = 0;
  uint32_t width_;
  uint32_t height_;
  std::vector<TXEventHandler*> handlers_;
  TXDeleteWindowCallback* deleteCallback_ = nullptr;
  long eventMask_ = 0;
  XSizeHints sizeHints_;
  // The WM hints as this window last set them (nothing else sets them).
  XWMHints wmHints_;
  std::map<Atom, Time> ownedSelections_;
  bool toplevel_ = false;
  bool mapped_ = false;
  bool destroyedByOthers_ = false;
  // A map has been asked for at some time: before that, nothing but this
  // program has seen the window (no window manager state to withdraw, no
  // size given by anyone else).
  bool everMapped_ = false;
  bool focused_ = false;
  bool overrideRedirect_;
  bool fixedSize_ = false;
  Atom incrProperty_ = 0;
  Window transientOwner_ = 0;
  std::vector<char> selData_;  // text and its NUL; empty = none
  bool grabPointer_ = false;
  bool grabKeyboard_ = false;
  bool keyboardOwnerEvents_ = true;
  Cursor grabCursor_ = 0;

private:
  void destroyedByOthers();

  // One delivery in progress (deliveries can nest).
  struct Dispatch {
    std::vector<TXEventHandler*> snapshot;
    bool alive = true;
    Dispatch* outer = nullptr;
  };
  Dispatch* dispatch_ = nullptr;
};

} // namespace tx
