#pragma once
// wvw::WLabelEdit: a caption beside an edit field it owns (with its
// right-click menu).

#include "zudadu/uilibs/wvw/WEdit.h"
#include "zudadu/uilibs/wvw/WLabelWidget.h"

namespace wvw {

class WLabelEdit : public WLabelWidget {
public:
  WLabelEdit(const char* labelText, int32_t maxLength);
  ~WLabelEdit() override;

  WEdit& edit() { return edit_; }

private:
  WEdit edit_;
};

} // namespace wvw
