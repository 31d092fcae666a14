/*
 * Keeps an element's geometry in plain fields, so that layout can treat an empty gap like any
 * other element. Hiding changes what size() reports but not the stored size or the preferred
 * extents.
 */
#include "zudadu/uilibs/mui/MuSpacer.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuContainer.h"

namespace mui {

MuSpacer* MuSpacer::create(MuContainer* parent, int width, int height) {
  PLAT_ASSERT(parent);
  auto spacer = std::make_unique<MuSpacer>(parent, width, height);
  // Taken before the move, as parent owns the spacer afterwards.
  MuSpacer* raw = spacer.get();
  parent->addChild(std::move(spacer));
  return raw;
}

MuSpacer::MuSpacer(MuContainer* parent, int width, int height)
    : MuElement(parent, nullptr, nullptr), preferredWidth_(width), preferredHeight_(height) {}

void MuSpacer::setShown(bool shown) {
  // Only a real change of the flag makes the preferred size be reported as changed.
  if (shown == shown_) return;
  shown_ = shown;
  preferredSizeChanged();
}

bool MuSpacer::isShown() { return shown_; }

// Stored while hidden too; size() returns it once the spacer is shown again.
void MuSpacer::resize(const fb::Size& size) { size_ = size; }

fb::Size MuSpacer::size() { return shown_ ? size_ : fb::Size(); }

void MuSpacer::move(const fb::Point& point) { position_ = point; }

fb::Point MuSpacer::position() { return position_; }

int MuSpacer::preferredWidth(int) { return preferredWidth_; }

int MuSpacer::preferredHeight(int) { return preferredHeight_; }

const char* MuSpacer::typeName() { return "spacer"; }

plat::DString MuSpacer::stateDump() {
  // Prints size_ and not size(), so a hidden spacer still dumps its stored size.
  return plat::DString("%d,%d %dx%d", position_.x, position_.y, size_.width, size_.height);
}

} // namespace mui
