#include "zudadu/uilibs/wvw/WDragDropData.h"

namespace wvw {

WDragDropData::WDragDropData(const char* type) : type_(type) {}

WDragDropData::~WDragDropData() = default;

void WDragDropData::getData(plat::MBuf<uint8_t>& out) const {
  out.setSecure(data_.secure());
  out.assign(data_.length(), data_.data());
}

void WDragDropData::setData(int length, const uint8_t* bytes, bool wipe) {
  data_.assign(length < 0 || !bytes ? 0 : length, bytes);
  data_.setSecure(wipe);
}

bool WDragDropData::hasData() const { return data_.length() > 0; }

} // namespace wvw
