#pragma once
// io::NamedIo: an io::IoWrapper whose names are set by its creator (a
// tunnelled connection shown under the names of its destination). A name
// left unset is the inner connection's; the resolved peer endpoint falls
// back to peerEndpoint().

#include "zudadu/base/io/IoWrapper.h"

namespace io {

class NamedIo : public IoWrapper {
public:
  NamedIo(Io* inner, IoHandler* handler) : IoWrapper(inner, handler) {}

  void setPeerEndpoint(const char* s) { peerEndpointText = plat::String(s); }
  void setPeerAddress(const char* s) { peerAddressText = plat::String(s); }
  void setDisplayName(const char* s) { displayNameText = plat::String(s); }
  void setResolvedPeerEndpoint(const char* s) { resolvedText = plat::String(s); }

  plat::String peerEndpoint() override;
  plat::String peerAddress() override;
  plat::String displayName() override;
  plat::String resolvedPeerEndpoint() override;

protected:
  ~NamedIo() override;

private:
  plat::String peerEndpointText, peerAddressText, displayNameText, resolvedText;
};

} // namespace io
