#pragma once
// mui::MuiWvw: the toolkit root of a program whose elements are drawn with
// the widget library. It installs the generic system colour source (once
// per process), keeps the colour record every dialog copies its colours
// from, and sizes the check-box indent metric (7) from the check-box image.

#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/wvw/WColours.h"

#include <memory>
#include <random>
#include <vector>

namespace mui {

class MuiWvw : public Mui {
public:
  MuiWvw();
  ~MuiWvw() override;

  // With "_DebugLayout" off: the root's own record. On: a new copy with a
  // random background (each channel uniform over 0..255), kept by the root
  // until it goes. Callers copy the record into their own.
  const wvw::WColours* layoutColours();

  const wvw::WColours& colours() const { return colours_; }

private:
  wvw::WColours colours_;
  std::vector<std::unique_ptr<wvw::WColours>> debugColours_;
  std::mt19937 random_;
};

} // namespace mui
