#include "zudadu/uilibs/wvw/WEditMenu.h"

namespace wvw {

WEditMenu::Callback::~Callback() = default;

} // namespace wvw
