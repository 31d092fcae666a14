#pragma once
// Name resolution served over a named-message channel.
//
// io::IpResolverIpc sends each request as "IpResolve" to an
// io::IpResolveServer, which runs ipResolve and answers "IpResolveResult";
// answers are matched to requests by order alone. Numeric hosts are
// answered locally (from a 0 ms timer) without the serving side.
// io::IpResolverViaThread runs the server on a worker thread
// "IpResolveThread" with an event loop of its own, joined to the owning
// thread by a socket pair; the worker starts with the first request that
// finds no connection and ends when its connection closes.
//
// Wire format (after the name; numbers big-endian; texts one length byte
// and at most 255 bytes):
//   "IpResolve":       host (text), port (u32), family (u32)
//   "IpResolveResult": status (u8), then
//     0: count (u16), count x (length u16, socket address bytes)
//     1: message (text)
//     2: getaddrinfo code (u32), message (text)
//
// Log lines go to the source "IpResolverIpc".

#include "zudadu/base/io/IpResolver.h"
#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/plat/Thread.h"
#include "zudadu/base/plat/Timer.h"

#include <deque>
#include <memory>

namespace io {

class IpResolverIpc : public IpResolver, public MsgIpc::Reader, public MsgIpc::Callback,
                      public plat::Timer::Callback {
public:
  IpResolverIpc();
  // Every callback still waiting (pending or with an undelivered local
  // answer) hears resolverDeleted; nothing else is delivered.
  ~IpResolverIpc() override;

  void resolve(IpResolver::Callback* callback, const char* host, int port, int family) override;
  void cancel(IpResolver::Callback* callback) override;
  int pendingCount() override { return (int)pending.size(); }

  // "IpResolveResult".
  bool readMsg(const char* name, rdr::InStream* in, MsgIpc* ipc) override;
  // Every pending request fails with "Comms failure to IpResolveServer".
  void msgIpcClosed(MsgIpc* ipc) override;
  bool timerExpired(plat::Timer* timer) override;

  MsgIpc* getChannel() { return &channel; }

protected:
  // Makes the serving side and gives the channel its connection; a
  // plat::Exception when that is not possible.
  virtual void startServer() = 0;
  // Closes the channel's connection without telling this object.
  virtual void closeChannel();

  MsgIpc channel;

private:
  struct LocalResult {
    IpResolver::Callback* callback;
    IpInfo address;
  };
  void failAllPending(const plat::Exception& e);
  void deliverLocal();

  std::deque<LocalResult> local;
  std::deque<IpResolver::Callback*> pending;
  plat::Timer failureTimer;
  plat::Timer resultTimer;
};

class IpResolverViaThread : public IpResolverIpc, public plat::ThreadRunner {
public:
  IpResolverViaThread();
  // Closes the channel, ends and joins the worker.
  ~IpResolverViaThread() override;

  void threadRun(plat::Thread* thread) override;

protected:
  void startServer() override;
  void closeChannel() override;

private:
  // Makes the worker see the end of its connection now, whatever becomes
  // of the owning side's Io, then joins it; the Ios not handed over yet
  // are shut down.
  void stopThread();

  Io* mainIo = nullptr;    // until the channel takes it
  Io* workerIo = nullptr;  // until the worker takes it
  int stopFd = -1;         // a duplicate of the owning side's socket
  std::unique_ptr<plat::Thread> thread;
};

// Answers "IpResolve" on the channel it was made for.
class IpResolveServer : public MsgIpc::Reader {
public:
  explicit IpResolveServer(MsgIpc* channel);
  ~IpResolveServer() override;

  bool readMsg(const char* name, rdr::InStream* in, MsgIpc* ipc) override;
};

} // namespace io
