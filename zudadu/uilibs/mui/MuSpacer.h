#pragma once
// mui::MuSpacer: an invisible gap with a fixed preferred size. It has no
// widget and no bridge: its size, position and shown flag live in the
// spacer itself. Hidden, it reports the size 0 x 0 and keeps the stored
// size for when it is shown again.

#include "zudadu/uilibs/mui/MuElement.h"

namespace mui {

class MuSpacer : public MuElement {
public:
  // Builds an unnamed spacer wanting width x height and adds it to parent.
  static MuSpacer* create(MuContainer* parent, int width, int height);

  MuSpacer(MuContainer* parent, int width, int height);

  void setShown(bool shown) override;
  bool isShown() override;
  void resize(const fb::Size& size) override;
  fb::Size size() override;
  void move(const fb::Point& point) override;
  fb::Point position() override;
  int preferredWidth(int height) override;
  int preferredHeight(int width) override;
  const char* typeName() override;
  // Only "x,y wxh" of the stored position and size.
  plat::DString stateDump() override;

private:
  fb::Size size_;
  fb::Point position_;
  int32_t preferredWidth_, preferredHeight_;
  bool shown_ = true;
};

} // namespace mui
