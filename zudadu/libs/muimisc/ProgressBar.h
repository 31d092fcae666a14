#pragma once
// muimisc::ProgressBar: a flat, thin progress bar with a value from 0 to
// 65535: the filled part (from the left) in a blue, the rest of the track
// in a light grey. Its natural extent is one millimetre ("ppmm" pixels)
// each way; the layout stretches it. It reports nothing and refuses every
// automation action; "listitems" gives the percentage ("50%").
//
// Moving the value repaints the bar only when the boundary between fill
// and track moves by at least one pixel. Drawing is the widget flavour's
// (ProgressBarWvw). Main thread only.

#include "zudadu/base/plat/String.h"
#include "zudadu/uilibs/mui/MuElement.h"

#include <cstdint>

namespace mui {
class MuContainer;
}

namespace muimisc {

class ProgressBar;

// The factory hook of progress bars, null until the program's start
// installs the widget flavour (ProgressBarWvw::factory).
using ProgressBarFactory = ProgressBar* (*)(mui::MuContainer* parent, const char* name);
extern ProgressBarFactory progressBarFactory;

class ProgressBar : public mui::MuElement {
public:
  static constexpr uint16_t maxValue = 65535;

  // Fatal "progressBarFactory" when the hook is not installed; the new bar
  // is added to parent.
  static ProgressBar* create(mui::MuContainer* parent, const char* name);

  // Value 0; fill "#288cf4", track "#d0d0d0".
  ProgressBar(mui::MuContainer* parent, const char* name);

  // fillWidth := value x width / 65535 (truncating) for the current
  // width; the whole bar is repainted when that differs from the fill of
  // the previous value at the same width.
  void setValue(uint16_t value);

  // The filled part and the track in the bar's own coordinates.
  fb::Rect fillRect();
  fb::Rect trackRect();

  // ---- Element operations.
  // Resizes, then recomputes the fill for the current value.
  void resize(const fb::Size& size) override;
  // Both the "ppmm" density: one millimetre.
  int preferredWidth(int height) override;
  int preferredHeight(int width) override;
  // "progressBar"
  const char* typeName() override;
  // "%d%%" of value x 100 / 65535, truncated.
  plat::DString itemsDump() override;
  // Always false.
  bool automationAction(const char* action, const char* argument) override;

  uint16_t value() const { return value_; }
  int32_t fillWidth() const { return fillWidth_; }
  const char* fillColour() const { return fillColour_.get(); }
  const char* trackColour() const { return trackColour_.get(); }

private:
  int32_t fillWidth_ = 0;
  uint16_t value_ = 0;
  plat::String fillColour_;
  plat::String trackColour_;
};

} // namespace muimisc
