/*
 * Turns a host name and port into socket addresses with a blocking getaddrinfo call, and holds the
 * small out-of-line parts of the asynchronous interface. The lookup empties the caller's list,
 * keeps the entries whose family and length fit, and reports failure by exception, so a normal
 * return means at least one address.
 */
#include "zudadu/base/io/IpResolver.h"

#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Log.h"

#include <cstdio>
#include <netdb.h>

namespace io {

static plat::LogSrc vlog("IpResolver");

IpResolver::IpResolveException::IpResolveException(const char* text) : plat::Exception(text) {
  setTypeName("IpResolve");
}

IpResolver::Callback::~Callback() = default;
void IpResolver::Callback::resolverDeleted(IpResolver*) {}

IpResolver::~IpResolver() = default;

namespace {
// Frees the getaddrinfo list however the walk ends.
struct AddrInfoList {
  addrinfo* head = nullptr;
  ~AddrInfoList() {
    if (head) freeaddrinfo(head);
  }
};
} // namespace

void ipResolve(std::vector<IpInfo>& out, const char* host, int port, int family) {
  if (!host) host = "";
  vlog.debug("ipResolve(host=%s, port=%d, family=%d)", host, port, family);
  os::capFdLimitOnce();
  out.clear();

  addrinfo hints{};
  hints.ai_flags = 0;
  hints.ai_family = family;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = 0;
  char service[16];
  // The service is passed as text; the longest int, -2147483648, takes 12 bytes with its
  // terminator.
  snprintf(service, sizeof(service), "%d", port);

  AddrInfoList list;
  int rc = getaddrinfo(host, service, &hints, &list.head);
  if (rc != 0) throw GetAddrInfoException("getaddrinfo", rc);

  for (addrinfo* ai = list.head; ai; ai = ai->ai_next) {
    bool accepted = family != 0 ? ai->ai_family == family
                                : ai->ai_family == AF_INET || ai->ai_family == AF_INET6;
    if (!accepted) continue;
    // A length other than that of the family's structure is not an address
    // this system can use.
    if (!ai->ai_addr || (ai->ai_family == AF_INET && ai->ai_addrlen != sizeof(sockaddr_in)) ||
        (ai->ai_family == AF_INET6 && ai->ai_addrlen != sizeof(sockaddr_in6)))
      continue;
    out.emplace_back(ai->ai_addr, ai->ai_addrlen);
    vlog.debug("Resolved %s", out.back().endpointName());
  }

  // Also reached after a successful lookup, for example when AF_INET6 was asked for and the filter
  // dropped every entry.
  if (out.empty()) {
    plat::DString call;
    call.format("getaddrinfo for host %s", host);
    throw GetAddrInfoException(call.c_str(), EAI_ADDRFAMILY);
  }
}

} // namespace io
