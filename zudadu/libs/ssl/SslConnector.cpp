/*
 * Runs a TLS handshake over a connection that an inner connector delivers or that is handed in
 * ready-made. Both routes leave an SslIo in stream with this object as its handler; the stream
 * then calls writable() once handshake and verification have succeeded, or shutdownComplete() when
 * they have failed. The stream field is nulled before the stream is shut down or reported, so a
 * later cancel or destruction does not touch it again.
 */
#include "zudadu/libs/ssl/SslConnector.h"

#include "zudadu/libs/ssl/SslIo.h"

#include <new>

namespace ssl {

SslConnector::SslConnector(std::unique_ptr<io::IoConnector> in, SslVerifier* v, SslTrustManager* tm,
                           const char* host, std::unique_ptr<SslClientCert> rec)
  : hostName(host), verifier(v), trustManager(tm), clientCert(std::move(rec)), inner(in.release()) {}

SslConnector::SslConnector(io::Io* io, SslVerifier* v, SslTrustManager* tm, const char* host,
                           std::unique_ptr<SslClientCert> rec)
  : verifier(v), trustManager(tm) {
  stream = new SslIo(io, v, tm, host, std::move(rec));
}

SslConnector::~SslConnector() {
  delete inner;
  inner = nullptr;
  clientCert.reset();
  if (SslIo* s = stream) {
    stream = nullptr;
    s->shutdown(releaseFlush, releaseTellHandler);
  }
}

void SslConnector::run() {
  if (stream) {
    stream->setHandler(this, true);
    return;
  }
  if (inner) inner->start(this);
}

void SslConnector::cancel() {
  timer.cancel();
  delete inner;
  inner = nullptr;
  if (SslIo* s = stream) {
    stream = nullptr;
    // With releaseTellHandler false the stream drops its handler, so no shutdownComplete() comes
    // back here and the caller gets no report.
    s->shutdown(releaseFlush, releaseTellHandler);
  }
}

void SslConnector::connected(io::IoConnector*, io::Io* io) {
  // The inner connector reports as its last act: it may go now.
  delete inner;
  // Must be null before any report below: the caller may delete this object inside it, and the
  // destructor deletes inner.
  inner = nullptr;
  SslIo* s;
  try {
    s = new SslIo(io, verifier, trustManager, hostName.get(), std::move(clientCert));
  } catch (plat::Exception& e) {
    notifyFailed(e);
    return;
  } catch (std::bad_alloc&) {
    notifyFailed(plat::Exception("out of memory"));
    return;
  }
  if (SslIo* old = stream) {
    stream = nullptr;
    old->shutdown(releaseFlush, releaseTellHandler);
  }
  stream = s;
  s->setHandler(this, true);
}

void SslConnector::failed(io::IoConnector*, const plat::Exception& e) { notifyFailed(e); }

void SslConnector::readable(io::Io*) {}

void SslConnector::writable(io::Io*) {
  SslIo* s = stream;
  if (!s) return;
  // Detached first, so that the stream's later events do not reach a connector that its new owner
  // may already have deleted.
  s->setHandler(nullptr, true);
  stream = nullptr;
  notifyConnected(s);
}

void SslConnector::shutdownComplete(io::Io*) {
  SslIo* s = stream;
  if (!s) return;
  stream = nullptr;
  // The stream deletes itself after this call; the error is its own until
  // then.
  notifyFailed(*s->handshakeError());
}

} // namespace ssl
