#pragma once
// io::Io: a bidirectional connection with an in-stream and an out-stream,
// and io::IoHandler / io::IoAcceptor, the callbacks of its owner.
//
// Ownership: an Io belongs to whoever received it (from IoConnected::
// connected, IoAcceptor::accept, or by creating it) until that owner calls
// shutdown(). From then on the Io belongs to itself and deletes itself when
// the shutdown has completed; the former owner must never delete it.

#include "zudadu/base/plat/String.h"

#include <set>
#include <string>

namespace rdr {
class InStream;
class OutStream;
} // namespace rdr

namespace io {

class Io;

class IoHandler {
public:
  virtual ~IoHandler();
  // Bytes can be read (or the connection was marked readable).
  virtual void readable(Io* io) = 0;
  // The out-stream has drained everything that was pending.
  virtual void writable(Io* io);
  // A shutdown asked with tellHandler has finished; the Io is deleted
  // right after this call returns.
  virtual void shutdownComplete(Io* io);
};

class IoAcceptor {
public:
  virtual ~IoAcceptor();
  // Takes over a newly accepted or connected Io.
  virtual void accept(Io* io) = 0;
};

// The flag that marks a transport no third party can observe (loopback TCP,
// local sockets).
extern const char* const secureTransportFlag;  // "secureTransport"

class Io {
public:
  using Flags = std::set<std::string>;

  Io() = default;
  Io(const Io&) = delete;
  Io& operator=(const Io&) = delete;

  // Attaches (or, with null, detaches) the handler; with startReading the
  // handler hears readable() whenever bytes can be read.
  virtual void setHandler(IoHandler* handler, bool startReading) = 0;
  // Closes the connection, after writing pending output when flush is set,
  // telling the handler (shutdownComplete) when tellHandler is set. The Io
  // deletes itself when the shutdown completes.
  virtual void shutdown(bool flush, bool tellHandler) = 0;
  // A readable() notification although no new bytes arrived. The default is
  // a fatal assertion.
  virtual void markReadable();
  // An accessor that no connection kind of this system implements; wrappers
  // forward it. Null by default.
  virtual void* getExtension();
  // A short description for logs.
  virtual plat::String displayName() = 0;
  // The peer as endpoint text; empty by default.
  virtual plat::String peerEndpoint();
  // The same as peerEndpoint by default.
  virtual plat::String resolvedPeerEndpoint();
  // The peer's numeric address; empty by default.
  virtual plat::String peerAddress();
  // The local endpoint text; empty by default.
  virtual plat::String myEndpoint();
  // Time-out (ms) of blocking stream operations.
  virtual void setTimeout(int ms) = 0;

  rdr::InStream* getInStream() const { return in; }
  rdr::OutStream* getOutStream() const { return out; }

  const Flags& getFlags() const { return flags; }
  bool hasFlag(const char* name) const { return flags.count(name) != 0; }
  void addFlag(const char* name) { flags.insert(name); }
  bool isSecureTransport() const { return hasFlag(secureTransportFlag); }

  // The flags as a count byte and one short string per name; more than 255
  // flags is a fatal assertion.
  void writeFlags(rdr::OutStream* os) const;
  // Reads flags written by writeFlags, adding each to the set.
  void readFlags(rdr::InStream* is);

protected:
  // Only the Io itself ends its life (see shutdown).
  virtual ~Io();

  rdr::InStream* in = nullptr;    // owned by the implementation
  rdr::OutStream* out = nullptr;  // owned by the implementation
  Flags flags;
};

} // namespace io
