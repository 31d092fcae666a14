#pragma once
// The ssl module's message catalogue (the help texts of its parameters).

namespace ssl {

// Registers the ssl catalogue with the translation registry; only the
// first call does anything. Every unit that uses an ssl message key holds a
// static ssl::SslMessagesInit, so the catalogue is registered before use.
void registerSslMessages();

struct SslMessagesInit {
  SslMessagesInit() { registerSslMessages(); }
};

} // namespace ssl
