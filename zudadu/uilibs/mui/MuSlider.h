#pragma once
// mui::MuSlider: a value between a minimum and a maximum, shown on a
// track. Style 1 is a vertical slider whose largest value is at the top;
// any other style runs left to right. The value operations are the widget
// flavour's. Notifies evChanged when the user moves it.

#include "zudadu/uilibs/mui/MuElement.h"

#include <cstdint>

namespace mui {

class MuSlider : public MuElement {
public:
  enum Style : uint32_t { horizontal = 0, inverted = 1 };

  // Fatal "muSliderFactory" when the hook is not installed; the new
  // slider is added to parent.
  static MuSlider* create(MuContainer* parent, const char* name, uint32_t style);

  MuSlider(MuContainer* parent, const char* name, uint32_t style);

  // ---- Slider slots.
  virtual void setValue(int value) = 0;
  virtual int value() = 0;
  virtual void setRange(int minimum, int maximum) = 0;
  virtual int minimum() = 0;
  virtual int maximum() = 0;

  // ---- Element operations.
  const char* typeName() override;
  // The element lines, then "element Slider", value, min and max.
  plat::DString stateDump() override;
  // "click" with a decimal argument sets the value and notifies evChanged.
  // A disabled, locked or invisible slider, a missing or malformed
  // argument and any other action are refused (false).
  bool automationAction(const char* action, const char* argument) override;

  uint32_t sliderStyle() const { return style_; }

private:
  uint32_t style_;
};

} // namespace mui
