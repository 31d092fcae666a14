#pragma once
// wvw::Widget: the root class of the retained widget tree. A widget has a
// size of its own (its position belongs to the parent layout), draws into
// a pixel buffer whose origin is its top-left corner, reports damage up to
// the host window, takes keys down the focus chain and pointer state from
// its parent, and passes every notification first to the handler attached
// from outside, then up through its parents (one routing function; a
// handler may destroy the widget, or the whole tree, mid-event).
//
// Owns its tooltip text and its double-click timer only; handlers, style,
// parent and mouse callback are borrowed. A widget destroyed while it is
// still a child takes itself out of its layout quietly. Main thread only;
// the click timer runs on the thread's plat::TimerManager.

#include "zudadu/base/fb/PixelBuffer.h"
#include "zudadu/base/fb/Rect.h"
#include "zudadu/base/fb/Region.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/base/zududi/MouseCallback.h"
#include "zudadu/uilibs/wvw/WColours.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WParent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wvw {

class WDragDropData;
class WLayout;

// Keysyms the widgets look at.
namespace keys {
constexpr uint32_t tab = 0xFF09, returnKey = 0xFF0D, escape = 0xFF1B, left = 0xFF51,
                   up = 0xFF52, right = 0xFF53, down = 0xFF54, shiftL = 0xFFE1, shiftR = 0xFFE2,
                   controlL = 0xFFE3, controlR = 0xFFE4, altL = 0xFFE9, altR = 0xFFEA;
}

class Widget : public WInputHandler, public WMouseInputHandler, private plat::Timer::Callback {
public:
  // Adds itself at the end of the parent layout when one is given.
  explicit Widget(WLayout* parentLayout = nullptr);
  ~Widget() override;
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // ---- Notifications: routed to the attached handler, then the parent's.
  bool keyEvent(uint32_t keysym, bool down, Widget* target) override;
  bool focusChanged(bool reverse, Widget* target) override;
  bool activated(Widget* target) override;
  bool valueChanged(Widget* target) override;
  bool visibilityChanged(Widget* target) override;
  bool parentSet(Widget* target) override;
  bool parentCleared(Widget* target) override;
  bool enabledChanged(Widget* target) override;
  bool resized(Widget* target) override;
  bool paste(Widget* target) override;
  bool copy(Widget* target) override;

  // ---- Widget operations.
  // Repaints by default.
  virtual void coloursChanged();
  // Nothing when equal; null clears it.
  virtual void setTooltip(const char* text);
  virtual const char* tooltip() const;
  // One parent at a time (fatal "!parent" otherwise); repaints, then
  // parentSet(this).
  virtual void setParent(WParent* parent, WInputHandler* parentHandler,
                         WMouseInputHandler* parentMouseHandler);
  virtual void clearParent();
  // The pointer's position (widget coordinates) and the held buttons.
  virtual void setMouseState(const fb::Point& position, uint8_t buttons);
  virtual void pointerLeft();
  virtual bool acceptsDragTypes(const std::vector<std::string>& types);
  virtual bool wantsDragTypes(const std::vector<std::string>& types);
  virtual bool dragOver(WDragDropData* data, const fb::Point& position);
  virtual void dragEnded();
  virtual void drop(WDragDropData* data, const fb::Point& position);
  // Normalises the keysym and calls keyEvent(keysym, down, this).
  virtual void deliverKey(uint32_t keysym, bool down);
  virtual void draw(fb::WritablePixelBuffer& pb) = 0;
  // The part of the widget (its own coordinates) that every draw paints
  // completely, with nothing of what lies beneath showing through: its
  // layout need not paint a background there. Empty by default.
  virtual fb::Rect opaqueRect() const;
  // Damages the whole widget.
  virtual void repaint();
  // Passed up only while parented and visible.
  virtual void damage(const fb::Region& region);
  virtual void bell();
  virtual void resize(const fb::Size& size);
  virtual fb::Size preferredSize() = 0;
  virtual int preferredWidth();
  virtual int preferredHeight(int width);
  virtual void setVisible(bool visible);
  virtual bool acceptsFocus();
  virtual void setEnabled(bool enabled);
  virtual void setInputHandler(WInputHandler* handler);
  virtual void setMouseHandler(WMouseInputHandler* handler);
  bool mouseMove(const fb::Point& position, Widget* target) override;
  bool buttonDown(uint8_t button, Widget* target) override;
  bool buttonUp(uint8_t button, Widget* target) override;
  bool mouseLeave(Widget* target) override;
  virtual bool isKeyDown(uint32_t keysym);

  // ---- Plain operations.
  // Own style, else the nearest ancestor layout's, else the default.
  const WColours& colours() const;
  // Not owned; null inherits. Calls coloursChanged.
  void setColours(const WColours* style);
  // Fatal "parentLayout" without a parent layout.
  void move(const fb::Point& position);
  fb::Point position() const;
  void setFocus();
  bool hasFocus();
  // Adds the screen position of the widget's top-left corner to offset;
  // returns the root it lives on. Fatal "parent" when the chain ends with
  // no parent.
  WRoot* rootOffset(fb::Point& offset);
  // A point in this widget's coordinates in the other's; both must live on
  // the same root (fatal "myRoot && myRoot == theirRoot").
  fb::Point mapTo(const fb::Point& point, Widget* other);
  bool isShiftDown();
  bool isControlDown();
  bool isAltDown();
  // Two nested rounded outlines in bevelLight and bevelDark (lightInside:
  // the light one inside).
  void drawBevel(fb::WritablePixelBuffer& pb, const fb::Rect& r, bool lightInside, bool round);
  // An outline in the frame colour, with corners of radius 3 when rounded.
  void drawBox(fb::WritablePixelBuffer& pb, const fb::Rect& r, bool rounded);
  // The keyboard focus around a text (a caption, a link): a dotted
  // one-pixel outline of r in the frame colour, every other pixel set
  // (those whose offsets from r's top-left corner add up to an even sum).
  // Dots that fall inside one of keepClear are left out (so that the
  // frame keeps clear of a text's glyphs where it has to pass them).
  void drawFocusFrame(fb::WritablePixelBuffer& pb, const fb::Rect& r,
                      const std::vector<fb::Rect>& keepClear = {});
  // The part of the widget the layouts above it leave in view (each clips
  // it to its own rectangle: a scroll view's viewport shows a part of its
  // content), in the widget's coordinates; the whole widget without a
  // parent layout.
  fb::Rect visibleRect();
  static fb::Rect grow(const fb::Rect& r, int n);
  // The pixel value of a colour in the buffer's format.
  static uint32_t pixel(const fb::PixelBuffer& pb, const plat::Colour& c) {
    return colourToPixel(pb, c);
  }

  bool isVisible() const { return visible_; }
  bool isEnabled() const { return enabled_; }
  int width() const { return width_; }
  int height() const { return height_; }
  fb::Size size() const { return fb::Size(width_, height_); }
  const fb::Point& pointer() const { return pointer_; }
  uint8_t buttons() const { return buttons_; }
  WParent* parent() const { return parent_; }
  WLayout* parentLayout() const { return parentLayout_; }
  const WColours* ownColours() const { return style_; }
  void setMouseCallback(zududi::MouseCallback* callback) { mouseCallback_ = callback; }

protected:
  // Null when the widget has no size; else its rectangle clamped to the
  // 16-bit range.
  static fb::Region sizeRegion(int w, int h);
  // keyEvent in two halves, for widgets that put their own keys between
  // them: the handlers' chain (true when taken or when the widget died),
  // then the base keys (clipboard, focus moves) for a press on this widget.
  bool routeKeyEvent(uint32_t keysym, bool down, Widget* target);
  bool defaultKeyEvent(uint32_t keysym, bool down, Widget* target);
  // Sends a high-level event to the mouse callback; true when taken.
  bool sendMouseEvent(zududi::MouseEventType type, const fb::Point& position);

  // A token that expires when the widget is destroyed; routing code holds
  // a weak reference across calls that may destroy it.
  std::weak_ptr<int> lifeToken() const { return life_; }

private:
  friend class WLayout;

  bool timerExpired(plat::Timer* timer) override;
  // Runs one notification along the chain: first, then second; stops at
  // the first true, or answers true when this widget or the target died
  // on the way. second (a parent handler field) is read only after first
  // has answered: first may have destroyed that parent, which clears it.
  template <typename H, typename Fn>
  bool route(H* first, H* const& second, Widget* target, Fn&& call);

  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  WParent* parent_ = nullptr;
  WInputHandler* parentInputHandler_ = nullptr;
  WInputHandler* inputHandler_ = nullptr;
  WMouseInputHandler* parentMouseHandler_ = nullptr;
  WMouseInputHandler* mouseHandler_ = nullptr;
  bool visible_ = true;
  bool enabled_ = true;
  int32_t width_ = 0, height_ = 0;
  fb::Point pointer_;
  uint8_t buttons_ = 0;
  const WColours* style_ = nullptr;
  WLayout* parentLayout_ = nullptr;
  plat::String tooltip_;
  zududi::MouseCallback* mouseCallback_ = nullptr;
  fb::Point clickPosition_;
  // The pointer moved since the last click: the next click starts afresh.
  bool clickMoved_ = true;
  plat::Timer clickTimer_;
};

} // namespace wvw
