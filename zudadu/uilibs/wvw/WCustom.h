#pragma once
// wvw::WCustom: a layout whose drawing, preferred size and focus
// acceptance come from its owner through WCustom::Callback; what the owner
// does not override falls back to the layout's behaviour. It can also take
// part in drags between widgets through a drag source the owner provides
// (after setDragType).

#include "zudadu/base/zududi/DragTracker.h"
#include "zudadu/uilibs/wvw/WDragDropData.h"
#include "zudadu/uilibs/wvw/WLayout.h"

#include <memory>
#include <string>
#include <vector>

namespace wvw {

class WCustom : public WLayout {
public:
  class Callback {
  public:
    virtual ~Callback();
    // Defaults: the layout's drawing, extent and focus.
    virtual void draw(WCustom* widget, fb::WritablePixelBuffer& pb);
    virtual fb::Size preferredSize(WCustom* widget);
    virtual bool acceptsFocus(WCustom* widget);
  };

  // The owner's side of a drag.
  class DragSource {
  public:
    virtual ~DragSource();
    // Whether a drag may start at the point (an id may be given).
    virtual bool canStartDrag(WCustom* widget, const fb::Point& point, int* dragId) = 0;
    // Fills the payload for a drag started at the point; false: no drag.
    virtual bool fillDragData(WCustom* widget, WDragDropData& data, const fb::Point& point,
                              int dragId) = 0;
    // As a drop target: whether the data may be dropped at the point.
    virtual bool acceptsDrop(WCustom* widget, const WDragDropData& data, const fb::Point& point) = 0;
    virtual void dragMovedTo(WCustom* widget, const fb::Point& point) = 0;
    virtual void dropped(WCustom* widget, const WDragDropData& data, const fb::Point& point) = 0;
  };

  // callback and dragSource may be null; dragHost: the parent that starts
  // drags (the host window), null for none.
  WCustom(Callback* callback, bool routesPointer, DragSource* dragSource = nullptr,
          WParent* dragHost = nullptr);
  ~WCustom() override;

  // A fresh drag state offering the type and accepting the listed types.
  void setDragType(const char* type, const std::vector<std::string>& acceptedTypes);
  virtual bool dragAccepted();

  // The layout's own behaviour, for callbacks.
  void drawLayout(fb::WritablePixelBuffer& pb) { WLayout::draw(pb); }
  fb::Size layoutPreferredSize() { return WLayout::preferredSize(); }
  bool layoutAcceptsFocus() { return WLayout::acceptsFocus(); }

  void draw(fb::WritablePixelBuffer& pb) override;
  fb::Size preferredSize() override;
  bool acceptsFocus() override;
  bool buttonDown(uint8_t button, Widget* target) override;
  bool mouseMove(const fb::Point& position, Widget* target) override;
  bool wantsDragTypes(const std::vector<std::string>& types) override;
  bool dragOver(WDragDropData* data, const fb::Point& position) override;
  void dragEnded() override;
  void drop(WDragDropData* data, const fb::Point& position) override;

private:
  struct DragState {
    bool pending = false, accepted = false, decided = false;
    std::unique_ptr<zududi::DragTracker> pressPoint;
    fb::Point start;
    std::string type;
    std::vector<std::string> acceptedTypes;
    int dragId = -1;
  };

  Callback* callback_;
  DragSource* dragSource_;
  std::unique_ptr<DragState> drag_;
  WParent* dragHost_;
};

} // namespace wvw
