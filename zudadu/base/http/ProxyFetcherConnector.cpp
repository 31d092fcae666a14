/*
 * Makes one connection in two stages: the fetcher reports a proxy decision, and proxyFetched turns
 * it into an inner connector, which reports back in its turn. Both stages are owned here, and
 * cancelling drops them. The owner may delete this object while it is being notified, so each
 * notification is the last step on its path and no member is used after it.
 */
#include "zudadu/base/http/ProxyFetcherConnector.h"

#include "zudadu/base/http/HttpConnectConnector.h"
#include "zudadu/base/http/ProxyConfig.h"
#include "zudadu/base/io/IoMessages.h"
#include "zudadu/base/io/Socks5Connector.h"
#include "zudadu/base/io/TcpConnector.h"
#include "zudadu/base/io/Uri.h"
#include "zudadu/base/plat/Log.h"

#include <cstring>

namespace http {

static plat::LogSrc vlog("ProxyFetcherConnector");

std::unique_ptr<ProxyFetcherConnector> ProxyFetcherConnector::create(
  const char* host, uint32_t port, io::ProxyPasswdPrompt* prompt) {
  // Taken at creation, so a provider installed later does not affect this connector.
  std::unique_ptr<ProxyFetcherSync> decision =
    ProxyFetcherSync::forHost(ProxyConfig::instance().get(), host, port, prompt);
  return std::make_unique<ProxyFetcherConnector>(host, port, std::move(decision));
}

ProxyFetcherConnector::ProxyFetcherConnector(const char* h, uint32_t p,
                                             std::unique_ptr<ProxyFetcher> f)
  : host(h ? h : ""), port(p), fetcher(std::move(f)) {}

ProxyFetcherConnector::~ProxyFetcherConnector() {
  fetcher.reset();
  inner.reset();
  timer.cancel();
}

const char* ProxyFetcherConnector::methodName(bool localised) {
  if (isConnected && inner) return inner->methodName(localised);
  return localised ? io::ioText("io_proxy_connection_desc") : "Direct TCP via proxy settings";
}

void ProxyFetcherConnector::cancel() {
  fetcher.reset();
  inner.reset();
  timer.cancel();
}

void ProxyFetcherConnector::run() {
  if (!fetcher) return;
  fetcher->fetch(this);
}

void ProxyFetcherConnector::proxyFetched(ProxyFetcher* from, const char* url,
                                         const ProxyCredentials& credentials) {
  // A ProxyFetcherSync is deleted here while its own fetch is still running. That works because
  // fetch handed over copies, so url and credentials stay valid below. With fetcher null, another
  // run does nothing.
  if (from == fetcher.get()) fetcher.reset();
  try {
    io::EndpointUri uri(url);
    const char* scheme = uri.scheme.get();
    std::unique_ptr<io::IoConnector> next;
    if (!scheme || !*scheme || !strcmp(scheme, "direct")) {
      vlog.debug("Using direct connection");
      next = std::make_unique<io::TcpConnector>(host.c_str(), (int)port);
    } else {
      ProxyCredentials copy = credentials;
      if (uri.password.get()) copy.password = uri.password;
      if (uri.user.get() && strcmp(uri.user.get(), copy.userName.c_str()) != 0)
        copy.userName = uri.user;
      std::unique_ptr<io::ProxyTcpConnector> tunnel;
      if (!strcmp(scheme, "http")) {
        vlog.debug("Using HTTP CONNECT proxy %s", uri.hostAndPort.c_str());
        plat::String endpoint = normaliseEndpoint(uri.hostAndPort.c_str(), 80);
        tunnel = std::make_unique<HttpConnectConnector>(host.c_str(), (int)port, endpoint.c_str(),
                                                        nullptr, copy.prompt);
      } else if (!strcmp(scheme, "socks") || !strcmp(scheme, "socks5")) {
        vlog.debug("Using SOCKS 5 proxy %s", uri.hostAndPort.c_str());
        plat::String endpoint = normaliseEndpoint(uri.hostAndPort.c_str(), 1080);
        tunnel = std::make_unique<io::Socks5Connector>(host.c_str(), (int)port, endpoint.c_str(),
                                                       nullptr, copy.prompt);
      } else {
        // tunnel stays null on this path, so the credentials are not used.
        vlog.error("Unknown proxy type '%s', using direct", scheme);
        next = std::make_unique<io::TcpConnector>(host.c_str(), (int)port);
      }
      if (tunnel) {
        // Either part alone is enough to set both, so the other may be passed as null.
        if (copy.userName.get() || copy.password.get()) {
          tunnel->setUserName(copy.userName.get());
          tunnel->setPassword(copy.password.get());
        }
        next = std::move(tunnel);
      }
    }
    // Stored before start, so that a report made from within start finds inner in place for fail
    // to take over.
    inner = std::move(next);
    inner->start(this);
  } catch (plat::Exception& e) {
    // Errors from parsing the URL or endpoint, from building the connector and from starting it
    // all arrive here.
    vlog.error("Error connecting to proxy: %s", e.message);
    // inner may have failed to start: it must not report later.
    inner.reset();
    notifyFailed(e);
  }
}

void ProxyFetcherConnector::proxyFetchFailed(ProxyFetcher*, const plat::Exception& e) {
  fail(e);
}

void ProxyFetcherConnector::connected(io::IoConnector*, io::Io* io) {
  // inner is kept after success, because methodName goes on asking it for the route.
  isConnected = true;
  notifyConnected(io);
}

void ProxyFetcherConnector::failed(io::IoConnector*, const plat::Exception& e) { fail(e); }

void ProxyFetcherConnector::fail(const plat::Exception& e) {
  // The error may belong to the reporting connector: it is deleted only
  // after the owner has been told (this object may be gone by then).
  std::unique_ptr<io::IoConnector> doomed = std::move(inner);
  std::unique_ptr<ProxyFetcher> doomedFetcher = std::move(fetcher);
  // Has to come before notifyFailed, since the timer is a member. The two locals live on the stack
  // and outlast this object if the owner deletes it.
  timer.cancel();
  notifyFailed(e);
}

} // namespace http
