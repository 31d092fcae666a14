/*
 * Turns request URIs into request objects and supplies the connections they run on. createRequest
 * splits a URI into an origin and a target; createConnector, the pool's factory method, takes such
 * an origin apart again and builds the matching connector chain. The scheme switches are consulted
 * only when a request is created, so changing them later does not touch requests that already
 * exist. Completed requests come back through recordHar, which keeps one archive page per client.
 */
#include "zudadu/base/http/native/NativeHttpClient.h"

#include "zudadu/base/http/ProxyFetcherConnector.h"
#include "zudadu/base/http/native/HarDocument.h"
#include "zudadu/base/http/native/NativeHttpRequest.h"
#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/TcpConnector.h"
#include "zudadu/base/io/Uri.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/libs/ssl/SystemSslFactory.h"

#include <arpa/inet.h>
#include <cstring>

namespace http {

static plat::LogSrc vlog("HttpClient");

static plat::BoolParameter harDump("_HttpHarDump", "", false, true);

HttpClient::~HttpClient() = default;

// The pool gets this object as its factory while the object is still under construction. It is
// declared after sslFactory, so it is destroyed first, while the TLS factory still exists.
NativeHttpClient::NativeHttpClient(std::unique_ptr<NativeHttpSslFactory> factory)
    : sslFactory(std::move(factory)), pool(this, 2, 60000), createdTime(plat::timeNow()) {}

NativeHttpClient::~NativeHttpClient() = default;

static bool isNumericHost(const char* host) {
  // An IPv6 address in a URI stands in brackets, as in "[::1]", which inet_pton does not accept.
  plat::String bare = io::stripBrackets(host);
  unsigned char buf[16];
  return inet_pton(AF_INET, bare.c_str(), buf) == 1 || inet_pton(AF_INET6, bare.c_str(), buf) == 1;
}

std::unique_ptr<HttpRequest> NativeHttpClient::createRequest(const char* method, const char* uri) {
  io::EndpointUri u(uri);
  const char* scheme = u.scheme.get();
  int defaultPort;
  if (scheme && !strcmp(scheme, "http"))
    defaultPort = 80;
  else if (scheme && !strcmp(scheme, "https"))
    defaultPort = 443;
  else
    throw plat::Exception("unsupported scheme");
  if (u.fragment.get()) throw plat::Exception("should not send request with fragment");
  PLAT_ASSERT_TEXT(defaultPort == 80 ? allowHttp : allowHttps, "allowed");

  plat::String hostPort = io::normaliseEndpointName(u.hostAndPort.c_str(), defaultPort);
  plat::DString origin("%s://%s", scheme, hostPort.c_str());
  plat::String target = io::EndpointUri::makePathAndQuery(u.path.c_str(), u.query.c_str());
  plat::DString url("%s%s", origin.get(), target.c_str());
  auto req = std::make_unique<NativeHttpRequest>(this, url.get(), hostPort.c_str(), origin.get(),
                                                 target.c_str(), method);
  // Both parts are required: "user@host" sets no authentication. The credentials go to the request
  // separately and are not put into the rebuilt URL.
  if (u.user.get() && u.password.get()) req->setBasicAuth(u.user.get(), u.password.get());
  return req;
}

void NativeHttpClient::setAllowedSchemes(const char* list) {
  // Both switches are cleared first, so the list replaces the earlier setting instead of adding to
  // it; a null or empty list allows nothing.
  allowHttp = allowHttps = false;
  if (!list) return;
  const char* p = list;
  for (;;) {
    const char* comma = strchr(p, ',');
    size_t n = comma ? (size_t)(comma - p) : strlen(p);
    // The length test makes the match exact, otherwise "https" would also switch on "http". Blanks
    // and capitals are not tolerated: in "http, https" the second item is ignored.
    if (n == 4 && !strncmp(p, "http", 4)) allowHttp = true;
    if (n == 5 && !strncmp(p, "https", 5)) allowHttps = true;
    if (!comma) break;
    p = comma + 1;
  }
}

std::unique_ptr<io::IoConnector> NativeHttpClient::proxyAwareConnector(const char* host, int port) {
  try {
    return ProxyFetcherConnector::create(host, (uint32_t)port, nullptr);
  } catch (plat::Exception& e) {
    vlog.error("Unable to read proxy settings: %s", e.message);
    return std::make_unique<io::TcpConnector>(host, port);
  }
}

std::unique_ptr<io::IoConnector> NativeHttpClient::createConnector(const char* endpointName) {
  io::EndpointUri u(endpointName);
  const char* scheme = u.scheme.get();
  if (!scheme) return nullptr;
  plat::String host;
  int port = 0;
  if (!strcmp(scheme, "http")) {
    io::parseEndpointName(u.hostAndPort.c_str(), host, &port, 80, 0);
    return proxyAwareConnector(host.c_str(), port);
  }
  if (!strcmp(scheme, "https")) {
    PLAT_ASSERT_TEXT(sslFactory.get(), "sslFactory.get()");
    io::parseEndpointName(u.hostAndPort.c_str(), host, &port, 443, 0);
    plat::String hostName;
    // For a numeric address hostName stays null, and the TLS factory is given null in place of a
    // name.
    if (!isNumericHost(host.c_str())) hostName = plat::String(plat::DString("%s::%d", host.c_str(), port).get());
    // TLS goes around the proxy connector, so the handshake runs through any tunnel and is made
    // with the target host.
    return sslFactory->wrapConnector(proxyAwareConnector(host.c_str(), port), hostName.get());
  }
  return nullptr;
}

void NativeHttpClient::recordHar(HttpRequest* request) {
  if (!harDump.getValue()) return;
  HarDocument* doc = HarDocument::instance();
  // The page is added with the first recorded request, so a client that records nothing leaves
  // none. It still carries the time at which the client was made.
  if (!harPageId.get()) harPageId = doc->addPage(createdTime);
  doc->addEntry(harPageId.c_str(), request);
  doc->save();
}

plat::DString productUri(const char* path) {
  // Looked up on every call, so a changed setting takes effect at once; if the parameter does not
  // exist, the path alone is returned.
  plat::StringParameter* p = plat::Configuration::global()->getStringParam("_ProductUri");
  plat::String base = p ? p->getValue() : plat::String("");
  return plat::DString("%s%s", base.c_str(), path ? path : "");
}

std::unique_ptr<NativeHttpClient> createDefaultHttpClient() {
  return std::make_unique<NativeHttpClient>(std::make_unique<ssl::SystemSslFactory>());
}

} // namespace http
