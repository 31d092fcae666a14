#pragma once
// Name resolution: ipResolve, the synchronous lookup on the calling thread,
// and io::IpResolver, the asynchronous interface whose answers arrive later
// on the asking thread through io::IpResolver::Callback (never from inside
// the request call).
//
// Log lines go to the source "IpResolver" at the debug level.

#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/plat/Exception.h"

#include <vector>

namespace io {

// Resolves host and port with getaddrinfo. family is 0 (IPv4 and IPv6, in
// the system's order), AF_INET or AF_INET6; only entries of the accepted
// families are kept, duplicates included. out is emptied first. Failures
// throw io::GetAddrInfoException: the call's own error ("getaddrinfo"), or
// code EAI_ADDRFAMILY ("getaddrinfo for host %s") when nothing of an
// accepted family came back. Safe on any thread.
void ipResolve(std::vector<IpInfo>& out, const char* host, int port, int family);

class IpResolver {
public:
  // A failure of the asynchronous road itself. Tag "IpResolve".
  class IpResolveException : public plat::Exception {
  public:
    explicit IpResolveException(const char* text);
  };

  class Callback {
  public:
    virtual ~Callback();
    // The addresses, in the resolver's order; at least one.
    virtual void ipResolved(IpResolver* resolver, const std::vector<IpInfo>& addresses) = 0;
    virtual void ipResolveFailed(IpResolver* resolver, const plat::Exception& e) = 0;
    // The resolver is being destroyed while this callback still waits for
    // an answer; none follows. Empty by default.
    virtual void resolverDeleted(IpResolver* resolver);
  };

  // Starts a request. Exactly one of ipResolved or ipResolveFailed follows
  // on the callback, unless it is cancelled or the resolver is destroyed
  // first (then resolverDeleted).
  virtual void resolve(Callback* callback, const char* host, int port, int family) = 0;
  // Nothing more is delivered to callback. Its requests keep their place,
  // so that answers still match requests.
  virtual void cancel(Callback* callback) = 0;
  // Requests handed to the serving side and not yet answered.
  virtual int pendingCount() = 0;
  virtual ~IpResolver();
};

} // namespace io
