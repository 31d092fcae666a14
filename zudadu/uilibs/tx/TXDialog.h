#pragma once
// tx::TXDialog: a top-level window whose content is a widget canvas, with
// an optional owner (transient-for), a close button that ends it, and a
// modal run: a nested loop serving only the X connection and the timers
// started during the run (a nested timer manager), until endModal. The
// outer loop's descriptors and timers wait for the end of the run.
//
// Main thread only; needs the open display.

#include "zudadu/uilibs/tx/TXWParent.h"  // first: see there

#include "zudadu/uilibs/wvw/WCanvas.h"

namespace tx {

class TXDialog : public TXWParent, public TXDeleteWindowCallback {
public:
  // An unmapped 1x1 top-level window named name; centred: re-centred on
  // the screen after every resize.
  TXDialog(TXWindow* owner, const char* name, bool centred);
  ~TXDialog() override;

  // Shows the dialog without a modal run.
  void show();
  // Ends the dialog (unmapped, out of the modal list); a modal run returns
  // result after the events of the current batch. Returns true.
  bool endModal(bool result);
  // Shows the dialog and serves its events until endModal; returns the
  // value given there (false when the window manager closed it). Throws
  // plat::SystemException "select" when waiting fails.
  bool runModal();

  // Nothing when the size is unchanged; centred dialogs are re-centred.
  void resize(int w, int h);
  void resize(const fb::Size& size) { resize(size.width, size.height); }

  wvw::WCanvas& content() { return content_; }
  TXWindow* owner() const { return owner_; }
  bool isDone() const { return done_; }
  bool result() const { return result_; }

  // Subclasses prepare their content here before the window is mapped.
  virtual void beforeShow() {}
  // The window manager's close button, or the window destroyed by another
  // client: endModal(false).
  void deleteWindow(TXWindow* w) override;

private:
  bool done_ = false;
  bool result_ = false;
  bool centred_;
  wvw::WCanvas content_;
  TXWindow* owner_;
};

} // namespace tx
