/*
 * Makes one TCP connection to an already resolved address. The asynchronous path opens a
 * non-blocking socket in run(), waits as its handler for writable(), then finishes the set-up and
 * hands the TcpIo to the caller. io_ holds the connection only while the attempt is under way.
 */
#include "zudadu/base/io/TcpAddrConnector.h"

#include "zudadu/base/io/TcpIo.h"
#include "zudadu/base/os/Socket.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>

namespace io {

static plat::LogSrc vlog("TcpAddrConnector");

int connectTcpSocket(const IpInfo& address, bool blocking) {
  return os::connectSocket(address.sockAddr(), address.sockAddrLen(), SOCK_STREAM, blocking);
}

TcpAddrConnector::TcpAddrConnector(const IpInfo& addr, const char* name)
  : address(addr), hostName(name) {}

TcpAddrConnector::~TcpAddrConnector() {
  cancel();
  timer.cancel();
}

Io* TcpAddrConnector::connect() {
  vlog.debug("Trying TCP to %s", address.endpointName());
  int fd = connectTcpSocket(address, true);
  TcpIo* io = new TcpIo(fd, true, false, -1, -1);
  io->setHostName(hostName.get());
  return io;
}

void TcpAddrConnector::run() {
  vlog.debug("Trying TCP to %s", address.endpointName());
  try {
    int fd = connectTcpSocket(address, false);
    io_ = new TcpIo(fd, true, true, -1, -1);
    io_->setHostName(hostName.get());
    io_->setHandler(this, false);
  } catch (plat::SystemException& e) {
    fail(e);
  }
}

void TcpAddrConnector::readable(Io*) {}

void TcpAddrConnector::writable(Io* io) {
  PLAT_ASSERT_TEXT(io_ == io, "io_ == io");
  try {
    // A non-blocking connect turns writable on failure as well as success; the socket's pending
    // error tells which.
    int err = io_->socketError();
    if (err) throw plat::SystemException("connect", err);
    // The TcpIo constructor skips these two steps for a socket still connecting, so they are made
    // up for here.
    TcpIo::setNoDelay(io_->getFd(), false);
    io_->markSecureIfLoopback();
  } catch (plat::SystemException& e) {
    fail(e);
    return;
  }
  TcpIo* done = io_;
  done->setHandler(nullptr, false);
  // Forgotten before the report: if the caller deletes the connector there, cancel() must not shut
  // down the connection just handed over.
  io_ = nullptr;
  notifyConnected(done);
}

void TcpAddrConnector::fail(const plat::Exception& e) {
  char buf[256];
  vlog.debug("TCP to %s failed: %s", address.endpointName(), plat::formatException(buf, e));
  cancel();
  notifyFailed(e);
}

void TcpAddrConnector::cancel() {
  if (io_) {
    TcpIo* io = io_;
    io_ = nullptr;
    io->shutdown(false, false);
  }
}

} // namespace io
