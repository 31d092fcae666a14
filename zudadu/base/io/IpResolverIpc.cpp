#include "zudadu/base/io/IpResolverIpc.h"

#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/base/rdr/InStream.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace io {

static plat::LogSrc vlog("IpResolverIpc");

namespace {

const char* const requestMsgName = "IpResolve";
const char* const resultMsgName = "IpResolveResult";
const char* const workerName = "IpResolveThread";
const int streamTimeoutMs = 5000;

enum { StatusResolved = 0, StatusFailed = 1, StatusGetAddrInfoFailed = 2 };

// A socket address as it arrives in a result: its length must be that of
// the family it names.
IpInfo readAddress(rdr::InStream* in) {
  int len = in->readU16();
  if (len != (int)sizeof(sockaddr_in) && len != (int)sizeof(sockaddr_in6))
    throw plat::ExceptionFmt("%s: bad address length %d", resultMsgName, len);
  sockaddr_in6 buf{};
  in->readBytes(&buf, len);
  int family = ((sockaddr*)&buf)->sa_family;
  if ((family == AF_INET && len != (int)sizeof(sockaddr_in)) ||
      (family == AF_INET6 && len != (int)sizeof(sockaddr_in6)) ||
      (family != AF_INET && family != AF_INET6))
    throw plat::ExceptionFmt("%s: bad address family %d", resultMsgName, family);
  return IpInfo((sockaddr*)&buf, (socklen_t)len);
}

} // namespace

// ---------------------------------------------------------------------------
// IpResolverIpc

IpResolverIpc::IpResolverIpc()
  : channel(this, "IpResolverIpc", false, true), failureTimer(this), resultTimer(this) {
  channel.addReader(resultMsgName, this);
}

IpResolverIpc::~IpResolverIpc() {
  failureTimer.cancel();
  resultTimer.cancel();
  channel.removeReader(this);
  while (!pending.empty()) {
    IpResolver::Callback* cb = pending.front();
    pending.pop_front();
    if (cb) cb->resolverDeleted(this);
  }
  // A numeric host's answer not yet delivered leaves its callback waiting
  // just as a pending request does: tell it too.
  while (!local.empty()) {
    IpResolver::Callback* cb = local.front().callback;
    local.pop_front();
    if (cb) cb->resolverDeleted(this);
  }
}

void IpResolverIpc::resolve(IpResolver::Callback* cb, const char* host, int port, int family) {
  if (!host) host = "";
  try {
    IpInfo addr = IpInfo::fromNumericHost(host, port);
    if (family == 0 || family == addr.family()) {
      local.push_back(LocalResult{cb, addr});
      resultTimer.start(0);
      return;
    }
  } catch (plat::Exception&) {
    // Not a numeric address: the serving side resolves it.
  }

  pending.push_back(cb);
  if (failureTimer.isStarted()) return;  // fails with the others

  if (!channel.isOpen()) {
    try {
      startServer();
    } catch (plat::Exception& e) {
      vlog.error("Failed to launch IpResolveServer: %s", e.message);
      failureTimer.start(0);
      return;
    }
  }

  try {
    rdr::FramedOutStream* out = channel.writeMsg(requestMsgName);
    writeShortStringUtf8(out, host);
    out->writeU32((uint32_t)port);
    out->writeU32((uint32_t)family);
    out->endMsg(true);
  } catch (plat::Exception& e) {
    // The request stays pending and fails when the channel closes.
    vlog.error("%s", e.message);
  }
}

void IpResolverIpc::cancel(IpResolver::Callback* cb) {
  for (auto& p : pending)
    if (p == cb) p = nullptr;
  for (auto& l : local)
    if (l.callback == cb) l.callback = nullptr;
}

bool IpResolverIpc::readMsg(const char* name, rdr::InStream* in, MsgIpc*) {
  if (strcmp(name, resultMsgName) != 0) return true;
  // Everything is read before anything is acted on: when the bytes run out
  // the message is read again from its start.
  int status = in->readU8();
  if (status == StatusResolved) {
    int count = in->readU16();
    if (count == 0) throw plat::ExceptionFmt("%s: no addresses", resultMsgName);
    std::vector<IpInfo> addrs;
    for (int i = 0; i < count; i++) addrs.push_back(readAddress(in));
    for (const IpInfo& a : addrs) vlog.debug("Resolved %s", a.endpointName());
    if (pending.empty()) {
      vlog.info("%s without a request: ignored", resultMsgName);
      return true;
    }
    IpResolver::Callback* cb = pending.front();
    pending.pop_front();
    if (cb) cb->ipResolved(this, addrs);
    return true;
  }
  if (status != StatusFailed && status != StatusGetAddrInfoFailed)
    throw plat::ExceptionFmt("%s: bad status %d", resultMsgName, status);

  int code = status == StatusGetAddrInfoFailed ? (int)in->readU32() : 0;
  plat::String text = in->readShortString();
  vlog.debug("%s", text.c_str());
  if (pending.empty()) {
    vlog.info("%s without a request: ignored", resultMsgName);
    return true;
  }
  IpResolver::Callback* cb = pending.front();
  pending.pop_front();
  if (cb) {
    if (status == StatusFailed) {
      cb->ipResolveFailed(this, IpResolveException(text.c_str()));
    } else {
      // The worker's exception as it was: its text, tag and code.
      GetAddrInfoException e("getaddrinfo", code);
      static_cast<plat::Exception&>(e) = plat::Exception(text.c_str());
      e.setTypeName("GetAddrInfo");
      cb->ipResolveFailed(this, e);
    }
  }
  // With nothing left to do the worker is let go; the next request starts
  // a new one.
  if (pending.empty()) closeChannel();
  return true;
}

void IpResolverIpc::closeChannel() { channel.reset(false); }

void IpResolverIpc::msgIpcClosed(MsgIpc*) {
  IpResolveException e("Comms failure to IpResolveServer");
  vlog.debug("%s", e.message);
  failAllPending(e);
}

void IpResolverIpc::failAllPending(const plat::Exception& e) {
  // Only the requests that exist now: a callback may ask again, and that
  // request belongs to a new connection.
  size_t n = pending.size();
  while (n-- > 0 && !pending.empty()) {
    IpResolver::Callback* cb = pending.front();
    pending.pop_front();
    if (cb) cb->ipResolveFailed(this, e);
  }
}

void IpResolverIpc::deliverLocal() {
  // Answers added by the callbacks wait for the timer's next expiry.
  size_t n = local.size();
  while (n-- > 0 && !local.empty()) {
    LocalResult r = local.front();
    local.pop_front();
    if (r.callback) {
      std::vector<IpInfo> one{r.address};
      r.callback->ipResolved(this, one);
    }
  }
}

bool IpResolverIpc::timerExpired(plat::Timer* t) {
  if (t == &failureTimer) {
    msgIpcClosed(&channel);
  } else if (t == &resultTimer) {
    deliverLocal();
  }
  return false;
}

// ---------------------------------------------------------------------------
// IpResolverViaThread

IpResolverViaThread::IpResolverViaThread() = default;

IpResolverViaThread::~IpResolverViaThread() {
  channel.reset(false);
  stopThread();
}

void IpResolverViaThread::closeChannel() {
  // The duplicate keeps the socket open, and the Io closes its descriptor
  // only when its shutdown completes: end the connection for the worker
  // now.
  if (stopFd >= 0) ::shutdown(stopFd, SHUT_RDWR);
  IpResolverIpc::closeChannel();
}

void IpResolverViaThread::stopThread() {
  if (stopFd >= 0) {
    ::shutdown(stopFd, SHUT_RDWR);
    close(stopFd);
    stopFd = -1;
  }
  thread.reset();  // joins
  if (mainIo) mainIo->shutdown(false, false);
  if (workerIo) workerIo->shutdown(false, false);
  mainIo = workerIo = nullptr;
}

void IpResolverViaThread::startServer() {
  // An earlier worker has lost its connection; it ends at once.
  stopThread();

  thread = std::make_unique<plat::Thread>(workerName, this);
  int fds[2];
  os::makeSocketPair(fds);
  try {
    stopFd = os::dupCloseOnExec(fds[0]);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  try {
    mainIo = new FdIo(fds[0], true);
  } catch (...) {
    close(fds[1]);
    throw;
  }
  workerIo = new FdIo(fds[1], true);
  thread->start();
  Io* io = mainIo;
  mainIo = nullptr;
  io->setTimeout(streamTimeoutMs);
  channel.accept(io);
}

void IpResolverViaThread::threadRun(plat::Thread*) {
  try {
    FdSelectManager mgr;
    MsgIpc worker(nullptr, workerName, false, true);
    Io* io = workerIo;
    workerIo = nullptr;
    io->setTimeout(streamTimeoutMs);
    worker.accept(io);
    IpResolveServer server(&worker);
    while (worker.isOpen()) mgr.wait(-1);
  } catch (plat::Exception& e) {
    vlog.error("%s: %s", workerName, e.message);
  }
}

// ---------------------------------------------------------------------------
// IpResolveServer

IpResolveServer::IpResolveServer(MsgIpc* channel) { channel->addReader(requestMsgName, this); }

IpResolveServer::~IpResolveServer() {
  if (msgIpc) msgIpc->removeReader(this);
}

bool IpResolveServer::readMsg(const char* name, rdr::InStream* in, MsgIpc* ipc) {
  if (strcmp(name, requestMsgName) != 0) return true;
  plat::String host = in->readShortString(false);
  int port = (int)in->readU32();
  int family = (int)in->readU32();

  rdr::FramedOutStream* out = ipc->writeMsg(resultMsgName);
  std::vector<IpInfo> addrs;
  try {
    ipResolve(addrs, host.c_str(), port, family);
    PLAT_ASSERT_TEXT(addrs.size() < 65536, "addrs.size() < 65536");
    out->writeU8(StatusResolved);
    out->writeU16((uint16_t)addrs.size());
    for (const IpInfo& a : addrs) {
      int len = (int)a.sockAddrLen();
      PLAT_ASSERT_TEXT(len >= 0 && len < 65536, "i->len() >= 0 && i->len() < 65536");
      out->writeU16((uint16_t)len);
      out->writeBytes(a.sockAddr(), len);
    }
  } catch (GetAddrInfoException& e) {
    out->writeU8(StatusGetAddrInfoFailed);
    out->writeU32((uint32_t)e.code);
    writeShortStringUtf8(out, e.message);
  } catch (plat::Exception& e) {
    out->writeU8(StatusFailed);
    writeShortStringUtf8(out, e.message);
  }
  out->endMsg(true);
  return true;
}

} // namespace io
