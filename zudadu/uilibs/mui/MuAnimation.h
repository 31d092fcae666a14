#pragma once
// mui::MuAnimation: shows a sequence of named images in one image element,
// one frame per tick of its timer. A subclass fills the frame list and
// starts the timer with the period (a tick that answers true re-arms it)
// and cancels it to stop. A tick with no frames stops the timer; while the
// image element is hidden, disabled or locked the timer keeps running and
// the frame does not move.
//
// The image element belongs to the parent it was made in; the animation
// only shows frames in it, so the animation must go before that parent
// lets go of its children. Main thread only.

#include "zudadu/base/fb/Rect.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"

#include <cstdint>
#include <vector>

namespace mui {

class MuContainer;
class MuImage;

class MuAnimation : public plat::Timer::Callback {
public:
  // The image element (named name, showing firstImage at size) is made
  // through the image hook and added to parent. No frames; frame 0.
  MuAnimation(MuContainer* parent, const char* name, uint32_t periodMs,
              const char* firstImage, const fb::Size& size);
  // Cancels the timer.
  ~MuAnimation() override;
  MuAnimation(const MuAnimation&) = delete;
  MuAnimation& operator=(const MuAnimation&) = delete;

  // frame := index; the image element shows that frame at the size. An
  // index outside the frame list is fatal ("index < frames_.size()").
  void showFrame(uint32_t index);

  // One tick: the next frame (after the last, the first) when the image
  // element is shown and enabled. False (stop) with no frames, else true.
  bool timerExpired(plat::Timer* timer) override;

  MuImage* image() const { return image_; }
  uint32_t frame() const { return frame_; }
  uint32_t period() const { return period_; }
  fb::Size frameSize() const { return size_; }
  const std::vector<plat::String>& frames() const { return frames_; }
  bool isRunning() const { return timer_.isStarted(); }

protected:
  void appendFrame(const char* imageName) { frames_.emplace_back(imageName); }
  // Arms the timer with the period; a running timer starts its period over.
  void startTimer() { timer_.start((int)period_); }
  void stopTimer() { timer_.cancel(); }

private:
  MuImage* image_;
  fb::Size size_;
  std::vector<plat::String> frames_;
  plat::Timer timer_;
  uint32_t frame_ = 0;
  uint32_t period_;
};

} // namespace mui
