/*
 * Answers each name query with the text its creator set, or else asks the wrapped connection;
 * resolvedPeerEndpoint() falls back through peerEndpoint(), so a set endpoint shows there too.
 */
#include "zudadu/base/io/NamedIo.h"

namespace io {

NamedIo::~NamedIo() = default;

plat::String NamedIo::peerEndpoint() {
  return peerEndpointText ? peerEndpointText : IoWrapper::peerEndpoint();
}

plat::String NamedIo::peerAddress() {
  return peerAddressText ? peerAddressText : IoWrapper::peerAddress();
}

plat::String NamedIo::displayName() {
  return displayNameText ? displayNameText : IoWrapper::displayName();
}

plat::String NamedIo::resolvedPeerEndpoint() { return resolvedText ? resolvedText : peerEndpoint(); }

} // namespace io
