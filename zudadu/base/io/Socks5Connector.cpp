/*
 * Negotiates a SOCKS 5 tunnel over the connection that ProxyTcpConnector holds, as a chain of
 * states kept in one member-function pointer. sendGreeting writes the method offer and resets the
 * pointer; each step then names its successor and returns true to have it run at once. The path is
 * method reply, optional user name and password exchange, connect request, connect reply,
 * hand-over. Failures are thrown, and the base's readable() turns them into the caller's report.
 */
#include "zudadu/base/io/Socks5Connector.h"

#include "zudadu/base/io/IoMessages.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <arpa/inet.h>
#include <cstring>

namespace io {

namespace {

enum : uint8_t {
  Version = 0x05,
  UserPassVersion = 0x01,
  MethodNone = 0x00,
  MethodUserPass = 0x02,
  MethodRefused = 0xFF,
  CmdConnect = 0x01,
  AtypIPv4 = 0x01,
  AtypName = 0x03,
  AtypIPv6 = 0x04,
};

// A field with one length byte: at most 255 bytes, the length byte always
// telling how many follow.
void writeField(rdr::OutStream* out, const char* text) {
  // The cut must come before the cast: a 300-byte text goes out as length 255 and 255 bytes, while
  // an uncut length would be sent as 44 (300 - 256) ahead of 300 bytes.
  size_t len = strlen(text);
  if (len > 255) len = 255;
  out->writeU8((uint8_t)len);
  out->writeBytes(text, (int)len);
}

bool isEmpty(const plat::String& s) { return !s.get() || !*s.get(); }

} // namespace

Socks5Connector::Socks5Connector(const char* host, int port, const char* endpoint, Io* existing,
                                 ProxyPasswdPrompt* prompt)
  : ProxyTcpConnector(host, port, endpoint,
                      plat::DString("Direct TCP via SOCKS5 proxy %s", endpoint).get(),
                      ioFormat("io_socks5_connection_type", endpoint).get(), existing, prompt) {}

Socks5Connector::~Socks5Connector() {
  // passwordEntered sets prompt to null, so after an answer there is nothing left to withdraw.
  if (prompt) prompt->cancel(this);
}

[[noreturn]] void Socks5Connector::fail(const char* kind, const char* detail) {
  throw ProxyError(kind, proxyEndpoint.c_str(), detail);
}

void Socks5Connector::sendGreeting() {
  state = &Socks5Connector::readMethodReply;
  // retried forces the offer on the second connection even without prompt or credentials, so
  // another refusal ends in fail() and not in a further reconnect.
  offeredUserPass = prompt || (!isEmpty(userName) && !isEmpty(password)) || retried;
  uint8_t greeting[4] = {Version, 1, MethodNone, 0};
  int len = 3;
  if (offeredUserPass) {
    greeting[1] = 2;
    greeting[2] = MethodUserPass;
    greeting[3] = MethodNone;
    len = 4;
  }
  out->writeBytes(greeting, len);
  out->flush();
}

bool Socks5Connector::processInput() { return rdr::StateMachine::runState(state, this, in); }

// A proxy that refused "no authentication" offered alone is asked once more
// on a new connection offering user name and password too; otherwise the
// refusal fails with kind.
void Socks5Connector::retryOfferingAuth(const char* kind) {
  if (offeredUserPass) fail(kind);
  // Has to precede reconnect(), which releases the connection and sets in to null.
  in->checkpoint();
  retried = true;
  reconnect();
}

bool Socks5Connector::readMethodReply() {
  uint8_t ver = in->readU8();
  uint8_t method = in->readU8();
  if (ver != Version) fail(ProxyError::BadProtocol);
  switch (method) {
  case MethodNone:
    state = &Socks5Connector::sendConnect;
    return true;
  case MethodUserPass:
    if (!isEmpty(userName) && !isEmpty(password)) {
      state = &Socks5Connector::sendUserPass;
      return true;
    }
    if (prompt) {
      // The user may take longer than the handshake limit, so the time-out rests until
      // passwordEntered starts it again. The state is set before the question because an answer
      // given during askPassword replaces it; set afterwards, it would overwrite sendUserPass.
      stopProxyTimeout();
      state = &Socks5Connector::unexpectedData;
      in->checkpoint();  // the reply is consumed
      prompt->askPassword(true, true, proxyEndpoint.c_str(), this);
      // Processing goes on at once only when the answer came during the call.
      return state == &Socks5Connector::sendUserPass;
    }
    fail(ProxyError::AuthenticationRequired,
         "UserPass authentication selected by proxy but no password supplied");
  case MethodRefused:
    retryOfferingAuth(ProxyError::AuthenticationUnsupported);
    return false;
  default:
    fail(ProxyError::AuthenticationUnsupported);
  }
}

bool Socks5Connector::sendUserPass() {
  if (isEmpty(userName)) fail(ProxyError::AuthenticationFailed, "Username not provided");
  if (isEmpty(password)) fail(ProxyError::AuthenticationFailed, "Password not provided");
  out->writeU8(UserPassVersion);
  writeField(out, userName.c_str());
  writeField(out, password.c_str());
  out->flush();
  userName = plat::String("");
  password = plat::String("");
  state = &Socks5Connector::readUserPassReply;
  return true;
}

bool Socks5Connector::readUserPassReply() {
  uint8_t ver = in->readU8();
  uint8_t status = in->readU8();
  if (ver != UserPassVersion) fail(ProxyError::BadProtocol);
  if (status != 0) fail(ProxyError::AuthenticationFailed);
  state = &Socks5Connector::sendConnect;
  return true;
}

bool Socks5Connector::sendConnect() {
  const char* host = targetHost.c_str();
  uint8_t addr[16];
  uint8_t head[4] = {Version, CmdConnect, 0, 0};
  if (inet_pton(AF_INET, host, addr) == 1) {
    head[3] = AtypIPv4;
    out->writeBytes(head, 4);
    out->writeBytes(addr, 4);
  } else if (inet_pton(AF_INET6, host, addr) == 1) {
    head[3] = AtypIPv6;
    out->writeBytes(head, 4);
    out->writeBytes(addr, 16);
  } else {
    head[3] = AtypName;
    out->writeBytes(head, 4);
    writeField(out, host);
  }
  out->writeU16((uint16_t)targetPort);
  out->flush();
  state = &Socks5Connector::readConnectReply;
  return true;
}

bool Socks5Connector::readConnectReply() {
  uint8_t ver = in->readU8();
  uint8_t rep = in->readU8();
  if (ver != Version) fail(ProxyError::BadProtocol);
  switch (rep) {
  case 0x00: break;
  case 0x02:
    retryOfferingAuth(ProxyError::ConnectDenied);
    return false;
  case 0x03:
  case 0x04:
  case 0x05:
  case 0x06: fail(ProxyError::ConnectFailed);
  case 0x08: fail(ProxyError::ConnectDenied);
  default: fail(ProxyError::BadProtocol);  // 01, 07, 09 and above
  }
  // The bound address and port are not used but must be consumed, or they would be taken for the
  // tunnel's first bytes: 10 bytes of reply in all for IPv4, 22 for IPv6.
  in->readU8();  // RSV
  uint8_t atyp = in->readU8();
  if (atyp == AtypIPv4)
    in->skip(4);
  else if (atyp == AtypIPv6)
    in->skip(16);
  else
    fail(ProxyError::BadProtocol);
  in->readU16();
  // Comes before the hand-over, which sets in to null and may let the caller delete this
  // connector; no member is touched after it.
  in->checkpoint();
  tunnelEstablished();
  return false;
}

bool Socks5Connector::unexpectedData() {
  // Without input this read throws and the wait for the password goes on; a byte from the proxy in
  // that time fails the handshake.
  in->readU8();
  throw plat::Exception("unexpected data");
}

void Socks5Connector::passwordEntered(const char* user, const char* pass) {
  prompt = nullptr;  // not asked again
  userName = plat::String(user ? user : "");
  password = plat::String(pass ? pass : "");
  state = &Socks5Connector::sendUserPass;
  // sendUserPass needs no input, and the proxy sends nothing until it has the credentials, so a
  // readable() turn must be asked for.
  markReadable();
  startProxyTimeout();
}

} // namespace io
