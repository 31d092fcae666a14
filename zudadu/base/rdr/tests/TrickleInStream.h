#pragma once
// Test helper: a rewindable in-stream over a fixed block whose bytes become
// readable only as the test feeds them; reading beyond the fed bytes would
// block until close, then it is the end of the stream.

#include "zudadu/base/rdr/InStream.h"

#include <vector>

class TrickleInStream : public rdr::InStream {
public:
  explicit TrickleInStream(std::vector<uint8_t> all) : data(std::move(all)) {
    ptr = end = checkpointPtr = data.data();
  }
  void feed(size_t n) {
    avail += n;
    if (avail > data.size()) avail = data.size();
  }
  void feedAll() { avail = data.size(); }
  // After close, running out of fed bytes is the end of the stream.
  void close() { closed = true; }
  int pos() override { return (int)(ptr - data.data()); }
  int refills = 0;

protected:
  bool refill(int) override {
    refills++;
    const uint8_t* lim = data.data() + avail;
    if (end < lim) {
      end = lim;
      return true;
    }
    if (closed && avail == data.size()) throw rdr::EndOfStream("End of test stream");
    return false;
  }

private:
  std::vector<uint8_t> data;
  size_t avail = 0;
  bool closed = false;
};
