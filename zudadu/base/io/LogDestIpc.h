#pragma once
// Logging between processes over a named-message channel.
//
// io::LogDestIpc ("ipc"), the sending side: lines from any thread are
// queued (at most 1000, then one marker line) and sent as "logMsg" messages
// on the thread that owns the channel, woken through a self-pipe kicker;
// nothing is sent until the peer has told its level with "setLogLevel".
// io::LogSrcViaIpc, the receiving side: a log source that re-logs the
// peer's lines as "<source>: <text>" and tells the peer the level it keeps.
//
// Wire format (big-endian): "logMsg": level u32, source short string, text
// as u32 length and at most 1024 bytes (cut at a character boundary);
// "setLogLevel": level u32.
//
// These live in io, and in its namespace, because they speak MsgIpc:
// the platform core below io only sees them as a plat::LogDest.

#include "zudadu/base/io/FdKicker.h"
#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/Mutex.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace io {

class Kickee {
public:
  virtual ~Kickee();
  // Runs in the loop of the thread that made the kicker.
  virtual void kicked() = 0;
};

// A self-pipe that calls its kickee in the loop of the thread that created
// it; kick() may be called from any thread.
class Kicker : public FdKickerCallback {
public:
  explicit Kicker(Kickee* kickee);
  ~Kicker() override;
  void kick() { fdKicker.kick(); }
  void kicked(FdKicker* kicker, rdr::InStream* in) override;

private:
  Kickee* kickee;
  FdKicker fdKicker;
};

class LogDestIpc : public plat::LogDest, public Kickee, public MsgIpc::Reader {
public:
  enum { MaxQueued = 1000, MaxText = 1024 };

  // The process's one "ipc" destination, made on first use.
  static LogDestIpc* instance();

  // Sends through channel from now on (null: detaches). Must be called on
  // the thread that owns the channel, which needs a descriptor manager.
  // The level is unknown again until the peer sends "setLogLevel".
  void setIpc(MsgIpc* channel);

  void write(int level, const char* srcName, const char* text) override;
  // Sends the queued lines (once the peer's level is known). The channel's
  // owner also calls it before a message the lines logged so far should
  // precede; on the channel's thread only.
  void kicked() override;
  bool readMsg(const char* name, rdr::InStream* in, MsgIpc* ipc) override;
  void dropped(MsgIpc* ipc) override;

  bool isLevelKnown();
  size_t queuedLines();

private:
  LogDestIpc();
  struct Line {
    int level;
    std::string src, text;
  };

  plat::Mutex mutex;
  MsgIpc* channel = nullptr;
  std::vector<Line> queue;
  bool levelKnown = false;
  std::unique_ptr<Kicker> kicker;
};

class LogSrcViaIpc : public plat::LogSrc, public MsgIpc::Reader, public Kickee {
public:
  explicit LogSrcViaIpc(const char* name);
  ~LogSrcViaIpc() override;

  // attach: reads "logMsg" from channel and tells it the level to send:
  // level, or this source's own level when level is -1 (then again after
  // every routing change). !attach: forgets the channel.
  void attachIpc(MsgIpc* channel, bool attach, int level);

  // The usual computation; the peers hear the new level from the loop.
  void recalcLevel() override;
  bool readMsg(const char* name, rdr::InStream* in, MsgIpc* ipc) override;
  void dropped(MsgIpc* ipc) override;
  void kicked() override;

private:
  void sendLevel(MsgIpc* channel, int requested);

  std::map<MsgIpc*, int> channels;
  std::unique_ptr<Kicker> kicker;
  std::atomic<Kicker*> kickerPtr{nullptr};
};

} // namespace io
