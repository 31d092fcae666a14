#pragma once
// rdr::Serializable: an object whose whole state can be written to a stream
// and read back.

namespace rdr {

class InStream;
class OutStream;

class Serializable {
public:
  virtual ~Serializable();
  virtual void serialize(OutStream& out) = 0;
  // Reads a state written by serialize; untrusted input is checked and a
  // failure leaves the object unchanged.
  virtual void deserialize(InStream& in) = 0;
};

} // namespace rdr
