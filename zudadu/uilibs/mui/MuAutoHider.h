#pragma once
// mui::MuAutoHider: the element layer's handle on an auto-hiding window: a
// dialog docked to one edge of a parent window that slides out of view,
// leaving a few pixels, and back (the sliding is ui::AutoHider's). It
// holds the content dialog (the owner fills it), passes the slide
// notifications on to the owner's callback, and the show, hide and hold
// requests to the auto-hider.
//
// Made only through create (the "muAutoHiderFactory" hook); it belongs to
// no container: the caller owns it, and it owns its dialog. The callback
// is borrowed. Main thread only.

#include "zudadu/base/fb/Rect.h"
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/ui/AutoHider.h"

#include <cstdint>
#include <memory>

namespace tx {
class TXDialog;
class TXWindow;
} // namespace tx

namespace mui {

class MuObserver;

class MuAutoHider : public ui::AutoHider::Callback {
public:
  // Fatal "muAutoHiderFactory" when the hook is not installed. size: the
  // window's; margin: the pixels left visible when hidden; callback: told
  // of every slide (may be null).
  static std::unique_ptr<MuAutoHider> create(const char* name, const fb::Size& size,
                                             ui::AutoHider::Edge edge, uint32_t margin,
                                             ui::AutoHider::Callback* callback);

  explicit MuAutoHider(ui::AutoHider::Callback* callback) : callback_(callback) {}

  // Passed on to the owner's callback, when there is one.
  void slideChanged(bool moving, bool showing, ui::AutoHider* hider) override;
  ~MuAutoHider() override;

  // The window's content.
  virtual MuDialog* dialog() = 0;
  // Docks the window in window and shows it there.
  virtual void setParentWindow(tx::TXWindow* window) = 0;
  // The dialog's content margin (not the pixels left visible when hidden,
  // which are fixed at creation).
  virtual void setMargin(int32_t margin) = 0;
  // The background colour (by name) of the dialog's style.
  virtual void setBackgroundColour(const char* name);
  // Attaches the observer to (or detaches it from) the dialog.
  virtual void attachObserver(MuObserver* observer, bool attach);
  // The dialog's updateLayout.
  virtual void updateLayout();
  // Nothing here; the window flavour passes them on to the dialog.
  virtual void setKeyButton(int which, MuElement* element);
  virtual void setKeyCallback(MuDialog::KeyCallback* handler);
  virtual void setPressCallback(MuDialog::PressCallback* handler);
  // Null here.
  virtual tx::TXDialog* window();

  // The auto-hider's requests (fatal "autoHider" before the flavour set
  // it). durationMs negative: the default duration; 0: at once.
  void setDefaultDuration(int ms);
  void setVisible(bool show, int durationMs);
  void setHeld(bool held);
  bool isShowing();
  void showTemporarily(int ms);
  void reposition();

  ui::AutoHider* autoHider() const { return autoHider_; }
  ui::AutoHider::Callback* callback() const { return callback_; }

protected:
  // The flavour's auto-hider; set by its constructor.
  void setAutoHider(ui::AutoHider* hider) { autoHider_ = hider; }

private:
  ui::AutoHider& hider();

  ui::AutoHider* autoHider_ = nullptr;
  ui::AutoHider::Callback* callback_;
};

} // namespace mui
