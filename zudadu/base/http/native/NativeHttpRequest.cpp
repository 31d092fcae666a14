#include "zudadu/base/http/native/NativeHttpRequest.h"

#include "zudadu/base/http/HeaderTokens.h"
#include "zudadu/base/http/HttpError.h"
#include "zudadu/base/http/UserAgent.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/io/IoPool.h"
#include "zudadu/base/io/ProxyError.h"
#include "zudadu/base/plat/Base64.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <strings.h>
#include <sys/mman.h>

namespace http {

static plat::LogSrc vlog("HttpRequest");

// The most request body bytes written to the connection in one call.
static const int UploadPieceBytes = 256 * 1024;

static size_t bodyAllocLimit = 0;
static int64_t bodyAllocCpuUs = 0;

void setBodyAllocLimitForTest(size_t bytes) { bodyAllocLimit = bytes; }
int64_t bodyAllocCpuUsForTest() { return bodyAllocCpuUs; }

static int64_t threadCpuUs() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// A body of known length is reserved once. From LargePageBytes * 2 on, it
// starts on a large-page boundary and asks the kernel for large pages: one
// fault per 2 MiB instead of one per 4 KiB page (a fresh page costs some
// microseconds, which for a download of hundreds of MiB is most of the
// work). The block is an ordinary malloc'd one: free() releases it, as
// for every body (http::ResponseBody).
static const size_t LargePageBytes = 2u << 20;

static void* allocLargeBody(size_t bytes) {
  if (bytes < LargePageBytes * 2) return malloc(std::max<size_t>(bytes, 1));
  void* p = nullptr;
  if (posix_memalign(&p, LargePageBytes, bytes) != 0) return nullptr;
  // Advice only: without large pages the body takes small ones.
  madvise(p, bytes / LargePageBytes * LargePageBytes, MADV_HUGEPAGE);
  return p;
}

// Blanks (SP, HT) trimmed from both ends.
static plat::String trimmed(const char* text) {
  const char* b = text;
  while (*b == ' ' || *b == '\t') b++;
  const char* e = b + strlen(b);
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) e--;
  return plat::String(b, (int)(e - b));
}

NativeHttpRequest::NativeHttpRequest(NativeHttpClient* c, const char* url, const char* hostPort,
                                     const char* origin, const char* target, const char* method)
    : client(c), url_(url), origin_(origin), target_(target), method_(method),
      timer(this), resumeTimer(this), bodyStream(std::make_unique<rdr::MemInStream>(nullptr, 0)),
      parser(std::make_unique<HttpResponseHeaderParser>()),
      readStep(&NativeHttpRequest::readStatusAndHeaders) {
  setHeader("Host", hostPort);
  setHeader("User-Agent", getUserAgent().c_str());
}

NativeHttpRequest::~NativeHttpRequest() {
  timer.cancel();
  resumeTimer.cancel();
  dropConnection("request aborted");
  free(data);
}

void NativeHttpRequest::dropConnection(const char* reason) {
  if (io) {
    io::Io* held = io;
    io = nullptr;
    // No setHandler(nullptr) first: a descriptor connection would then
    // flush its pending output blocking, to a peer that may never read.
    client->getPool().discardIo(held, reason);
    held->shutdown(false, false);
  }
  connector.reset();
}

void NativeHttpRequest::setTimeout(int ms) {
  if (ms < 0) {
    timer.cancel();
  } else if (timer.isStarted()) {
    int64_t leftMs = timer.timeLeft() / 10000;
    int64_t due = (int64_t)ms - timeoutMs + leftMs;
    timer.start((int)std::clamp<int64_t>(due, 0, 0x7fffffff));
  }
  timeoutMs = ms;
}

void NativeHttpRequest::setBasicAuth(const char* user, const char* password) {
  if (!user) {
    headers_.erase(plat::String("Authorization"));
    return;
  }
  plat::String plain = plat::strFormat("%s:%s", user, password ? password : "");
  plat::String coded = plat::base64Encode(strlen(plain.c_str()), plain.c_str());
  plat::String value = plat::strFormat("Basic %s", coded.c_str());
  setHeader("Authorization", value.c_str());
}

void NativeHttpRequest::setMaxBodySize(int bytes) { maxBodySize_ = bytes; }

void NativeHttpRequest::setHeader(const char* name, const char* value) {
  plat::String key(name);
  auto it = headers_.find(key);
  if (it != headers_.end())
    it->second = plat::String(value);
  else
    headers_.emplace(std::move(key), plat::String(value));
}

void NativeHttpRequest::setBody(const char* contentType, const plat::MBuf<unsigned char>& b) {
  setHeader("Content-Type", contentType);
  setHeader("Content-Length", plat::strFormat("%d", b.length()).c_str());
  body_.assign(b.length(), b.data());
  bodyStream = std::make_unique<rdr::MemInStream>(body_.data(), body_.length());
}

void NativeHttpRequest::setCloseNewConnection() { closeNewConnection = true; }

void NativeHttpRequest::start(HttpCallback* cb) {
  PLAT_ASSERT_TEXT(!callback && cb && state_ == Created, "!callback && cb");
  callback = cb;
  if (timeoutMs >= 0) timer.start(timeoutMs);
  startTime_ = plat::monotonicNow();
  std::unique_ptr<io::IoPool::PoolConnector> pc = client->getPool().getConnector(origin_.c_str(), 2000);
  io::IoPool::PoolConnector* raw = pc.get();
  connector = std::move(pc);
  state_ = Connecting;
  raw->start(this);
}

int NativeHttpRequest::statusCode() {
  int st = parser->status;
  PLAT_ASSERT_TEXT(st > 0, "st > 0");
  return st;
}

int64_t NativeHttpRequest::progress(int64_t* total) {
  if (total) *total = contentLength;
  return dataLen;
}

// ---------------------------------------------------------------- sending

void NativeHttpRequest::connected(io::IoConnector* c, io::Io* newIo) {
  connectStartTime_ = io::IoPool::connectStartTime(c);
  if (connectStartTime_ > 0 && closeNewConnection) setHeader("Connection", "close");
  connector.reset();
  if (io) io->shutdown(false, false);
  io = newIo;
  io->setHandler(this, true);
  state_ = Sending;
  sendRequest();
}

void NativeHttpRequest::sendRequest() {
  const char* target = target_.c_str();
  if (!strcmp(method_.c_str(), "OPTIONS") && !strcmp(target, "/*")) target = "*";
  vlog.debug("Issuing request \"%s %s HTTP/1.1\" to %s [%p]", method_.c_str(), target,
             origin_.c_str(), (void*)this);
  try {
    if (timeoutMs >= 0) timer.start(timeoutMs);
    plat::DString head("%s %s HTTP/1.1\r\n", method_.c_str(), target);
    for (const auto& h : headers_) head.format("%s: %s\r\n", h.first.c_str(), h.second.c_str());
    head.append("\r\n");
    sentTime_ = plat::monotonicNow();
    rdr::OutStream* out = io->getOutStream();
    if (out->spaceLeft() < head.length()) throw plat::Exception("Headers too large");
    out->writeBytes(head.get(), head.length());
    int left = bodyStream->nUnread();
    if (left > 0) {
      int n = std::min(left, (int)(out->getEnd() - out->getPtr()));
      if (n > 0) {
        out->writeBytes(bodyStream->getPtr(), n);
        bodyStream->advance(n);
      }
      bodyPending = bodyStream->nUnread() > 0;
    }
    out->flush();
  } catch (plat::Exception& e) {
    fail(e);
  }
}

void NativeHttpRequest::writable(io::Io*) {
  if (bodyPending) sendBody();
}

void NativeHttpRequest::sendBody() {
  try {
    rdr::OutStream* out = io->getOutStream();
    out->flush();
    int room = out->spaceLeft();
    if (room <= 0) return;
    int left = bodyStream->nUnread();
    if (left <= 0) {
      bodyPending = false;
      return;
    }
    // One piece per call: the connection asks again once it has taken it.
    // The whole body at once (the connection's buffer may take 100 MiB)
    // would hold the loop while a TLS connection encrypts it, and keep a
    // copy of it in the buffer.
    int n = std::min({room, left, UploadPieceBytes});
    out->writeBytes(bodyStream->getPtr(), n);
    bodyStream->advance(n);
    bodyStream->checkpoint();
    if (bodyStream->nUnread() == 0) bodyPending = false;
    out->flush();
  } catch (plat::Exception& e) {
    fail(e);
  }
}

// ---------------------------------------------------------------- reading

void NativeHttpRequest::readable(io::Io* from) {
  if (from != io) return;
  bool requestClose = false;
  bool responseClose = false;
  rdr::InStream* in = io->getInStream();
  resumeTimer.cancel();
  budget.begin(in);
  try {
    auto it = headers_.find(plat::String("Connection"));
    if (it != headers_.end()) requestClose = connectionHasClose(it->second.c_str());
    if (responseStartTime_ < 0 && in->check(1, false)) responseStartTime_ = plat::monotonicNow();
    while (readStep) {
      if (!rdr::StateMachine::runState(readStep, this, in)) {
        // Out of input, or this turn's share is used up: then the rest,
        // buffered or not, is read on the next turn.
        if (budget.spent()) resumeTimer.start(0);
        return;
      }
      if (refusedStatus > 0) {
        // Refused by the callback: the body is not read.
        failWith(std::make_unique<HttpError>(refusedStatus));
        state_ = HttpFailed;
        return;
      }
      if (readStep && budget.spent()) {
        resumeTimer.start(0);
        return;
      }
    }
    responseClose = connectionHasClose(parser->getHeader("Connection"));
  } catch (plat::Exception& e) {
    plat::Exception wrapped(1, "Error reading response: %.255s", e.message);
    wrapped.setTypeName(e.typeName);
    fail(wrapped);
    return;
  }
  // Request bytes the connection still holds back also leave it unfit for
  // re-use: the server answered without reading them and may never read
  // them (the pool would wait on their flush; the next request would queue
  // behind them).
  bool unsent = bodyPending;
  if (!unsent) {
    rdr::OutStream* out = io->getOutStream();
    rdr::OutStream* under = out->underlying();
    unsent = out->bufferedLength() > 0 || (under && under != out && under->bufferedLength() > 0);
  }
  io::Io* held = io;
  io = nullptr;
  if (!requestClose && !responseClose && !unsent && parser->status != 101) {
    client->getPool().returnIo(origin_.c_str(), held);
  } else {
    // After 101 the connection speaks another protocol: never re-used.
    client->getPool().discardIo(held, parser->status == 101                ? "protocol switched"
                                      : requestClose || responseClose ? "connection closed"
                                                                      : "request not fully sent");
    held->shutdown(false, false);
  }
  complete();
}

void NativeHttpRequest::complete() {
  timer.cancel();
  resumeTimer.cancel();
  state_ = Complete;
  endTime_ = plat::monotonicNow();
  if (dataLen > 0) {
    responseBody_ = ResponseBody(data, dataLen);
    data = nullptr;
    dataLen = dataCap = 0;
  }
  try {
    client->recordHar(this);
  } catch (plat::Exception& e) {
    vlog.error("Unable to record the request in the HTTP archive: %s", e.message);
  }
  vlog.debug("Request succeeded: %d [%p]", parser->status, (void*)this);
  HttpCallback* cb = callback;
  callback = nullptr;
  cb->requestComplete(this);
}

bool NativeHttpRequest::readStatusAndHeaders() {
  parser->in = io->getInStream();
  parser->budget = &budget;
  parser->parseHeaders();
  int st = parser->status;
  if (st >= 100 && st <= 199 && st != 101) {
    // An interim response: the final one follows on the same connection.
    if (++interimResponses > MaxInterimResponses) throw plat::Exception("Too many interim responses");
    vlog.debug("Skipping interim response %d [%p]", st, (void*)this);
    parser = std::make_unique<HttpResponseHeaderParser>();
    return true;
  }
  if (strcasecmp(parser->version, "HTTP/1.1") != 0) parser->headers[plat::String("Connection")] = plat::String("close");
  state_ = ReadingBody;
  readStep = nullptr;
  if (!callback->isSuccess(this, st)) {
    refusedStatus = st;
    return true;
  }
  if ((st >= 100 && st <= 199) || st == 204 || st == 304) return true;
  if (!strcmp(method_.c_str(), "HEAD")) return true;
  if (const char* te = parser->getHeader("Transfer-Encoding")) {
    if (strcasecmp(trimmed(te).c_str(), "chunked") != 0)
      throw plat::ExceptionFmt("Unsupported Transfer-Encoding: %s", te);
    readStep = &NativeHttpRequest::readChunkSize;
    return true;
  }
  if (const char* cl = parser->getHeader("Content-Length")) {
    plat::String text = trimmed(cl);
    const char* cursor = text.c_str();
    int value = 0;
    if (*cursor && plat::parseInt(value, &cursor, 10) && *cursor == 0 && value >= 0) {
      contentLength = remaining = value;
      reserveBody(true);
      readStep = &NativeHttpRequest::readFixedBody;
      return true;
    }
  }
  throw plat::Exception("Unsupported response: no length");
}

void NativeHttpRequest::reserveBody(bool exact) {
  if ((int64_t)remaining + dataLen > (int64_t)maxBodySize_)
    throw plat::ExceptionFmt("Maximum body size of %d bytes exceeded", maxBodySize_);
  int need = dataLen + remaining;
  if (need <= dataCap) return;
  int cap = need;
  if (!exact) {
    // Chunks: room grows geometrically, within the limit.
    int64_t doubled = std::max<int64_t>((int64_t)dataCap * 2, 4096);
    cap = (int)std::max<int64_t>(need, std::min<int64_t>(doubled, maxBodySize_));
  }
  void* p = nullptr;
  int64_t cpu0 = threadCpuUs();
  if (exact && !data && (!bodyAllocLimit || (size_t)cap <= bodyAllocLimit)) {
    p = allocLargeBody((size_t)cap);
  } else {
    if (!bodyAllocLimit || (size_t)cap <= bodyAllocLimit) p = realloc(data, (size_t)std::max(cap, 1));
    if (!p && cap > need && (!bodyAllocLimit || (size_t)need <= bodyAllocLimit)) {
      cap = need;
      p = realloc(data, (size_t)std::max(cap, 1));
    }
  }
  bodyAllocCpuUs += threadCpuUs() - cpu0;
  if (!p) throw plat::ExceptionFmt("Not enough memory for a response body of %d bytes", need);
  data = (unsigned char*)p;
  dataCap = cap;
}

bool NativeHttpRequest::copyBody() {
  rdr::InStream* in = io->getInStream();
  while (remaining > 0) {
    // Straight into the body where the stream can, at most what the turn's
    // budget still allows in one read.
    int want = std::max(1, std::min(remaining, budget.bytesLeft()));
    int n = in->readSome(data + dataLen, want);
    if (n == 0) return false;
    dataLen += n;
    remaining -= n;
    if (remaining > 0 && budget.spent()) return false;
  }
  return true;
}

bool NativeHttpRequest::readFixedBody() {
  if (!copyBody()) return false;
  readStep = nullptr;
  return true;
}

bool NativeHttpRequest::readChunkSize() {
  rdr::InStream* in = io->getInStream();
  plat::DString line;
  bool sawNul = false;
  try {
    in->readLine(line, 124, &sawNul, false);
  } catch (rdr::StringTooLongException&) {
    throw plat::Exception("Chunk size too long");
  }
  if (sawNul) throw plat::Exception("Chunk size has embedded nul");
  const char* cursor = line.get();
  int value = 0;
  if (!plat::parseInt(value, &cursor, 16) || *cursor != 0 || value < 0)
    throw plat::Exception("Unsupported chunk size");
  remaining = value;
  reserveBody(false);
  readStep = remaining > 0 ? &NativeHttpRequest::readChunkData : &NativeHttpRequest::readTrailer;
  return true;
}

bool NativeHttpRequest::readChunkData() {
  if (remaining > 0) {
    if (!copyBody()) return false;
  }
  rdr::InStream* in = io->getInStream();
  uint8_t crlf[2];
  in->readBytes(crlf, 2);
  if (crlf[0] != '\r' || crlf[1] != '\n') throw plat::Exception("Invalid chunked encoding");
  readStep = &NativeHttpRequest::readChunkSize;
  return true;
}

bool NativeHttpRequest::readTrailer() {
  parser->in = io->getInStream();
  parser->budget = &budget;
  parser->parseHeaders();
  readStep = nullptr;
  return true;
}

// ---------------------------------------------------------------- failure

void NativeHttpRequest::shutdownComplete(io::Io* from) {
  if (from != io) return;
  io = nullptr;
  fail(plat::Exception("Io shutdown unexpectedly"));
}

void NativeHttpRequest::fail(const plat::Exception& e) { failWith(std::make_unique<plat::Exception>(e)); }

void NativeHttpRequest::failWith(std::unique_ptr<plat::Exception> e) {
  resumeTimer.cancel();
  error = std::move(e);
  state_ = Failed;
  bodyPending = false;
  dropConnection(error->message);
  timer.start(0);
}

bool NativeHttpRequest::timerExpired(plat::Timer* t) {
  if (t == &resumeTimer) {
    if (io && readStep && state_ != Failed) readable(io);
    return false;
  }
  if (!error) error = std::make_unique<plat::Exception>("Timed out fetching resource");
  vlog.debug("Request failed: %s [%p]", error->message, (void*)this);
  dropConnection(error->message);
  if (state_ != HttpFailed) state_ = Failed;
  endTime_ = plat::monotonicNow();
  HttpCallback* cb = callback;
  callback = nullptr;
  std::unique_ptr<plat::Exception> err = std::move(error);
  if (cb) cb->requestFailed(this, *err);
  return false;
}

void NativeHttpRequest::failed(io::IoConnector*, const plat::Exception& e) {
  plat::Exception plain(1, "Error connecting: %.255s", e.message);
  plain.setTypeName(e.typeName);
  // A proxy's failure stays one: callers tell its kind apart (a refusal
  // that no other server mends).
  std::unique_ptr<io::ProxyError> proxy;
  if (const io::ProxyError* p = dynamic_cast<const io::ProxyError*>(&e)) {
    proxy = std::make_unique<io::ProxyError>(*p);
    memcpy(proxy->message, plain.message, sizeof proxy->message);
  }
  const plat::Exception& err = proxy ? *proxy : plain;
  state_ = Failed;
  connector.reset();
  timer.cancel();
  vlog.debug("Request failed: %s [%p]", err.message, (void*)this);
  HttpCallback* cb = callback;
  callback = nullptr;
  if (cb) cb->requestFailed(this, err);
}

} // namespace http
