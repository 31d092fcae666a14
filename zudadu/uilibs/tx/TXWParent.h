#pragma once
// tx::TXWParent: an X window hosting one tree of widgets. It is the top
// widget's parent: it turns the window's key, pointer, crossing, focus and
// expose events into widget calls, collects the damage the widgets report
// and repaints it 10 ms after the first report of a batch through its
// tx::TXImage, shows a widget's tooltip once the pointer rested 500 ms on
// it, supplies the clipboard and the keys held, and runs drags started by
// the widgets. Dialogs and popups are TXWParents.
//
// The image exists only while the window is mapped, and only then is the
// tree parented to the window. The hosted widget is not owned.
//
// Main thread only; needs the open display.

// TXImage.h first: the graphics headers it includes use names that
// Xlib defines as macros.
#include "zudadu/uilibs/tx/TXImage.h"

#include "zudadu/base/fb/Region.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/uilibs/tx/DragSource.h"
#include "zudadu/uilibs/tx/TXEventHandler.h"
#include "zudadu/uilibs/tx/TXWindow.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WParent.h"
#include "zudadu/uilibs/wvw/WTooltip.h"

#include <map>
#include <memory>

namespace tx {

class TXWParent : public TXWindow,
                  public wvw::WParent,
                  public TXEventHandler,
                  public wvw::WInputHandler,
                  public plat::Timer::Callback,
                  public wvw::WMouseInputHandler {
public:
  // The input handler's resized(target) stays visible beside the window's
  // own resized().
  using wvw::WInputHandler::resized;

  // A 1x1 window (border 0) handling its own events first among its
  // handlers; the server never clears it (no background), so exposures do
  // not flicker. Only while being mapped, until the paint of its first
  // exposure, does it have the hosted widget's background colour (on a
  // true-colour visual), so that it never shows what was on the screen
  // before, or black.
  TXWParent(wvw::Widget* child, TXWindow* parent, bool overrideRedirect);
  ~TXWParent() override;

  // Hosts the widget (enabled and visible), or with null unmaps the window
  // and lets go of the previous one.
  void setChild(wvw::Widget* child);
  wvw::Widget* child() const { return child_; }
  // false unmaps. true maps a plain or override-redirect window, raises
  // (and activates) a top-level window that is mapped already, and maps
  // any other top-level window in the normal state.
  virtual void setVisible(bool visible);
  // The window takes the child's size.
  void resizeToChild();

  // ---- wvw::WParent
  void childDamaged(wvw::Widget* child, const fb::Region& region) override;
  void bell() override;
  void setFocus(wvw::Widget* child) override;
  bool hasFocus(wvw::Widget* child) override;
  bool focusNext() override;
  bool focusPrev() override;
  bool isKeyDown(uint32_t keysym) override;
  plat::String getCutText() override;
  void setCutText(const char* text) override;
  wvw::WRoot* rootOrigin(fb::Point& origin) override;
  void ensureVisible(wvw::Widget* child, const fb::Rect& rect) override;
  void startDrag(std::unique_ptr<wvw::WDragDropData> data) override;

  // ---- TXEventHandler: always true.
  bool handleEvent(XEvent* ev) override;

  // ---- wvw::WMouseInputHandler, wvw::WInputHandler
  bool mouseMove(const fb::Point& position, wvw::Widget* target) override;
  bool mouseLeave(wvw::Widget* target) override;
  bool parentCleared(wvw::Widget* target) override;

  // ---- plat::Timer::Callback
  bool timerExpired(plat::Timer* timer) override;

  // Forgets the tooltip widget, stops its timer and hides the tooltip.
  void cancelTooltip();
  // What the damage timer does when it expires: paints the damage
  // collected so far, rectangle by rectangle, and empties it.
  void flushDamage();

  TXImage* image() const { return image_.get(); }
  const fb::Region& pendingDamage() const { return damage_; }
  bool isDamageTimerArmed() const { return damageTimer_.isStarted(); }
  wvw::WTooltip& tooltipPopup() { return tooltip_; }
  DragSource& dragSource() { return drag_; }

protected:
  void resized() override;
  // Parents the tree and makes the image when mapped; unparents it and
  // drops the image when not.
  void syncImage();
  // Draws the child into rectangle r of the image and puts it.
  void paintRect(const fb::Rect& r);

private:
  // Before the window is mapped: attaches the tree and draws it, and makes
  // that picture the window's background until the next exposure is
  // painted (the child's background colour when no picture can be made).
  void showPageOnMap();
  // Parents the tree, tells it the focus is out and makes a new image
  // (none yet when not withImage: the window's first picture needs none).
  void attachTree(bool withImage = true);
  // A new image of the window's size.
  void makeImage();
  // Draws the child into rectangle r of the image.
  void drawInto(const fb::Rect& r);
  void handleKey(XKeyEvent* ev);
  void sendKey(int keycode, uint32_t keysym, bool down);
  void handleExpose(XEvent* ev);
  void releaseAllKeys();

  std::unique_ptr<TXImage> image_;
  wvw::Widget* child_ = nullptr;
  std::map<int, uint32_t> keysDown_;
  fb::Region damage_;
  plat::Timer damageTimer_;
  plat::Timer tooltipTimer_;
  wvw::WTooltip tooltip_;
  fb::Point tooltipPos_;
  wvw::Widget* tooltipWidget_ = nullptr;
  DragSource drag_;
  bool backgroundShown_ = false;
  // The background is a picture of the image as it is now.
  bool pictureCurrent_ = false;
  // Expires when the window goes; event handling holds a weak reference
  // across widget calls that may destroy it.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace tx
