/*
 * Checks the leaf certificate's names against the host taken from the endpoint text. The host
 * decides which entries count: addresses for a numeric host, otherwise DNS names or, failing
 * those, the common name. Names are compared label by label, and usablePattern() sets the accepted
 * form for both matchHostname() and nameCanMatchHost().
 */
#include "zudadu/libs/ssl/SslHostnameVerifier.h"

#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/libs/ssl/SslException.h"

#include <cstring>
#include <string_view>

namespace ssl {

SslVerifier::~SslVerifier() = default;

namespace {

// The views point into text, which must outlive them. Empty labels are kept so that callers can
// refuse them: "a..b" gives "a", "", "b", and an empty text gives one empty label.
std::vector<std::string_view> splitLabels(const char* text) {
  std::vector<std::string_view> labels;
  std::string_view rest(text);
  for (;;) {
    size_t dot = rest.find('.');
    labels.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return labels;
}

const char commonNameOid[] = "2.5.4.3";

// Whether pattern has the form matchHostname accepts: more than one
// non-empty label, or "localhost"; "*" only as the whole first label and
// not over a single last label.
bool usablePattern(const std::vector<std::string_view>& p) {
  if (p.size() == 2 && p[0] == "*") return false;
  if (p.size() == 1 && p[0] != "localhost") return false;
  for (size_t i = 0; i < p.size(); i++) {
    if (p[i].empty()) return false;
    // Refuses a partial wildcard such as "w*.example.com" and a later one such as
    // "a.*.example.com".
    if (p[i].find('*') != std::string_view::npos && (i != 0 || p[i] != "*")) return false;
  }
  return true;
}

// The numeric text of host when it reads as an IPv4 or IPv6 address.
bool numericAddress(const char* host, plat::String& address) {
  try {
    io::IpInfo ip = io::IpInfo::fromNumericHost(host, 0);
    address.assign(ip.getAddress());
    return true;
  } catch (plat::Exception&) {
    // Not a numeric address (or one that cannot be written): a name.
    return false;
  }
}

} // namespace

bool matchHostname(const char* host, const char* pattern) {
  if (!host || !pattern) return false;
  std::vector<std::string_view> h = splitLabels(host);
  std::vector<std::string_view> p = splitLabels(pattern);
  if (!usablePattern(p)) return false;
  // Equal counts hold the wildcard to one label: "*.example.com" has three, so it can match
  // "a.example.com" but not "a.b.example.com" with four.
  if (h.size() != p.size()) return false;
  for (size_t i = 1; i < p.size(); i++)
    if (h[i] != p[i]) return false;
  if (p[0] == "*") return !h[0].empty();
  return h[0] == p[0];
}

bool nameCanMatchHost(const char* name) {
  if (!name) return false;
  plat::String address;
  return usablePattern(splitLabels(name)) && !numericAddress(name, address);
}

bool matchCertificateNames(const char* host, const std::vector<SslAltName>& names,
                           const char* commonName) {
  if (!host) return false;
  plat::String address;
  // The comparison is by text, so an entry matches only if its value is written exactly as IpInfo
  // writes the address.
  if (numericAddress(host, address)) {
    for (const SslAltName& n : names)
      if (n.type == SslAltName::Ip && !strcmp(n.value.c_str(), address.get())) return true;
    return false;
  }
  bool anyDns = false;
  for (const SslAltName& n : names) {
    if (n.type != SslAltName::Dns) continue;
    anyDns = true;
    if (matchHostname(host, n.value.c_str())) return true;
  }
  // One DNS entry, even one that did not match, rules out the common name.
  if (anyDns) return false;
  return commonName && matchHostname(host, commonName);
}

void SslHostnameVerifier::verify(const SslCertChain& chain, const char* endpoint) {
  PLAT_ASSERT_TEXT(chain.size() > 0, "chain.size() > 0");
  plat::String host;
  int port = 0;
  io::parseEndpointName(endpoint, host, &port, -1, 0);
  const SslCertificate* leaf = chain[0].get();
  std::vector<plat::String> cns =
    SslCertificate::getAttributes(leaf->getSubjectAttributes(), commonNameOid);
  // With two or more common names none is used, as there would be no telling which one names the
  // host.
  const char* cn = cns.size() == 1 ? cns[0].get() : nullptr;
  if (!matchCertificateNames(host.get(), leaf->getAltNames(), cn))
    throw SslException(SslException::HostMismatch);
}

SslHostnameVerifier::~SslHostnameVerifier() = default;

} // namespace ssl
