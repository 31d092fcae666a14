/*
 * Steps an image element through a list of frame names, driven by a timer whose callback answers
 * whether to go on.
 */
#include "zudadu/uilibs/mui/MuAnimation.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuImage.h"

namespace mui {

MuAnimation::MuAnimation(MuContainer* parent, const char* name, uint32_t periodMs,
                         const char* firstImage, const fb::Size& size)
    : image_(MuImage::create(parent, name, firstImage, size)), size_(size), timer_(this),
      period_(periodMs) {}

MuAnimation::~MuAnimation() { timer_.cancel(); }

void MuAnimation::showFrame(uint32_t index) {
  PLAT_ASSERT(index < frames_.size());
  frame_ = index;
  image_->setImageName(frames_[index].get(), size_);
}

bool MuAnimation::timerExpired(plat::Timer*) {
  // Must come before the modulo below, which would divide by zero with no frames.
  if (frames_.empty()) return false;
  if (!image_->isShown() || image_->disabled() != 0) return true;
  // With three frames, 2 wraps to (2 + 1) % 3 = 0.
  frame_ = (frame_ + 1) % (uint32_t)frames_.size();
  image_->setImageName(frames_[frame_].get(), size_);
  image_->updateLayout();
  return true;
}

} // namespace mui
