#include "zudadu/uilibs/wvw/WEditMenu.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/uilibs/wvw/WMenuItem.h"
#include "zudadu/uilibs/wvw/WRootMenu.h"

namespace wvw {

WEditMenu::Callback::~Callback() = default;

WEditMenu::WEditMenu(Callback* callback, uint32_t mask)
    : callback_(callback), menu_(std::make_unique<WRootMenu>(false, nullptr, false, nullptr)) {
  menu_->setInputHandler(this);
  if (mask & copyCommand)
    copyItem_ = std::make_unique<WMenuItem>(menu_.get(), LOC_TRANSLATE("zududi_editmenu_copy"));
  if (mask & pasteCommand)
    pasteItem_ = std::make_unique<WMenuItem>(menu_.get(), LOC_TRANSLATE("zududi_editmenu_paste"));
  if (mask & selectAllCommand)
    selectAllItem_ =
        std::make_unique<WMenuItem>(menu_.get(), LOC_TRANSLATE("zududi_editmenu_select_all"));
}

WEditMenu::~WEditMenu() {
  menu_->hide();
  selectAllItem_.reset();
  pasteItem_.reset();
  copyItem_.reset();
  menu_.reset();
}

void WEditMenu::show(bool show, const fb::Point& point, Widget* widget) {
  menu_->show(show, point, widget);
}

bool WEditMenu::activated(Widget* target) {
  uint32_t command = 0;
  if (target && target == copyItem_.get()) command = copyCommand;
  if (target && target == pasteItem_.get()) command = pasteCommand;
  if (target && target == selectAllItem_.get()) command = selectAllCommand;
  if (command && callback_) callback_->editMenuCommand(command);
  // Taking an open menu down also takes down the pop-up window that would
  // have been the next receiver: the notification ends here then.
  bool wasOpen = menu_->isOpen();
  menu_->hide();
  return wasOpen;
}

} // namespace wvw
