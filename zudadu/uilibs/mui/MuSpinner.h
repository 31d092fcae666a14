#pragma once
// mui::MuSpinner: the busy indicator, a frame animation over an image
// element named "spinner" that cycles through the twelve images
// "spinner00" ... "spinner11" (or "spinnerblack00" ... "spinnerblack11")
// every 100 ms while it runs. Stopped, it is hidden on its first frame.
// Reports nothing.
//
// Variant 1 asks for the black frames, any other value for the plain
// ones; in a dark theme the two swap. Main thread only; a spinner started
// inside a modal run turns with that run's timers.

#include "zudadu/uilibs/mui/MuAnimation.h"

namespace mui {

class MuSpinner : public MuAnimation {
public:
  static constexpr uint32_t periodMs = 100;
  static constexpr int frameCount = 12;
  enum Variant : int { plain = 0, black = 1 };

  // Created hidden and stopped, on frame 0; size is the frames' size.
  MuSpinner(MuContainer* parent, int variant, const fb::Size& size);
  ~MuSpinner() override;

  // true shows the image and (re)starts the timer; false stops the timer,
  // shows frame 0 and hides the image.
  void setRunning(bool running);
};

} // namespace mui
