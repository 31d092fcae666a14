/*
 * Runs the suggestion dialog of an edit box: names and creates it, places it under the edit area
 * and hides it on certain keys. The text and the edit area's position come from the derived class.
 * Keys from the edit area and from automation meet in keyPressed, which hides the dialog through
 * the virtual setPopupShown, so a derived class can add its own steps.
 */
#include "zudadu/uilibs/mui/MuSuperbox.h"

#include "zudadu/base/fb/Keys.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <cstring>
#include <string>

namespace mui {

namespace {

constexpr uint32_t keyTab = 0xFF09, keyReturn = 0xFF0D, keyEscape = 0xFF1B;

// "<dialog>_<path>_popup", the path's dots turned into underscores.
std::string popupName(MuElement* superbox) {
  // A dialog named "prefs" and the path "net.host" give "prefs_net_host_popup". The superbox must
  // sit inside a dialog, as the result of findDialog is used directly.
  const char* dialogName = MuElement::findDialog(superbox)->name();
  plat::String path = superbox->path();
  std::string name = dialogName ? dialogName : "";
  name += '_';
  for (const char* p = path.get() ? path.get() : ""; *p; p++) name += *p == '.' ? '_' : *p;
  name += "_popup";
  return name;
}

} // namespace

MuSuperbox* MuSuperbox::create(MuContainer* parent, const char* name, const char* label,
                               Callback* callback, int popupHeight) {
  PLAT_ASSERT_TEXT(muSuperboxFactory, "muSuperboxFactory");
  PLAT_ASSERT(parent);
  MuSuperbox* superbox = muSuperboxFactory(parent, name, label, callback, popupHeight);
  parent->addChild(std::unique_ptr<MuElement>(superbox));
  return superbox;
}

MuSuperbox::MuSuperbox(MuContainer* parent, const char* name, const char* label,
                       Callback* callback, int popupHeight)
    : MuElement(parent, name, label), callback_(callback) {
  auto* owner = dynamic_cast<MuDialog*>(findDialog(this));
  popup_ = MuDialog::create(popupName(this).c_str(), "", fb::Size(1, popupHeight),
                            MuDialog::overrideRedirect, owner, 0);
}

// Defined here, where MuDialog is a complete type, because the unique_ptr needs that to delete it.
MuSuperbox::~MuSuperbox() = default;

bool MuSuperbox::keyPressed(uint32_t keysym) {
  keysym = fb::keysymNormalise(keysym);
  if (callback_ && callback_->keyPressed(this, keysym)) return true;
  if (keysym != keyTab && keysym != keyReturn && keysym != keyEscape) return false;
  // Read before hiding because it decides the answer: a first Escape closes the suggestions and is
  // consumed, a second one is left to the caller.
  const bool wasShown = popup_->isShown();
  setPopupShown(false);
  return keysym == keyEscape && wasShown;
}

MuSuperbox* MuSuperbox::popupFor(bool flag) { return flag ? nullptr : this; }

void MuSuperbox::setPopupShown(bool shown) {
  if (!shown) {
    popup_->setShown(false);
    return;
  }
  const fb::Rect anchor = anchorRect();
  const fb::Point at = absolutePosition();
  // With the superbox at (200, 100), x1 60 and y2 24, the dialog goes to (260, 124).
  popup_->move(fb::Point(at.x + anchor.x1, at.y + anchor.y2));
  popup_->resize(fb::Size(anchor.width(), popup_->size().height));
  popup_->setShown(true);
}

void MuSuperbox::setHint(const char*) {}

const char* MuSuperbox::typeName() { return "superbox"; }

plat::DString MuSuperbox::stateDump() {
  plat::DString out = MuElement::stateDump();
  const char* popupName = popup_->name();
  out.format("element Superbox\nvalue %s\npopup-dialogid %s\n",
             plat::escapeLineBreaks(text()).c_str(), popupName ? popupName : "");
  return out;
}

bool MuSuperbox::automationAction(const char* action, const char* argument) {
  if (!action || disabled() != 0 || isLocked()) return false;
  if (strcmp(action, "settext") == 0) {
    if (!argument) return false;
    setText(argument);
    // MuSuperboxWvw::setText mutes its own change event, so the change is announced here.
    notify(this, evChanged);
    return true;
  }
  if (strcmp(action, "pressenter") == 0) return keyPressed(keyReturn);
  return false;
}

} // namespace mui
