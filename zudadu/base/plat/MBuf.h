#pragma once
// plat::MBuf<T>: an owned buffer of length elements; when the secure flag is
// set, the old bytes are zeroed before they are replaced or released.

#include "zudadu/base/plat/strUtil.h"

#include <cstdlib>
#include <cstring>

namespace plat {

template <typename T>
class MBuf {
public:
  MBuf() : length_(0), data_(nullptr), secure_(false) {}
  // With adopt the buffer takes the pointer unchanged (length clamped to
  // >= 0); without it, len < 1 leaves the buffer empty, otherwise a new block
  // of len elements is allocated and filled from data (unfilled when null).
  MBuf(int len, const T* data, bool adopt) : length_(0), data_(nullptr), secure_(false) {
    if (adopt) {
      length_ = len < 0 ? 0 : len;
      data_ = const_cast<T*>(data);
    } else if (len > 0) {
      data_ = (T*)safeMalloc(sizeof(T) * (size_t)len);
      length_ = len;
      if (data) memcpy(data_, data, sizeof(T) * (size_t)len);
    }
  }
  explicit MBuf(int len) : MBuf(len, nullptr, false) {}
  MBuf(const MBuf&) = delete;
  MBuf& operator=(const MBuf&) = delete;
  MBuf(MBuf&& o) noexcept : length_(o.length_), data_(o.data_), secure_(o.secure_) {
    o.length_ = 0;
    o.data_ = nullptr;
  }
  MBuf& operator=(MBuf&& o) noexcept {
    if (this != &o) {
      adopt(o.length_, o.data_);
      secure_ = o.secure_;
      o.length_ = 0;
      o.data_ = nullptr;
    }
    return *this;
  }
  ~MBuf() { adopt(0, nullptr); }

  // Replaces the held data by the given pointer (negative len stored as 0),
  // wiping the old bytes first when secure.
  void adopt(int len, T* data) noexcept {
    if (data_ && data_ != data) {
      if (secure_) secureZero(data_, sizeof(T) * (size_t)length_);
      free(data_);
    }
    data_ = data;
    length_ = len < 0 ? 0 : len;
  }
  // A copy of len elements from data.
  void assign(int len, const T* data) {
    MBuf tmp(len, data, false);
    adopt(tmp.length_, tmp.data_);
    tmp.data_ = nullptr;
    tmp.length_ = 0;
  }
  // Hands the data to the caller (who frees it with free()).
  T* release() {
    T* p = data_;
    data_ = nullptr;
    length_ = 0;
    return p;
  }

  int length() const { return length_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  bool secure() const { return secure_; }
  void setSecure(bool s) { secure_ = s; }

private:
  int length_;
  T* data_;
  bool secure_;
};

} // namespace plat
