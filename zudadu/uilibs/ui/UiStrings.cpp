/*
 * Registers the "ui" message catalogue on the first call; later calls are just counted.
 */
#include "zudadu/uilibs/ui/UiStrings.h"

#include "zudadu/base/loc/Localize.h"

namespace ui {

void initStrings() {
  static int references = 0;
  if (references++ == 0) loc::registerMessages("ui");
}

} // namespace ui
