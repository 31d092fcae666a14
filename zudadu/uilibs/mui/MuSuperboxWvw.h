#pragma once
// mui::MuSuperboxWvw: the superbox shown by a wvw::WLabelEdit: a caption
// beside a single-line field of at most 255 bytes. The element is the
// widget's first-chance input handler: key presses on the field go through
// the superbox's key handling (MuSuperbox::keyPressed), and the user's
// edits notify evChanged; the program's setText notifies nobody and
// selects the whole new text.

#include "zudadu/base/plat/String.h"
#include "zudadu/uilibs/mui/MuSuperbox.h"
#include "zudadu/uilibs/wvw/WColours.h"
#include "zudadu/uilibs/wvw/WEdit.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WLabelEdit.h"

namespace mui {

class MuSuperboxWvw : public MuSuperbox, public wvw::WInputHandler {
public:
  // The field's limit in bytes.
  static constexpr int32_t maxLength = 255;

  // The caption is metric 1 away from the field; the field draws with the
  // toolkit's colours.
  MuSuperboxWvw(MuContainer* parent, const char* name, const char* label, Callback* callback,
                int popupHeight);
  ~MuSuperboxWvw() override;

  // ---- Superbox operations.
  const char* text() override;
  // No evChanged; then the whole text is selected.
  void setText(const char* text) override;
  // The field's hint, shown while it is empty (null: none).
  void setHint(const char* text) override;
  // The field's rectangle inside the labelled widget.
  fb::Rect anchorRect() override;

  // ---- Element operations.
  // The caption's preferred width.
  int labelWidth() override;
  // The caption's and the field's width rules (see wvw::WLabelWidget).
  void setWidths(int labelWidth, int fieldWidth) override;

  // ---- wvw::WInputHandler of the widget.
  // Presses on the field: MuSuperbox::keyPressed. Releases and other
  // widgets' keys are not handled.
  bool keyEvent(uint32_t keysym, bool down, wvw::Widget* target) override;
  // The user changed the field's text: evChanged (never handled here).
  bool valueChanged(wvw::Widget* target) override;

  wvw::WLabelEdit& widget() { return widget_; }
  wvw::WEdit& field() { return widget_.edit(); }

private:
  wvw::WLabelEdit widget_;
  wvw::WColours colours_;
  plat::String hint_;
  bool suppress_ = false;
};

} // namespace mui
