#pragma once
// wvw::WDragDropData: the payload of a drag and drop between widgets - a
// type name and a byte buffer, optionally wiped before it is freed.

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/zududi/DragDropData.h"

#include <cstdint>

namespace wvw {

class WDragDropData : public zududi::DragDropData {
public:
  // Empty data of the type.
  explicit WDragDropData(const char* type);
  ~WDragDropData() override;

  // out := a copy of the bytes, with the wipe flag.
  virtual void getData(plat::MBuf<uint8_t>& out) const;
  // A copy of length bytes (a negative length counts as 0); wipe: the
  // bytes are zeroed before they are freed.
  virtual void setData(int length, const uint8_t* bytes, bool wipe = false);
  virtual bool hasData() const;

  const char* type() const { return type_.c_str(); }

private:
  plat::String type_;
  plat::MBuf<uint8_t> data_;
};

} // namespace wvw
