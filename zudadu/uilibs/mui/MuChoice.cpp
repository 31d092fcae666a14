/*
 * Creates choices through the installed factory hook and supplies the state dump and automation
 * shared by the widget flavours. Automation changes the value through the quiet program operations
 * and then notifies evChanged itself, so observers react as they would to a user.
 */
#include "zudadu/uilibs/mui/MuChoice.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <cstring>

namespace mui {

MuChoice* MuChoice::create(MuContainer* parent, const char* name, const char* label,
                           uint32_t flags) {
  PLAT_ASSERT_TEXT(muChoiceFactory, "muChoiceFactory");
  PLAT_ASSERT(parent);
  MuChoice* choice = muChoiceFactory(parent, name, label, flags);
  parent->addChild(std::unique_ptr<MuElement>(choice));
  return choice;
}

MuChoice::MuChoice(MuContainer* parent, const char* name, const char* label)
    : MuElement(parent, name, label) {}

const char* MuChoice::typeName() { return "choice"; }

plat::DString MuChoice::stateDump() {
  plat::DString out = MuElement::stateDump();
  out.format("element Choice\nvalue %d\nvaluestr %s\n", selected(),
             plat::escapeLineBreaks(text()).c_str());
  return out;
}

bool MuChoice::automationAction(const char* action, const char* argument) {
  if (!action || disabled() != 0) return false;
  if (strcmp(action, "click") == 0) {
    if (!isVisible()) return false;
    notify(this, evActivated);
    return true;
  }
  // "click" is handled above because it needs no argument; the actions below do.
  if (!argument) return false;
  if (strcmp(action, "select") == 0) {
    int id;
    const char* end = argument;
    // Trailing characters refuse the action, so "7x" does not select item 7.
    if (!plat::parseInt(id, &end, 10) || *end) return false;
    select(id);
    notify(this, evChanged);
    return true;
  }
  if (strcmp(action, "settext") == 0) {
    setText(argument);
    notify(this, evChanged);
    return true;
  }
  return false;
}

} // namespace mui
