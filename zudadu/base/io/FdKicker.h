#pragma once
// io::FdKicker: a self-pipe that wakes the loop of the thread that made it.
// kick() is the one entry that is safe from another thread or a signal
// handler: a single write() of one byte on a non-blocking pipe.

#include "zudadu/base/io/FdHandler.h"

#include <memory>

namespace rdr {
class InStream;
class FdInStream;
} // namespace rdr

namespace io {

class FdKicker;
class FdManager;

class FdKickerCallback {
public:
  virtual ~FdKickerCallback() = default;
  // Called in the loop when kick bytes arrived. The callback reads what it
  // wants from in; running out (rdr::BlockException) ends the call quietly.
  // What it consumed is committed afterwards. Running out rewinds the
  // stream to its last checkpoint, so a callback that reads until then
  // takes a checkpoint after each unit it has handled.
  virtual void kicked(FdKicker* kicker, rdr::InStream* in) = 0;
};

class FdKicker : public FdHandler {
public:
  // Registers with the thread's current manager (one must exist) for
  // reading. A null callback simply drains the pipe.
  explicit FdKicker(FdKickerCallback* callback);
  ~FdKicker() override;

  // Writes one byte; a full pipe loses it (the loop wakes anyway).
  void kick(unsigned char byte = 0);
  // Bytes are buffered or can be read without blocking.
  bool hasData();
  // Discards everything buffered or readable without blocking.
  void drain();

  // Serves the pipe on m from now on, leaving the manager it served (null:
  // none; bytes then wait in the pipe until a manager serves it again).
  void serveOn(FdManager* m);
  // follow: the kicker is served by its thread's current loop. It moves
  // into a nested manager when that one starts waiting and, when the
  // manager it serves is destroyed, back to the one that was current before
  // (the loop that outlives the nested one). Without an outer manager it
  // waits for serveOn.
  void setFollowCurrentLoop(bool follow) { followLoops = follow; }

  void readable() override;
  void managerGone() override;
  void nestedLoopStarted(FdManager* inner) override;

  FdManager* getManager() const { return manager; }
  rdr::InStream* getInStream();

private:
  FdKickerCallback* callback;
  FdManager* manager;
  bool followLoops = false;
  int writeFd = -1;
  bool ownsWriteFd = true;
  std::unique_ptr<rdr::FdInStream> in;
};

} // namespace io
