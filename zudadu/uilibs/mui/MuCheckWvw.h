#pragma once
// mui::MuCheckWvw: the check shown by a wvw::WLabelCheckBoxHK: a check box
// (or, for a radio button, a round one) beside a caption that shows the
// text without its "&" markers. The user's clicks notify evChanged (once,
// after the radio group has set its members); the program's setChecked,
// setIndeterminate and setText notify nobody. Checking a radio button from
// the program unchecks the other members of its group as well.

#include "zudadu/uilibs/mui/MuCheck.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WLabelCheckBoxHK.h"

#include <memory>

namespace mui {

class MuCheckWvw : public MuCheck, public wvw::WInputHandler {
public:
  // The factory hook's function (muCheckFactory): a new check with the
  // built-in box of its type, not yet added to parent.
  static MuCheck* factory(MuContainer* parent, const char* name, const char* label, uint32_t type,
                          MuCheck* groupMate, uint32_t flags);

  // imageName: the box's images ("off-", "on-" and "ind-" before it); null
  // for the built-in "WCheck_dot" (radio) or "WCheck_check" (check box).
  // The caption is metric 1 away from the box.
  MuCheckWvw(MuContainer* parent, const char* name, const char* label, uint32_t type,
             MuCheck* groupMate, const char* imageName = nullptr);
  ~MuCheckWvw() override;

  void setChecked(bool checked) override;
  bool isChecked() override;
  void setIndeterminate() override;
  bool isIndeterminate() override;
  // The element's label and the caption.
  void setText(const char* text) override;

  // ---- wvw::WInputHandler: the box changed.
  bool valueChanged(wvw::Widget* target) override;

  wvw::WLabelCheckBoxHK& widget() { return *widget_; }

private:
  std::unique_ptr<wvw::WLabelCheckBoxHK> widget_;
  // The box's state as last reported.
  int state_ = wvw::WCheckBox::off;
  bool quiet_ = false;
};

} // namespace mui
