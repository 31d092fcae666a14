/*
 * Creates single-child frames through an installed factory hook and keeps their kind and margins.
 * The static create takes the hook's new frame and passes its ownership to the parent, so the
 * returned pointer is borrowed; a changed margin is announced through preferredSizeChanged, and
 * placing the child is left to a subclass.
 */
#include "zudadu/uilibs/mui/MuFrame.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/Mui.h"

namespace mui {

namespace {

const char* const typeNames[] = {"Plain", "Titled", "Header", "Footer", "Bordered"};

} // namespace

MuFrame* MuFrame::create(MuContainer* parent, const char* name, const char* title,
                         uint32_t type) {
  PLAT_ASSERT_TEXT(muFrameFactory, "muFrameFactory");
  PLAT_ASSERT(parent);
  MuFrame* frame = muFrameFactory(parent, name, title, type);
  parent->addChild(std::unique_ptr<MuElement>(frame));
  return frame;
}

MuFrame::MuFrame(MuContainer* parent, const char* name, const char*, uint32_t type)
    : MuContainerSingle(parent, name),
      type_(type),
      marginX_(Mui::metric(3)),
      marginY_(Mui::metric(3)) {}

void MuFrame::setMargin(int horizontal, int vertical) {
  if (horizontal == marginX_ && vertical == marginY_) return;
  marginX_ = horizontal;
  marginY_ = vertical;
  preferredSizeChanged();
}

const char* MuFrame::typeName() { return "frame"; }

plat::DString MuFrame::stateDump() {
  plat::DString out = MuContainerSingle::stateDump();
  // A type of 5 or more prints "?" instead of reading past typeNames, whose order has to match the
  // Type enum.
  out.format("element Frame\ntype %s\nmargin %d%s%d\n", type_ < 5 ? typeNames[type_] : "?",
             marginX_, ",", marginY_);
  return out;
}

} // namespace mui
