/*
 * Turns a 16-bit value into a fill width in proportion to the bar's width and splits the bar into
 * a fill and a track rectangle at that point. setValue() and resize() keep the stored width
 * current; the bar itself is built by a settable factory, which must be in place before create().
 */
#include "zudadu/libs/muimisc/ProgressBar.h"

#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuCommon.h"
#include "zudadu/uilibs/mui/MuContainer.h"

#include <algorithm>
#include <memory>

namespace muimisc {

ProgressBarFactory progressBarFactory = nullptr;

namespace {

int32_t fillFor(uint16_t value, int width) {
  // Widened to 64 bits before multiplying: 65535 times a width of 40000 would overflow a 32-bit
  // int.
  return (int32_t)((int64_t)value * width / ProgressBar::maxValue);
}

} // namespace

ProgressBar* ProgressBar::create(mui::MuContainer* parent, const char* name) {
  PLAT_ASSERT_TEXT(progressBarFactory, "progressBarFactory");
  PLAT_ASSERT(parent);
  ProgressBar* bar = progressBarFactory(parent, name);
  // The parent takes ownership here; the pointer returned to the caller does not own the bar.
  parent->addChild(std::unique_ptr<mui::MuElement>(bar));
  return bar;
}

ProgressBar::ProgressBar(mui::MuContainer* parent, const char* name)
    : MuElement(parent, name, nullptr), fillColour_("#288cf4"), trackColour_("#d0d0d0") {}

void ProgressBar::setValue(uint16_t value) {
  int width = size().width;
  // Widths are compared, not values, so a change too small to move the edge does not repaint. When
  // resize() passes the same value, both widths agree and just fillWidth_ is refreshed.
  int32_t before = fillFor(value_, width);
  value_ = value;
  fillWidth_ = fillFor(value, width);
  if (fillWidth_ != before) {
    fb::Size s = size();
    repaint(fb::Rect(0, 0, s.width, s.height));
  }
}

fb::Rect ProgressBar::fillRect() {
  fb::Size s = size();
  return fb::Rect(0, 0, std::min(fillWidth_, s.width), s.height);
}

fb::Rect ProgressBar::trackRect() {
  fb::Size s = size();
  return fb::Rect(std::min(s.width, fillWidth_), 0, s.width, s.height);
}

void ProgressBar::resize(const fb::Size& size) {
  MuElement::resize(size);
  setValue(value_);
}

int ProgressBar::preferredWidth(int) { return plat::displayPpmm(); }

int ProgressBar::preferredHeight(int) { return plat::displayPpmm(); }

const char* ProgressBar::typeName() { return "progressBar"; }

plat::DString ProgressBar::itemsDump() {
  plat::DString out;
  out.format("%d%%", (int)(value_ * 100.0 / maxValue));
  return out;
}

bool ProgressBar::automationAction(const char*, const char*) { return false; }

} // namespace muimisc
