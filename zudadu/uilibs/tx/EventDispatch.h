#pragma once
// The X event pump and dispatcher. Every X event of the process passes
// through tx::dispatchEvent, which logs it when "_DebugEvents" is set,
// refreshes the keyboard mapping, tracks the application focus, offers it
// to the global handlers, gives root-window events to the root handlers,
// and hands every other event to its tx::TXWindow (Part of the window
// table), applying the pointer and keyboard grabs and the modal window:
// with a modal window shown, pointer, key and close events of other
// windows are dropped. Events of windows not in the table are dropped.
//
// Main thread only. Handlers may add or remove handlers and destroy
// windows during a dispatch. Handlers are not owned.

#include <X11/Xlib.h>

namespace tx {

class TXEventHandler;

// Dispatches events until Xlib's queue and the connection are empty. Called
// by the application loop before each wait and by modal loops.
void processEvents();
void dispatchEvent(XEvent* ev);

// add: appends handler to the handlers offered every event; remove: takes
// every occurrence out (also of a dispatch in progress).
void addGlobalEventHandler(TXEventHandler* handler, bool add);
// add: sets the handler's mask for root-window events; remove: drops it.
// Either way the root window's input is the union of all masks.
void addRootEventHandler(TXEventHandler* handler, bool add, long mask);

// True after a FocusIn, false after a FocusOut of any window of ours.
bool appHasFocus();

} // namespace tx
