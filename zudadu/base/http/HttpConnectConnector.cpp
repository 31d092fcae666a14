/*
 * Opens a tunnel by sending a CONNECT request and running the reply through a chain of
 * member-function states. sendGreeting writes the request and sets startResponse; then come
 * readHeaders and readBody, which ends in tunnelEstablished for a 2xx. A 407 detours through
 * proxyAuthRequired, after which readBody leads to awaitCredentials, and that repeats the request
 * once passwordEntered has built authLine. If the proxy closes instead, passwordEntered calls
 * reconnect. credentialsSent limits this to one round.
 */
#include "zudadu/base/http/HttpConnectConnector.h"

#include "zudadu/base/http/HeaderTokens.h"
#include "zudadu/base/http/HttpDate.h"
#include "zudadu/base/http/HttpHeaderParser.h"
#include "zudadu/base/http/HttpMessages.h"
#include "zudadu/base/http/HttpStatus.h"
#include "zudadu/base/http/UserAgent.h"
#include "zudadu/base/plat/Base64.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <cctype>
#include <cstring>
#include <string>

namespace http {

using io::ProxyError;

namespace {

// An unsigned decimal that fills the whole text (blanks at both ends
// ignored) and is at most max.
bool parseLength(const char* text, unsigned max, unsigned* out) {
  std::string v(text);
  size_t b = v.find_first_not_of(" \t");
  size_t e = v.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  v = v.substr(b, e - b + 1);
  unsigned long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (unsigned)(c - '0');
    // Checked after each digit, so n is at most max before the next multiplication and cannot
    // overflow: with max 1000000, "10000000" fails at its eighth digit.
    if (n > max) return false;
  }
  *out = (unsigned)n;
  return true;
}

} // namespace

HttpConnectConnector::HttpConnectConnector(const char* host, int port, const char* endpoint,
                                           io::Io* existing, io::ProxyPasswdPrompt* prompt)
  : io::ProxyTcpConnector(host, port, endpoint,
                          plat::DString("Direct TCP via HTTP CONNECT proxy %s", endpoint).get(),
                          httpFormat("http_httpconnect_connection_type", endpoint).get(),
                          existing, prompt) {}

HttpConnectConnector::~HttpConnectConnector() {
  // prompt is null once the question has been answered, and cancel is then skipped.
  if (prompt) prompt->cancel(this);
}

void HttpConnectConnector::sendGreeting() {
  sendRequest();
  state = &HttpConnectConnector::startResponse;
}

void HttpConnectConnector::sendRequest() {
  // An IPv6 literal goes in brackets, as in a URI's authority.
  const char* host = targetHost.c_str();
  bool v6 = strchr(host, ':') != nullptr;
  // Host "::1" with port 443 gives "[::1]:443"; a host without a colon goes in bare.
  plat::DString authority("%s%s%s:%d", v6 ? "[" : "", host, v6 ? "]" : "", targetPort);
  plat::DString head("CONNECT %s HTTP/1.1\r\nHost: %s\r\nDate: %s\r\n"
                     "Proxy-Connection: keep-alive\r\nUser-Agent: %s\r\nContent-Length: 0\r\n",
                     authority.get(), authority.get(), formatHttpDate(plat::timeNow()).get(),
                     getUserAgent().c_str());
  out->writeBytes(head.get(), head.length());
  // authLine brings its own CR LF and has to precede the empty line that ends the head. It stays
  // unset until passwordEntered fills it.
  if (authLine.get()) out->writeBytes(authLine.get(), authLine.length());
  out->writeBytes("\r\n", 2);
  out->flush();
  authLine = plat::String();  // wiped
}

bool HttpConnectConnector::processInput() {
  try {
    return rdr::StateMachine::runState(state, this, in);
  } catch (HttpParseException& e) {
    // Header parse failures become BadProtocol here; a would-block and the "Bad Content-Length
    // header" exception pass through unchanged.
    throw ProxyError(ProxyError::BadProtocol, proxyEndpoint.c_str(), e.message);
  }
}

bool HttpConnectConnector::startResponse() {
  // Each response needs a fresh parser: a used one has a lineCount above 0, so it would read no
  // status line and would keep the old fields.
  parser = std::make_unique<HttpResponseHeaderParser>();
  parser->in = in;
  parser->budget = &budget;
  state = &HttpConnectConnector::readHeaders;
  return true;
}

[[noreturn]] void HttpConnectConnector::failStatus(int status) {
  plat::DString detail("HTTP status %d (%s)", status, httpStatusText(status));
  const char* via = proxyEndpoint.c_str();
  switch (status) {
  case 403:
    if (credentialsSent) throw ProxyError(ProxyError::AuthenticationFailed, via);
    throw ProxyError(ProxyError::ConnectDenied, via, detail.get());
  case 404:
  case 502:
  case 503:
  case 504: throw ProxyError(ProxyError::ConnectFailed, via, detail.get());
  default: throw ProxyError(ProxyError::BadProtocol, via, detail.get());
  }
}

bool HttpConnectConnector::readHeaders() {
  // When input runs dry this throws and state stays as it is, so the next run resumes in the same
  // parser.
  parser->parseHeaders();
  int status = parser->status;
  if (status == 407) {
    state = &HttpConnectConnector::proxyAuthRequired;
    return true;
  }
  if (status < 200 || status > 299) failStatus(status);
  // Clears the mark of an earlier 407, so that readBody hands over the tunnel instead of waiting
  // for credentials.
  answering407 = false;
  state = &HttpConnectConnector::readBody;
  return true;
}

bool HttpConnectConnector::readBody() {
  // Done once per body: readBody is entered again while skip has bytes outstanding, and a second
  // init would restart the count. Without a Content-Length the length is 0.
  if (!bodyStarted) {
    unsigned length = 0;
    if (const char* value = parser->getHeader("Content-Length")) {
      if (!parseLength(value, MaxBodyLength, &length))
        throw plat::Exception(1, "Bad Content-Length header (%s)", value);
    }
    body.init(in, (int)length);
    bodyStarted = true;
  }
  if (!body.skip(false)) return false;
  in->checkpoint();
  bodyStarted = false;
  if (answering407) {
    // The prompt may not have answered yet.
    state = &HttpConnectConnector::awaitCredentials;
    return true;
  }
  tunnelEstablished();
  return false;
}

bool HttpConnectConnector::awaitCredentials() {
  // passwordEntered sets this flag before anything is written, so here it means that authLine is
  // ready.
  if (!credentialsSent) return false;
  sendGreeting();
  return true;
}

bool HttpConnectConnector::proxyAuthRequired() {
  const char* via = proxyEndpoint.c_str();
  if (credentialsSent) throw ProxyError(ProxyError::AuthenticationFailed, via);
  // An empty user name counts as no credentials, which leaves the question to the prompt if there
  // is one.
  bool haveCredentials = userName.get() && *userName.get() && password.get();
  if (!prompt && !haveCredentials) throw ProxyError(ProxyError::AuthenticationRequired, via);
  const char* offered = parser->getHeader("Proxy-Authenticate");
  if (!offered) throw ProxyError(ProxyError::BadProtocol, via);
  plat::String lower(offered);
  lower.toLower();
  // getHeader joins repeated lines with ",", so Basic is found whichever line offers it.
  if (!strstr(lower.c_str(), "basic")) {
    ProxyError e(ProxyError::AuthenticationUnsupported, via);
    plat::strCatPrintf(e.message, sizeof(e.message), " [Proxy-Authenticate:%s]", offered);
    throw e;
  }
  // Both are set before any credentials are fetched, since passwordEntered can run inside this
  // call.
  answering407 = true;
  state = &HttpConnectConnector::readBody;
  if (const char* connection = parser->getHeader("Connection")) {
    if (connectionHasClose(connection)) {
      releaseConnection();
      // The 407's body is given up with its connection; sendGreeting sets the state anew for the
      // next request.
      state = nullptr;
    }
  }
  if (conn) takeHandler(false);
  if (haveCredentials) {
    plat::String user(userName), pass(password);
    passwordEntered(user.c_str(), pass.c_str());
  } else {
    // Stopped before asking: passwordEntered starts the time-out again, and an answer given from
    // inside askPassword would otherwise have its new time-out stopped.
    stopProxyTimeout();
    prompt->askPassword(true, true, via, this);
  }
  return false;
}

void HttpConnectConnector::passwordEntered(const char* user, const char* pass) {
  // User "ab" and password "cd" make "ab:cd", which is sent as "YWI6Y2Q=".
  plat::DString plain("%s:%s", user ? user : "", pass ? pass : "");
  int plainLength = plain.length();
  plat::String encoded;
  try {
    encoded = plat::base64Encode((size_t)plainLength, plain.get());
  } catch (...) {
    // The plain text is wiped on this path too before the exception goes on.
    plat::secureZero(plain.buf(), (size_t)plainLength);
    throw;
  }
  plat::secureZero(plain.buf(), (size_t)plainLength);
  plat::DString line("Proxy-Authorization: Basic %s\r\n", encoded.c_str());
  int lineLength = line.length();
  authLine = plat::String(line.get());
  plat::secureZero(line.buf(), (size_t)lineLength);
  prompt = nullptr;  // not asked again
  credentialsSent = true;
  // A kept connection still has the 407's body to skip before awaitCredentials repeats the
  // request; without one a new connection is needed first.
  if (conn) {
    takeHandler(true);
    markReadable();
  } else {
    reconnect();
  }
  startProxyTimeout();
}

} // namespace http
