/*
 * Registers the "muimisc" catalogue once, during static initialisation or at an earlier first
 * call.
 */
#include "zudadu/libs/muimisc/MuimiscStrings.h"

#include "zudadu/base/loc/Localize.h"

namespace muimisc {

namespace {

int references = 0;

struct StringsInit {
  StringsInit() { initStrings(); }
} stringsInit;

} // namespace

void initStrings() {
  if (references++ == 0) loc::registerMessages("muimisc");
}

} // namespace muimisc
