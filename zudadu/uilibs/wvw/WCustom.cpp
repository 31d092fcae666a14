/*
 * Hands drawing, sizing and focus questions to an optional callback, and runs drags through an
 * optional drag source. A press asks the source whether a drag may start, a later move past the
 * tracker's threshold has it fill the payload, and the host then takes that payload over. As a
 * drop target the widget matches offered types first and otherwise asks the source. No drag
 * handling happens before setDragType() creates the state. Callback, source and host are plain
 * pointers not deleted here, so they must stay valid while the widget uses them.
 */
#include "zudadu/uilibs/wvw/WCustom.h"

#include <algorithm>

namespace wvw {

WCustom::Callback::~Callback() = default;

void WCustom::Callback::draw(WCustom* widget, fb::WritablePixelBuffer& pb) {
  // Calls the layout's drawing directly; widget->draw() would come straight back to this callback
  // and recurse without end.
  widget->drawLayout(pb);
}

fb::Size WCustom::Callback::preferredSize(WCustom* widget) { return widget->layoutPreferredSize(); }

bool WCustom::Callback::acceptsFocus(WCustom* widget) { return widget->layoutAcceptsFocus(); }

WCustom::DragSource::~DragSource() = default;

WCustom::WCustom(Callback* callback, bool routesPointer, DragSource* dragSource, WParent* dragHost)
    : WLayout(nullptr, routesPointer), callback_(callback), dragSource_(dragSource),
      dragHost_(dragHost) {}

WCustom::~WCustom() = default;

void WCustom::setDragType(const char* type, const std::vector<std::string>& acceptedTypes) {
  // Replacing the state also forgets a press still waiting to become a drag and any earlier drop
  // decision.
  drag_ = std::make_unique<DragState>();
  drag_->type = type ? type : "";
  drag_->acceptedTypes = acceptedTypes;
}

bool WCustom::dragAccepted() { return drag_ && drag_->accepted; }

void WCustom::draw(fb::WritablePixelBuffer& pb) {
  if (callback_)
    callback_->draw(this, pb);
  else
    WLayout::draw(pb);
}

fb::Size WCustom::preferredSize() {
  return callback_ ? callback_->preferredSize(this) : WLayout::preferredSize();
}

bool WCustom::acceptsFocus() {
  return callback_ ? callback_->acceptsFocus(this) : WLayout::acceptsFocus();
}

bool WCustom::buttonDown(uint8_t button, Widget* target) {
  if (target == this && button == 0 && drag_ && dragSource_) {
    int id = -1;
    // The press only arms the drag. The id stays -1 unless the source sets one.
    drag_->pending = dragSource_->canStartDrag(this, pointer(), &id);
    if (drag_->pending) {
      drag_->dragId = id;
      drag_->start = pointer();
      drag_->pressPoint = std::make_unique<zududi::DragTracker>(pointer());
    }
  }
  return WLayout::buttonDown(button, target);
}

bool WCustom::mouseMove(const fb::Point& position, Widget* target) {
  // The first button must be the only one held, so pressing a second one keeps the drag from
  // starting.
  if (target == this && drag_ && drag_->pending && dragSource_ && buttons() == 1 &&
      drag_->pressPoint && drag_->pressPoint->hasMoved(pointer())) {
    // Cleared before the source is asked, so a refused payload is not requested again on each
    // further move; the next press can arm it anew.
    drag_->pending = false;
    auto data = std::make_unique<WDragDropData>(drag_->type.c_str());
    // The source gets the point and id of the press, not the present position, so it can tell
    // which item was grabbed.
    if (dragSource_->fillDragData(this, *data, drag_->start, drag_->dragId) && dragHost_)
      dragHost_->startDrag(std::move(data));
  }
  return WLayout::mouseMove(position, target);
}

bool WCustom::wantsDragTypes(const std::vector<std::string>& types) {
  if (!drag_) return false;
  for (const std::string& t : types) {
    if (std::find(drag_->acceptedTypes.begin(), drag_->acceptedTypes.end(), t) !=
        drag_->acceptedTypes.end()) {
      // A matching type settles the matter, so dragOver() will not ask acceptsDrop().
      drag_->decided = drag_->accepted = true;
      return true;
    }
  }
  return false;
}

bool WCustom::dragOver(WDragDropData* data, const fb::Point& position) {
  if (drag_ && dragSource_ && data) {
    // The source is asked once and its answer kept, so acceptsDrop() sees the first position and
    // later moves go only to dragMovedTo().
    if (!drag_->decided) {
      drag_->accepted = dragSource_->acceptsDrop(this, *data, position);
      drag_->decided = true;
    }
    if (drag_->accepted) {
      dragSource_->dragMovedTo(this, position);
      return true;
    }
  }
  return WLayout::dragOver(data, position);
}

void WCustom::dragEnded() {
  if (drag_) drag_->pending = false;
  WLayout::dragEnded();
}

void WCustom::drop(WDragDropData* data, const fb::Point& position) {
  if (drag_ && dragSource_ && data) dragSource_->dropped(this, *data, position);
  WLayout::drop(data, position);
}

} // namespace wvw
