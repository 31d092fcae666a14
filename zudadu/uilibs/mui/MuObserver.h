#pragma once
// mui::MuObserver: the receiver of element events. An observer attached to
// an element sees the events of that element and of every element below it
// (events travel up to the root). The default notify dispatches the common
// codes to the hooks below.

#include <cstdint>

namespace mui {

class MuElement;

// Event codes.
enum MuEvent : uint32_t {
  evChanged = 0,          // the value changed (text, check, choice, slider, ...)
  evActivated = 1,        // a button was clicked, a list row single-clicked
  evDoubleClicked = 2,    // a list row was double-clicked
  evDialogClosed = 3,     // the dialog was closed
  evDialogFocused = 4,    // the dialog's window is mapped and focused
  evDialogUnfocused = 5,  // the dialog's window is unmapped or unfocused
  evDialogLaidOut = 6,    // the dialog laid out its panels
  evThemeChanged = 7,     // sent by no element of the toolkit
};

class MuObserver {
public:
  // element: where the event arose. Dispatches 1 to activated, 0 to
  // changed, 3 to dialogClosed and 6 to dialogLaidOut (with the root of
  // the element's tree); other codes are ignored.
  virtual void notify(MuElement* element, uint32_t code);
  virtual void activated(MuElement* element);
  virtual void changed(MuElement* element);
  virtual void dialogClosed(MuElement* dialog);
  virtual void dialogLaidOut(MuElement* dialog);
  virtual ~MuObserver();
};

} // namespace mui
