#pragma once
// mui::MuCheck: a check box or, in a radio group, a radio button. The
// state operations are the widget flavour's; the flavour notifies
// evChanged when the user changes the state, never when the program does.
//
// mui::MuCheck::Group keeps the radio buttons of one group exclusive: it
// observes every member, and when a member reports evChanged it checks
// that member and unchecks all others (quietly). The members share the
// group: it is made with the first radio button of the group and goes
// with the last one.

#include "zudadu/uilibs/mui/MuElement.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mui {

class MuCheck : public MuElement {
public:
  enum Type : uint32_t { Normal = 0, Radio = 1 };
  class Group;

  // Fatal "muCheckFactory" when the hook is not installed; the new check
  // is added to parent.
  static MuCheck* create(MuContainer* parent, const char* name, const char* label, uint32_t type,
                         MuCheck* groupMate, uint32_t flags);

  // A radio button joins groupMate's group, or starts a group of its own
  // when there is no mate (or the mate has no group). A check box has no
  // group.
  MuCheck(MuContainer* parent, const char* name, const char* label, uint32_t type,
          MuCheck* groupMate);
  // Leaves the group (the group goes with its last member).
  ~MuCheck() override;

  // ---- Check operations.
  virtual void setChecked(bool checked) = 0;
  virtual bool isChecked() = 0;
  virtual void setIndeterminate() = 0;
  virtual bool isIndeterminate() = 0;
  // Nothing here; the flavour replaces the label and the caption.
  virtual void setText(const char* text);

  // ---- Element operations.
  // "check"
  const char* typeName() override;
  // The element lines, then "element Check", the type's name ("Normal",
  // "Radio"), value and indeterminate (0 or 1 each).
  plat::DString stateDump() override;
  // "click" with a decimal argument sets the state (non-zero checks) and
  // notifies evChanged. Refused (false) while disabled, locked or not
  // visible, without an argument or with a malformed one, and for any
  // other action.
  bool automationAction(const char* action, const char* argument) override;

  uint32_t checkType() const { return type_; }
  // Null for a check box.
  const std::shared_ptr<Group>& group() const { return group_; }

private:
  friend class Group;

  uint32_t type_;
  std::shared_ptr<Group> group_;
};

class MuCheck::Group : public MuObserver, public std::enable_shared_from_this<Group> {
public:
  ~Group() override;

  // Observes the check and appends it to the members; the check shares
  // the group from now on (leaving a group it was in before).
  void add(MuCheck* check);
  // Stops observing the check and drops every occurrence of it; the check
  // lets go of the group, which goes when that was its last holder.
  void remove(MuCheck* check);
  const std::vector<MuCheck*>& members() const { return members_; }

  // A member changed: it ends checked, every other member unchecked.
  void changed(MuElement* element) override;

private:
  friend class MuCheck;
  Group() = default;

  std::vector<MuCheck*> members_;
};

} // namespace mui
