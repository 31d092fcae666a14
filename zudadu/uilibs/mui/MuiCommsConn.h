#pragma once
// mui::MuiCommsConn: one connection of the automation server. Reads
// command lines (UTF-8, ended by "\n", "\r" dropped, at most 1024 bytes),
// runs each and writes its reply: the body lines, then one empty line.
// Success is "1\n\n", failure "0\n\n", an empty result "\n\n"; no other
// body line is empty.
//
// A line arriving in pieces is kept until its "\n"; an overlong line is
// answered once with a failure and skipped to its "\n"; a line cut off by
// the peer's close never runs. The connection deletes itself when the peer
// has gone.
//
// Replies are written without waiting: a peer that leaves more than
// maxUnsentBytes of them unread is disconnected (with a log line), so it
// can neither grow the process nor stall the loop. One pass over the
// input takes at most maxBytesPerPass bytes; the rest waits for the next
// turn of the loop, after the other connections and timers.

#include "zudadu/base/io/Io.h"
#include "zudadu/base/plat/DString.h"

#include <string>

namespace mui {

class Mui;
class MuiComms;

class MuiCommsConn : public io::IoHandler {
public:
  static constexpr int maxLineLength = 1024;
  static constexpr int maxUnsentBytes = 1 << 20;
  static constexpr int maxBytesPerPass = 65536;

  // Joins the server's list and starts reading io (owned).
  MuiCommsConn(MuiComms* server, io::Io* io);
  // Leaves the server's list and shuts the connection down.
  ~MuiCommsConn() override;
  MuiCommsConn(const MuiCommsConn&) = delete;
  MuiCommsConn& operator=(const MuiCommsConn&) = delete;

  void readable(io::Io* io) override;
  void writable(io::Io* io) override;
  // The peer has gone: deletes the connection.
  void shutdownComplete(io::Io* io) override;

  // Runs one command line (without its "\n") against the toolkit root
  // and returns the whole reply, ending in the empty line.
  static plat::DString execute(Mui* mui, const char* line);

private:
  void runLine();
  void reply(const char* text);
  // Logs why and shuts the connection down (it then deletes itself).
  void drop(const char* why);
  void closeIo();

  io::Io* io_;
  MuiComms* server_;
  Mui* mui_;
  std::string line_;
  bool skipping_ = false;  // an overlong line is being skipped
  bool closing_ = false;   // the peer has gone; the shutdown is under way
};

} // namespace mui
