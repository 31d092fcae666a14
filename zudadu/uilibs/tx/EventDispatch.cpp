/*
 * Pumps X events from the connection and routes each by its window. dispatchEvent first updates
 * process-wide state and runs the global handlers, then gives root-window events to the root
 * handlers and others to the TXWindow found for them, with input subject first to the grabs and
 * then to the modal window. Handler lists are copied before they run, and the copies in progress
 * are registered, so that a removal during a dispatch, even a nested one, reaches each copy still
 * being walked.
 */
#include "zudadu/uilibs/tx/EventDispatch.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/TXEventHandler.h"
#include "zudadu/uilibs/tx/TXWindow.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

namespace tx {

namespace {

// Run in order of registration; a handler added twice is called twice for an event.
std::vector<TXEventHandler*> globalHandlers;
// The mask only feeds the root window's input selection: a root event is offered to all root
// handlers, whatever their own masks.
std::map<TXEventHandler*, long> rootHandlers;
bool hasFocus = false;

// The snapshots of the dispatches in progress (they can nest).
std::vector<std::vector<TXEventHandler*>*> globalSnapshots;
std::vector<std::vector<TXEventHandler*>*> rootSnapshots;

// Indexed by event type; the first two entries are no event types and only keep the index aligned,
// so that KeyPress is 2 and MappingNotify 34.
const char* const eventNames[] = {
    "Error", "Reply", "KeyPress", "KeyRelease", "ButtonPress", "ButtonRelease",
    "MotionNotify", "EnterNotify", "LeaveNotify", "FocusIn", "FocusOut", "KeymapNotify",
    "Expose", "GraphicsExpose", "NoExpose", "VisibilityNotify", "CreateNotify",
    "DestroyNotify", "UnmapNotify", "MapNotify", "MapRequest", "ReparentNotify",
    "ConfigureNotify", "ConfigureRequest", "GravityNotify", "ResizeRequest",
    "CirculateNotify", "CirculateRequest", "PropertyNotify", "SelectionClear",
    "SelectionRequest", "SelectionNotify", "ColormapNotify", "ClientMessage", "MappingNotify"};

void logEvent(const XEvent* ev) {
  int64_t now = plat::timeNow();
  struct tm tm;
  plat::timeToTmUtc(tm, now);
  plat::DString stamp;
  plat::formatTm(stamp, "%H:%M:%S", tm);
  // 100 ns ticks: milliseconds within the second.
  int ms = (int)((now / 10000) % 1000);
  char type[16];
  const char* name = type;
  if (ev->type >= 0 && ev->type <= 34)
    name = eventNames[ev->type];
  else
    snprintf(type, sizeof type, "%d", ev->type);
  char detail[64] = "";
  switch (ev->type) {
  case Expose:
    snprintf(detail, sizeof detail, "%d,%d to %d,%d", ev->xexpose.x, ev->xexpose.y,
             ev->xexpose.x + ev->xexpose.width, ev->xexpose.y + ev->xexpose.height);
    break;
  case ConfigureNotify:
    snprintf(detail, sizeof detail, "%d,%d to %d,%d", ev->xconfigure.x, ev->xconfigure.y,
             ev->xconfigure.x + ev->xconfigure.width, ev->xconfigure.y + ev->xconfigure.height);
    break;
  case ButtonPress:
  case ButtonRelease:
    snprintf(detail, sizeof detail, "%d%s%d", ev->xbutton.x, ",", ev->xbutton.y);
    break;
  case MotionNotify:
    snprintf(detail, sizeof detail, "%d%s%d", ev->xmotion.x, ",", ev->xmotion.y);
    break;
  case EnterNotify:
  case LeaveNotify:
    snprintf(detail, sizeof detail, "%d%s%d", ev->xcrossing.x, ",", ev->xcrossing.y);
    break;
  default:
    break;
  }
  fprintf(stderr, "%s.%03d %s window %lx %s\n", stamp.c_str(), ms, name,
          (unsigned long)ev->xany.window, detail);
}

template <typename T>
void eraseAll(std::vector<T>& v, const T& value) {
  v.erase(std::remove(v.begin(), v.end(), value), v.end());
}

// Runs each handler of a snapshot in order, skipping those removed
// meanwhile.
void offer(std::vector<TXEventHandler*> snapshot,
           std::vector<std::vector<TXEventHandler*>*>& inProgress, XEvent* ev) {
  // Nested dispatches push and pop in strict reverse order, so the last entry is this call's own
  // when it pops. A handler added meanwhile is not in the copy and starts with the next event.
  inProgress.push_back(&snapshot);
  try {
    for (size_t i = 0; i < snapshot.size(); i++)
      if (snapshot[i]) snapshot[i]->handleEvent(ev);
  } catch (...) {
    // Without this a throwing handler would leave a pointer to a dead snapshot, which the next
    // removal would write through.
    inProgress.pop_back();
    throw;
  }
  inProgress.pop_back();
}

void removeFromSnapshots(std::vector<std::vector<TXEventHandler*>*>& snapshots,
                         TXEventHandler* handler) {
  // Entries are nulled, not erased, so that the running index stays right.
  for (auto* s : snapshots) std::replace(s->begin(), s->end(), handler, (TXEventHandler*)nullptr);
}

// Moves a pointer or key event onto the grab holder's window, in its
// coordinates.
void retarget(XEvent* ev, TXWindow* holder) {
  fb::Point origin = holder->screenPosition();
  switch (ev->type) {
  case ButtonPress:
  case ButtonRelease:
    // With the holder at screen x 300, a root x of 500 becomes 200; a pointer left of the holder
    // gives a negative x.
    ev->xbutton.x = ev->xbutton.x_root - origin.x;
    ev->xbutton.y = ev->xbutton.y_root - origin.y;
    ev->xbutton.window = holder->window();
    break;
  case MotionNotify:
    ev->xmotion.x = ev->xmotion.x_root - origin.x;
    ev->xmotion.y = ev->xmotion.y_root - origin.y;
    ev->xmotion.window = holder->window();
    break;
  case KeyPress:
  case KeyRelease:
    ev->xkey.x = ev->xkey.x_root - origin.x;
    ev->xkey.y = ev->xkey.y_root - origin.y;
    ev->xkey.window = holder->window();
    break;
  default:
    break;
  }
}

void modalRule(TXWindow* w, XEvent* ev) {
  TXWindow* modal = TXWindow::modalWindow();
  if (modal && modal != w) return;
  w->deliverEvent(ev);
}

} // namespace

void processEvents() {
  Display* dpy = display();
  // XPending also flushes the output buffer when no event is queued, so requests made by handlers
  // go out before the loop ends.
  while (XPending(dpy)) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    dispatchEvent(&ev);
  }
}

void dispatchEvent(XEvent* ev) {
  if (debugEventsParam) logEvent(ev);
  // Xlib caches the keyboard mapping; refreshing it before any handler runs lets later key lookups
  // use the new one.
  if (ev->type == MappingNotify) XRefreshKeyboardMapping(&ev->xmapping);
  if (ev->type == FocusIn) hasFocus = true;
  if (ev->type == FocusOut) hasFocus = false;

  if (!globalHandlers.empty()) offer(globalHandlers, globalSnapshots, ev);

  if (ev->xany.window == rootWindow()) {
    std::vector<TXEventHandler*> snapshot;
    for (auto& [handler, mask] : rootHandlers) {
      (void)mask;
      // Copied out of the map because handlers may erase themselves from it while the loop in
      // offer runs.
      snapshot.push_back(handler);
    }
    offer(std::move(snapshot), rootSnapshots, ev);
    return;
  }

  // Looked up only after the global handlers ran, as one of them may have destroyed the window.
  TXWindow* w = TXWindow::find(ev->xany.window);
  if (!w) return;

  switch (ev->type) {
  case ButtonPress:
  case ButtonRelease:
  case MotionNotify:
    // 0x1f00 covers the state bits of buttons 1 to 5 (0x100 to 0x1000). Motion with no button held
    // skips the grab and modal rules and goes to its own window.
    if (ev->type == MotionNotify && !(ev->xmotion.state & 0x1f00)) break;
    // A window that wants the grab itself gets the event unchanged, ahead of the current holder
    // and the modal rule.
    if (w->wantsPointerGrab()) {
      w->deliverEvent(ev);
    } else if (TXWindow* holder = TXWindow::pointerGrabHolder()) {
      retarget(ev, holder);
      holder->deliverEvent(ev);
    } else {
      modalRule(w, ev);
    }
    return;
  case KeyPress:
  case KeyRelease:
    if (w->wantsKeyboardGrab()) {
      w->deliverEvent(ev);
    } else if (TXWindow* holder = TXWindow::keyboardGrabHolder()) {
      retarget(ev, holder);
      holder->deliverEvent(ev);
    } else {
      modalRule(w, ev);
    }
    return;
  case ClientMessage:
    if (ev->xclient.message_type == wmProtocolsAtom() &&
        (Atom)ev->xclient.data.l[0] == wmDeleteWindowAtom()) {
      // Close requests follow no grab holder, but a window wanting the pointer grab can be closed
      // even while another window is modal.
      if (w->wantsPointerGrab())
        w->deliverEvent(ev);
      else
        modalRule(w, ev);
      return;
    }
    break;
  default:
    break;
  }
  // Other events, such as Expose, ignore the modal window, so windows behind it still get them.
  w->deliverEvent(ev);
}

void addGlobalEventHandler(TXEventHandler* handler, bool add) {
  if (add) {
    globalHandlers.push_back(handler);
  } else {
    eraseAll(globalHandlers, handler);
    removeFromSnapshots(globalSnapshots, handler);
  }
}

void addRootEventHandler(TXEventHandler* handler, bool add, long mask) {
  if (add) {
    rootHandlers[handler] = mask;
  } else {
    rootHandlers.erase(handler);
    removeFromSnapshots(rootSnapshots, handler);
  }
  // XSelectInput replaces the whole selection, so it is rebuilt from the remaining masks: 0x1 and
  // 0x4 give 0x5, and no handlers give 0.
  long all = 0;
  for (auto& [h, m] : rootHandlers) {
    (void)h;
    all |= m;
  }
  XSelectInput(display(), rootWindow(), all);
}

bool appHasFocus() { return hasFocus; }

} // namespace tx
