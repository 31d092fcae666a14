/*
 * Creates checks through the installed factory hook, runs automation clicks on them and keeps the
 * radio buttons of a group exclusive. A radio button joins its group in the constructor and leaves
 * it in the destructor; the group holds plain pointers to its members, while each member shares
 * ownership of the group. setChecked is quiet, so whoever acts for the user must notify evChanged
 * afterwards, and that notice is what makes the group update the other members.
 */
#include "zudadu/uilibs/mui/MuCheck.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <algorithm>
#include <cstring>

namespace mui {

MuCheck* MuCheck::create(MuContainer* parent, const char* name, const char* label, uint32_t type,
                         MuCheck* groupMate, uint32_t flags) {
  PLAT_ASSERT_TEXT(muCheckFactory, "muCheckFactory");
  PLAT_ASSERT(parent);
  MuCheck* check = muCheckFactory(parent, name, label, type, groupMate, flags);
  parent->addChild(std::unique_ptr<MuElement>(check));
  return check;
}

MuCheck::MuCheck(MuContainer* parent, const char* name, const char* label, uint32_t type,
                 MuCheck* groupMate)
    : MuElement(parent, name, label), type_(type) {
  if (type != Radio) return;
  // The group must already be held by a shared_ptr when add runs, because add calls
  // shared_from_this.
  std::shared_ptr<Group> group =
      groupMate && groupMate->group_ ? groupMate->group_ : std::shared_ptr<Group>(new Group());
  group->add(this);
}

MuCheck::~MuCheck() {
  if (group_) group_->remove(this);
}

void MuCheck::setText(const char*) {}

const char* MuCheck::typeName() { return "check"; }

plat::DString MuCheck::stateDump() {
  plat::DString out = MuElement::stateDump();
  out.format("element Check\ntype %s\nvalue %d\nindeterminate %d\n",
             type_ == Radio ? "Radio" : "Normal", isChecked() ? 1 : 0, isIndeterminate() ? 1 : 0);
  return out;
}

bool MuCheck::automationAction(const char* action, const char* argument) {
  if (!action || strcmp(action, "click") != 0 || !argument) return false;
  if (disabled() != 0 || !isVisible()) return false;
  int value;
  const char* end = argument;
  // The argument must be used up completely: leftover characters, as in "1x", refuse the action
  // before any state changes.
  if (!plat::parseInt(value, &end, 10) || *end) return false;
  setChecked(value != 0);
  notify(this, evChanged);
  return true;
}

// ---- Group

MuCheck::Group::~Group() = default;

void MuCheck::Group::add(MuCheck* check) {
  PLAT_ASSERT(check);
  std::shared_ptr<Group> self = shared_from_this();
  // Leaving the old group first takes this check off that group's list, which would otherwise keep
  // a pointer to it after its destruction.
  if (check->group_ && check->group_ != self) check->group_->remove(check);
  check->attachObserver(this, true);
  members_.push_back(check);
  check->group_ = std::move(self);
}

void MuCheck::Group::remove(MuCheck* check) {
  PLAT_ASSERT(check);
  check->attachObserver(this, false);
  members_.erase(std::remove(members_.begin(), members_.end(), check), members_.end());
  // Taken out last: it may be the group's last holder, and the group then
  // goes when this returns.
  std::shared_ptr<Group> held;
  if (check->group_.get() == this) held = std::move(check->group_);
}

void MuCheck::Group::changed(MuElement* element) {
  // An element that is not a member changes nothing. With members A, B and C, a report from B sets
  // A off, B on and C off.
  if (std::find(members_.begin(), members_.end(), element) == members_.end()) return;
  // setChecked notifies nobody, so the list stays as it is.
  for (size_t i = 0; i < members_.size(); i++) members_[i]->setChecked(members_[i] == element);
}

} // namespace mui
