#pragma once
// mui::MuContainerSingle: a container of at most one child; adding a child
// replaces (and deletes) the one held.

#include "zudadu/uilibs/mui/MuContainer.h"

#include <memory>

namespace mui {

class MuContainerSingle : public MuContainer {
public:
  MuContainerSingle(MuContainer* parent, const char* name);
  ~MuContainerSingle() override;

  // The child for index 0 or -1.
  MuElement* childAt(int index) override;
  int childCount() override;
  void addChild(std::unique_ptr<MuElement> child) override;
  // Fatal "element == child.get()" unless it is the held child.
  void removeChild(MuElement* element) override;
  void deleteChildren() override;

  MuElement* child() const { return child_.get(); }

private:
  std::unique_ptr<MuElement> child_;
};

} // namespace mui
