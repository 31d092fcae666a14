#pragma once
// The process-wide tables the windows fill and the dispatcher and the
// selection code read. Internal to the X layer.

#include "zudadu/base/plat/Log.h"

#include <X11/Xlib.h>

#include <map>
#include <vector>

namespace tx {

class TXWindow;

struct WindowLists {
  std::map<Window, TXWindow*> table;   // X id -> window
  std::vector<TXWindow*> modal;        // shown dialogs and popups; last = modal
  std::vector<TXWindow*> grabs;        // windows that want a grab while mapped
  std::map<Atom, TXWindow*> owners;    // selection -> owning window of the process
};

WindowLists& windowLists();

// The "TXWindow" log source.
extern plat::LogSrc txWindowLog;

} // namespace tx
