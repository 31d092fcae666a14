/*
 * Supplies the defaults for the optional parts of a connection and carries its flag set over a
 * stream. writeFlags() sends a count and then the names, and readFlags() expects that same form.
 */
#include "zudadu/base/io/Io.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

namespace io {

const char* const secureTransportFlag = "secureTransport";

IoHandler::~IoHandler() = default;
void IoHandler::writable(Io*) {}
void IoHandler::shutdownComplete(Io*) {}

IoAcceptor::~IoAcceptor() = default;

Io::~Io() = default;

void Io::markReadable() {
  PLAT_ASSERT_TEXT(false, "Io::markReadable() not implemented for this Io");
}

void* Io::getExtension() { return nullptr; }
plat::String Io::peerEndpoint() { return plat::String(""); }
plat::String Io::resolvedPeerEndpoint() { return peerEndpoint(); }
plat::String Io::peerAddress() { return plat::String(""); }
plat::String Io::myEndpoint() { return plat::String(""); }

void Io::writeFlags(rdr::OutStream* os) const {
  // The count goes in one byte: 256 flags would be written as 0, and the reader would leave the
  // names unread in the stream.
  PLAT_ASSERT_TEXT(flags.size() < 256, "flags.size() < 256");
  os->writeU8((uint8_t)flags.size());
  for (const std::string& f : flags) os->writeShortString(f.c_str());
}

void Io::readFlags(rdr::InStream* is) {
  int n = is->readU8();
  for (int i = 0; i < n; i++) {
    plat::String name = is->readShortString();
    // Flags already set stay, and a repeated name adds nothing.
    flags.insert(name.c_str());
  }
}

} // namespace io
