/*
 * Puts a TLS client stream over another Io, which it takes over. Events on the inner Io drive
 * handshakeStep() until the engine and then the verifier are satisfied. After that readable()
 * decrypts into the plainIn pipe, or a reader that finds the pipe empty takes bytes straight from
 * the engine, while sendPlaintext() encrypts what was written to plainOut into the inner out
 * stream. A failed read is stored in error and set on plainIn instead of being thrown, and
 * readEnded stops further reads. Closing goes through shutdown() to the inner Io's
 * shutdownComplete(), which deletes the object.
 */
#include "zudadu/libs/ssl/SslIo.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/SslMessages.h"
#include "zudadu/libs/ssl/SslVerifier.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsEngine.h"

namespace ssl {

namespace {

plat::LogSrc vlog("SslIo");
SslMessagesInit messagesInit;

const char* const profileNames[] = {"Normal", "High", nullptr};
plat::EnumParameter tlsProfile("TlsProfile", plat::LocDesc("ssl_param_tlsprofile"), "Normal",
                               profileNames);

const int tls12Only[] = {SslTls12};

char* text(char buf[256], const plat::Exception& e) { return plat::formatException(buf, e); }

} // namespace

// ---------------------------------------------------------- the in pipe

SslIo::SslInStream::SslInStream(SslIo* o) : rdr::MemIoStream(o, PipeLimit, PipeBufSize), owner(o) {}

bool SslIo::SslInStream::refill(int n) {
  // Run dry: the engine decrypts more. It lands in the reader's current
  // buffer (whose end moves with the flush) or in a later one (the pipe's
  // own refill moves on to it).
  if (unread() > 0) return rdr::MemIoStream::refill(n);
  int had = nUnread();
  owner->pullRecords();
  // New plaintext in the current buffer shows as a larger nUnread(). Otherwise the base refill
  // decides, also when the pull has just closed the pipe or set an error on it.
  if (nUnread() > had) return true;
  return rdr::MemIoStream::refill(n);
}

int SslIo::SslInStream::readDirect(uint8_t* buf, int n) {
  // Bytes taken from the engine now would overtake the plaintext still waiting in the pipe.
  if (unread() > 0) return -1;
  int got = owner->readDirect(buf, n);
  if (got > 0) bypassed(got);
  return got;
}

// --------------------------------------------------------- the out pipe

SslIo::SslOutStream::SslOutStream(Callback* cb, rdr::OutStream* o)
  : rdr::MemIoStream(cb, PipeLimit, PipeBufSize), innerOut(o) {}

int SslIo::SslOutStream::spaceLeft() {
  // Cipher text takes more room than its plaintext, so only part of the inner space is offered:
  // 12048 free bytes give 10000 after the reserve, then 8000. The division comes first and rounds
  // down, so fewer than 2058 free bytes give 0.
  int s = innerOut->spaceLeft() - 2048;
  if (s < 0) s = 0;
  return s / 10 * 8;
}

rdr::OutStream* SslIo::SslOutStream::underlying() { return innerOut->underlying(); }

// ------------------------------------------------------------- lifetime

SslIo::SslIo(io::Io* in_, SslVerifier* v, SslTrustManager* tm, const char* host,
             std::unique_ptr<SslClientCert> rec)
  : inner(in_), plainIn(this), plainOut(this, in_->getOutStream()),
    verifier(v) {
  try {
    bool high = tlsProfile.getValue() == 1;
    engine.reset(new MbedTlsEngine(tm, high ? sslHighSuites : sslNormalSuites,
                                   high ? sslHighSuiteCount : sslNormalSuiteCount, tls12Only, 1,
                                   host, rec.get()));
  } catch (...) {
    // The destructor does not run when a constructor throws, so the inner Io has to be released
    // here.
    releaseInner();
    throw;
  }
  rec.reset();  // the engine holds its own references
  PLAT_ASSERT_TEXT(verifier, "verifier");
  addFlag(io::secureTransportFlag);
}

SslIo::~SslIo() {
  engine.reset();
  releaseInner();
}

void SslIo::releaseInner() {
  io::Io* i = inner;
  // Cleared before the call so that it is released once. After a completed shutdown inner is
  // already null and nothing happens.
  inner = nullptr;
  if (i) i->shutdown(releaseFlush, releaseTellHandler);
}

// ------------------------------------------------------------ the owner

void SslIo::setHandler(io::IoHandler* h, bool readNow) {
  handler = h;
  handlerReadNow = readNow;
  // Once closing has begun only the fields change: the inner Io must keep this object as its
  // handler, or shutdownComplete() would not arrive.
  if (closed || !inner) return;
  inner->setHandler(h ? static_cast<io::IoHandler*>(this) : nullptr, readNow);
  // The first readable() of the handshake writes the ClientHello. After it,
  // plaintext may already wait in the pipe or inside the engine, which the
  // transport cannot know: look again.
  if (h && (handshaking || readNow)) inner->markReadable();
}

const plat::Exception* SslIo::handshakeError() {
  // Never returns null. The exception belongs to the stream, so a handler must use it before its
  // shutdownComplete() returns.
  if (!error) error.reset(new plat::Exception("SSL handshake failed"));
  return error.get();
}

bool SslIo::clientCertificateUsed() { return engine->clientCertificateUsed(); }

void SslIo::record(const plat::Exception& e) {
  // The copy is a plain plat::Exception: message and type name survive, but the kind of an
  // SslException does not.
  plat::Exception* copy = new plat::Exception(e.message);
  copy->setTypeName(e.typeName);
  error.reset(copy);
}

plat::String SslIo::displayName() { return inner ? inner->displayName() : plat::String(""); }
plat::String SslIo::peerEndpoint() { return inner ? inner->peerEndpoint() : plat::String(""); }
plat::String SslIo::peerAddress() { return inner ? inner->peerAddress() : plat::String(""); }
plat::String SslIo::myEndpoint() { return inner ? inner->myEndpoint() : plat::String(""); }

void SslIo::setTimeout(int ms) {
  if (inner) inner->setTimeout(ms);
}

// ------------------------------------------------------------ handshake

void SslIo::handshakeStep() {
  try {
    // False means that more cipher text is needed; the next readable() comes back here.
    if (!engine->handshake(inner->getInStream(), inner->getOutStream())) return;
    plat::String endpoint = peerEndpoint();
    // Runs while handshaking is still set, so a refused certificate takes the same path as a
    // failed handshake and the handler has not yet been told of success.
    verifier->verify(engine->peerCertificates(), endpoint.c_str());
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.info("Handshaking error: %s", text(buf, e));
    record(e);
    shutdown(false, true);
    return;
  }
  in = &plainIn;
  out = &plainOut;
  // Cleared before the handler is called, because pullRecords() and readDirect() refuse to work
  // while it is set.
  handshaking = false;
  if (!handler) return;
  try {
    handler->writable(this);
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.error("ioWritable: %s", text(buf, e));
  }
}

// ------------------------------------------------------------- reading

void SslIo::readable(io::Io*) {
  if (closed) return;
  if (handshaking) {
    handshakeStep();
    return;
  }
  // A reader that took its plaintext straight from the engine last time
  // is left to pull what it wants; otherwise the records go into the pipe
  // first.
  bool pulls = directReader && plainIn.unread() == 0;
  // Holds for one round only; readDirect() sets it again if the handler takes bytes that way.
  directReader = false;
  if (!readEnded && !pulls) readRecords();
  if (!handler) return;
  try {
    handler->readable(this);
  } catch (rdr::BlockException&) {
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.error("ioReadable: %s", text(buf, e));
  }
}

// Runs one engine read and turns its exceptions into the state of plainIn: the server's
// close_notify closes the pipe, a transport that ends early becomes kind 16, and other failures
// are recorded as they are. Returns false after any of these, with readEnded set.
template <class Read>
bool SslIo::engineRead(Read read) {
  // While the engine runs, pullRecords() and readDirect() see this flag and return, so the engine
  // is not entered a second time. The old value is put back at the end.
  bool was = inEngineRead;
  inEngineRead = true;
  bool ok = false;
  try {
    read();
    ok = true;
  } catch (SslException& e) {
    readEnded = true;
    if (e.getKind() == SslException::ConnectionClosed) {
      plainIn.close();
    } else {
      record(e);
      plainIn.setError(*error);
    }
  } catch (rdr::EndOfStream&) {
    readEnded = true;
    record(SslException(SslException::StreamTruncated));
    plainIn.setError(*error);
  } catch (plat::Exception& e) {
    readEnded = true;
    record(e);
    plainIn.setError(*error);
  }
  inEngineRead = was;
  return ok;
}

// Decrypts into plainIn.
void SslIo::readRecords() {
  engineRead([this] { engine->read(inner->getInStream(), &plainIn); });
}

void SslIo::pullRecords() {
  if (inEngineRead || readEnded || handshaking || closed || !inner) return;
  readRecords();
}

int SslIo::readDirect(uint8_t* buf, int n) {
  // The result -1 means that direct reading is not possible or has just ended, and the reader must
  // turn to the pipe; 0 means that no complete record is left for now.
  if (inEngineRead || readEnded || handshaking || closed || !inner) return -1;
  int got = 0;
  if (!engineRead([&] { got = engine->readInto(inner->getInStream(), buf, n); })) return -1;
  if (got > 0) directReader = true;
  return got;
}

// ------------------------------------------------------------- writing

void SslIo::readable(rdr::MemIoStream* pipe) {
  // Both pipes call back here, but only plainOut holds data to encrypt; plainIn is filled from the
  // engine.
  if (pipe != &plainOut) return;
  // The final flush in shutdown() runs with closed already set, and sendingOnClose lets it
  // through.
  if (closed && !sendingOnClose) throw SslException(SslException::ConnectionClosed);
  sendPlaintext();
}

void SslIo::sendPlaintext() {
  rdr::InStream& from = plainOut;
  rdr::OutStream* to = inner->getOutStream();
  for (;;) {
    if (from.nUnread() == 0 && !from.check(1, false)) break;
    int n = from.nUnread();
    // Longer runs are split over several engine writes; the inner stream is flushed once, after
    // the last.
    if (n > MaxRecordPlain) n = MaxRecordPlain;
    const uint8_t* data = from.getPtr();
    from.advance(n);
    engine->write(data, n, to);
    from.checkpoint();
  }
  to->flush();
}

void SslIo::writable(io::Io*) {
  // Not passed on during the handshake: SslConnector takes writable() as the sign that the
  // handshake has succeeded.
  if (handshaking || closed || !handler) return;
  handler->writable(this);
}

// ------------------------------------------------------------ shutdown

void SslIo::shutdown(bool flush, bool tellHandler) {
  if (!tellHandler) handler = nullptr;
  if (!closed) {
    // Set before anything is sent, so a second call skips the flush and the close_notify and only
    // shuts the inner Io down again.
    closed = true;
    if (!inner) return;
    try {
      sendingOnClose = true;
      // Before the handshake is complete there are no keys to encrypt application data with, so
      // waiting plaintext is not sent.
      if (flush && !handshaking) sendPlaintext();
      sendingOnClose = false;
      engine->closeNotify(inner->getOutStream());
      inner->getOutStream()->flush();
    } catch (plat::Exception& e) {
      sendingOnClose = false;
      char buf[256];
      vlog.debug("error flushing on close: %s", text(buf, e));
    }
  }
  if (inner) {
    // setHandler(nullptr) may have detached this object from the inner Io. It has to listen again,
    // since the inner shutdownComplete() is what deletes it.
    inner->setHandler(this, false);
    inner->shutdown(true, true);
  }
}

void SslIo::shutdownComplete(io::Io*) {
  // The inner Io deletes itself when this call returns.
  inner = nullptr;
  if (handler) {
    try {
      // The object and its error are still valid during this call. A plat::Exception from the
      // handler is only logged, so that the delete below is still reached.
      handler->shutdownComplete(this);
    } catch (plat::Exception& e) {
      char buf[256];
      vlog.error("Shutdown error: %s", text(buf, e));
    }
  }
  delete this;
}

} // namespace ssl
