/*
 * Holds zero or one owned child; adding, removing and clearing each end in preferredSizeChanged,
 * even when nothing was held before.
 */
#include "zudadu/uilibs/mui/MuContainerSingle.h"

#include "zudadu/base/plat/Exception.h"

namespace mui {

MuContainerSingle::MuContainerSingle(MuContainer* parent, const char* name)
    : MuContainer(parent, name) {}

MuContainerSingle::~MuContainerSingle() { child_.reset(); }

MuElement* MuContainerSingle::childAt(int index) {
  return index == 0 || index == -1 ? child_.get() : nullptr;
}

int MuContainerSingle::childCount() { return child_ ? 1 : 0; }

void MuContainerSingle::addChild(std::unique_ptr<MuElement> child) {
  // The old child goes only once the new one is in place.
  std::unique_ptr<MuElement> old = std::move(child_);
  // The old child lives until the end of this method, past the size report.
  child_ = std::move(child);
  preferredSizeChanged();
}

void MuContainerSingle::removeChild(MuElement* element) {
  // With no child held, a null element passes.
  PLAT_ASSERT_TEXT(element == child_.get(), "element == child.get()");
  child_.reset();
  preferredSizeChanged();
}

void MuContainerSingle::deleteChildren() {
  child_.reset();
  preferredSizeChanged();
}

} // namespace mui
