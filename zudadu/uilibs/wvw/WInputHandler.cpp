/*
 * Gives both handler interfaces a body that answers false to each notification, which lets it
 * travel on to the next receiver. A handler therefore overrides just what it cares about and
 * returns true to stop the notification there.
 */
#include "zudadu/uilibs/wvw/WInputHandler.h"

namespace wvw {

WInputHandler::~WInputHandler() = default;
bool WInputHandler::keyEvent(uint32_t, bool, Widget*) { return false; }
bool WInputHandler::focusChanged(bool, Widget*) { return false; }
bool WInputHandler::activated(Widget*) { return false; }
bool WInputHandler::valueChanged(Widget*) { return false; }
bool WInputHandler::visibilityChanged(Widget*) { return false; }
bool WInputHandler::parentSet(Widget*) { return false; }
bool WInputHandler::parentCleared(Widget*) { return false; }
bool WInputHandler::enabledChanged(Widget*) { return false; }
bool WInputHandler::resized(Widget*) { return false; }
bool WInputHandler::paste(Widget*) { return false; }
bool WInputHandler::copy(Widget*) { return false; }

// Not derived from WInputHandler, so a class that wants both kinds of notification inherits from
// both.
WMouseInputHandler::~WMouseInputHandler() = default;
bool WMouseInputHandler::mouseMove(const fb::Point&, Widget*) { return false; }
bool WMouseInputHandler::buttonDown(uint8_t, Widget*) { return false; }
bool WMouseInputHandler::buttonUp(uint8_t, Widget*) { return false; }
bool WMouseInputHandler::mouseLeave(Widget*) { return false; }

} // namespace wvw
