/*
 * Builds the names of the spinner's frames for the current theme, hands them to the base
 * animation, and ties the image's visibility to the timer. The theme is read at construction only.
 */
#include "zudadu/uilibs/mui/MuSpinner.h"

#include "zudadu/base/plat/Colours.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/uilibs/mui/MuImage.h"

namespace mui {

namespace {

// The frames' variant word: in a dark theme the variants swap.
const char* variantWord(int variant) {
  // The comparison works as an exclusive or: black in a dark theme gives true != true, so the
  // plain frames are used.
  bool blackFrames = (variant == MuSpinner::black) != plat::isDarkTheme();
  return blackFrames ? "black" : "";
}

plat::DString frameName(const char* word, int frame) {
  plat::DString name;
  // Two digits with a leading zero: "black" and 7 give "spinnerblack07".
  name.format("spinner%s%02d", word, frame);
  return name;
}

} // namespace

MuSpinner::MuSpinner(MuContainer* parent, int variant, const fb::Size& size)
    : MuAnimation(parent, "spinner", periodMs, frameName(variantWord(variant), 0).get(), size) {
  const char* word = variantWord(variant);
  for (int i = 0; i < frameCount; i++) appendFrame(frameName(word, i).get());
  image()->setShown(false);
}

MuSpinner::~MuSpinner() = default;

void MuSpinner::setRunning(bool running) {
  image()->setShown(running);
  if (running) {
    startTimer();
  } else {
    stopTimer();
    showFrame(0);
  }
}

} // namespace mui
