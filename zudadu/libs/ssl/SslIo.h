#pragma once
// ssl::SslIo: a TLS client connection presented as an io::Io. It wraps an
// inner, already connected Io (TCP or a proxy tunnel), runs the handshake
// over it with an ssl::SslEngine, checks the server's chain with an
// ssl::SslVerifier once the handshake is over, and then carries
// application bytes both ways through two bounded in-memory pipes:
// plaintext written to the out-stream is encrypted into the inner Io's
// out-stream; cipher text arriving on the inner Io is decrypted into the
// in-stream. Everything runs on the event loop, driven by the inner Io's
// notifications; nothing blocks.
//
// The stream carries "secureTransport". Until the handshake has succeeded
// it has no in-stream and no out-stream; its handler (the connector) then
// hears writable(). A failed handshake shuts the stream down; the handler
// hears shutdownComplete() and reads the failure with handshakeError().
// Nobody deletes the stream: shutdown() ends it and it deletes itself once
// the inner Io has closed.
//
// Reading: the server's close_notify ends the in-stream with end of stream
// after the last byte; a transport that ends without it makes the reader
// fail with "SSL Error: Underlying stream truncated" once the bytes before
// are read. The reader must checkpoint what it consumed, or the pipe stays
// full and decryption stops. A reader that has emptied the pipe and wants
// more has the engine decrypt more on the spot, and rdr::InStream::readSome
// with the pipe empty has it decrypt straight into the reader's buffer:
// such plaintext is never copied through the pipe. While the reader takes
// its plaintext that way, the transport's readiness goes to it at once
// instead of first filling the pipe.
//
// "TlsProfile" ("Normal" or "High") chooses the cipher suites; it is read
// when a stream is built. Logs through "SslIo".

#include "zudadu/base/io/Io.h"
#include "zudadu/base/plat/SharedRef.h"
#include "zudadu/base/rdr/MemIoStream.h"
#include "zudadu/libs/ssl/SslEngine.h"

#include <memory>

namespace ssl {

class SslTrustManager;
class SslVerifier;

class SslIo : public io::Io, private io::IoHandler, private rdr::MemIoStream::Callback {
public:
  // Takes over inner. host: a host followed by ":" or "::" and a port (SNI
  // and mbedTLS's name check), or null. verifier must not be null (fatal
  // assertion "verifier"). A failure (io::EndpointInvalid for a host
  // without a valid port) releases inner and passes on.
  SslIo(io::Io* inner, SslVerifier* verifier, SslTrustManager* trustManager, const char* host,
        std::unique_ptr<SslClientCert> record);

  void setHandler(io::IoHandler* handler, bool startReading) override;
  void shutdown(bool flush, bool tellHandler) override;
  plat::String displayName() override;
  plat::String peerEndpoint() override;
  plat::String peerAddress() override;
  plat::String myEndpoint() override;
  void setTimeout(int ms) override;

  // The recorded failure; "SSL handshake failed" is recorded and returned
  // when there is none. Owned by the stream.
  const plat::Exception* handshakeError();
  bool clientCertificateUsed();
  bool isHandshaking() const { return handshaking; }

  // The plaintext pipes' bound and buffer size; plaintext is handed to the
  // engine in runs of at most one record's payload.
  enum { PipeLimit = 10240, PipeBufSize = 2048, MaxRecordPlain = 16384 };

private:
  // The in-stream's pipe, filled on demand as well (see above).
  class SslInStream : public rdr::MemIoStream {
  public:
    explicit SslInStream(SslIo* owner);

  protected:
    bool refill(int n) override;
    int readDirect(uint8_t* buf, int n) override;

  private:
    SslIo* owner;
  };

  // The out-stream's pipe: its room follows the transport's.
  class SslOutStream : public rdr::MemIoStream {
  public:
    SslOutStream(Callback* cb, rdr::OutStream* innerOut);
    int spaceLeft() override;
    rdr::OutStream* underlying() override;

  private:
    rdr::OutStream* innerOut;
  };

  ~SslIo() override;

  // io::IoHandler, from the inner Io.
  void readable(io::Io* io) override;
  void writable(io::Io* io) override;
  void shutdownComplete(io::Io* io) override;
  // rdr::MemIoStream::Callback, from the pipes.
  void readable(rdr::MemIoStream* pipe) override;

  void handshakeStep();
  void readRecords();
  // Runs an engine read; the end of the server's data and every failure go
  // into the pipe, so that the reader meets them after the bytes before
  // them. False when the read ended that way.
  template <class Read> bool engineRead(Read read);
  // For the in-stream: decrypts more into the pipe when that can be done
  // now; decrypts up to n bytes straight into buf (-1 when it cannot).
  void pullRecords();
  int readDirect(uint8_t* buf, int n);
  void sendPlaintext();
  void record(const plat::Exception& e);
  void releaseInner();

  io::Io* inner;
  bool releaseFlush = true;
  bool releaseTellHandler = false;
  SslInStream plainIn;
  SslOutStream plainOut;
  std::unique_ptr<SslEngine> engine;
  plat::SharedRef<plat::Exception> error;
  SslVerifier* verifier;
  bool handshaking = true;
  bool closed = false;
  io::IoHandler* handler = nullptr;
  bool handlerReadNow = false;
  bool inEngineRead = false;
  bool readEnded = false;     // the engine gave its last plaintext
  bool directReader = false;  // the reader's last call took plaintext by readDirect
  bool sendingOnClose = false;
};

} // namespace ssl
