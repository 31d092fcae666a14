#pragma once
// qnSetup::BodySaver: saves a received response body into a new file a
// slice at a time, at most SliceBytes per loop turn (from a 0 ms timer),
// so that saving a large package never holds the loop. Each turn starts the
// write-back of its slice and waits for that of the slice two before, so
// that the closing fsync has little left to wait for; the file is on disk
// before anyone (root's package tool) is handed it.
//
// Every write, the fsync and the close are checked: a failure ends the
// save with plat::SystemException "Error writing <path>: <system text>
// (<n>)" (a full disk: "No space left on device (28)") and the file is
// removed, as it is when the saver is destroyed before the end.
//
// The pages of the body that are written go back to the system as the save
// goes (the body is not read again; its owners only free it), so that
// freeing a body of hundreds of megabytes afterwards is a cheap unmapping.
//
// Main thread only.

#include "zudadu/base/http/HttpRequest.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"

#include <cstddef>
#include <cstdint>

namespace qnSetup {

class BodySaver : public plat::Timer::Callback {
public:
  enum { SliceBytes = 256 << 10 };

  class Callback {
  public:
    virtual ~Callback() = default;
    // Empty error: the file is complete, synced and closed. From the loop;
    // the saver may be deleted inside.
    virtual void bodySaved(BodySaver* saver, const plat::Exception& error) = 0;
  };

  // Creates the file (it must not exist yet; mode 0644 less the umask),
  // throwing plat::SystemException "Error opening <path>: ..." when it
  // cannot; the slices follow from the loop.
  BodySaver(const char* path, const http::ResponseBody& body, Callback* callback);
  // A save not yet ended stops and its file is removed.
  ~BodySaver() override;
  BodySaver(const BodySaver&) = delete;
  BodySaver& operator=(const BodySaver&) = delete;

  bool timerExpired(plat::Timer* timer) override;

  // The same checks, at once, for a few bytes (a token): creates the file
  // (it must not exist yet), writes, syncs and closes it; on a failure the
  // file is removed and the error thrown, with the same texts.
  static void writeFile(const char* path, const void* data, size_t length);

  const char* path() const { return path_.c_str(); }

  // Tests: the most thread CPU time one turn of any saver took so far
  // (microseconds), and setting it back to 0.
  static int64_t worstTurnCpuUsForTest();
  static void resetWorstTurnForTest();

private:
  // One slice; true once every byte is written. Failures throw.
  bool writeSlice();
  // fsync and close; failures throw.
  void finish();
  // Gives the whole pages of the body below offset upTo, written by now,
  // back to the system.
  void releaseWritten(int64_t upTo);
  // Closes and removes the file (an unfinished or failed save).
  void discard();

  plat::String path_;
  http::ResponseBody body_;
  Callback* callback_;
  plat::Timer timer_;
  int fd_ = -1;
  int64_t written_ = 0;
  // The end of the pages given back so far (an address; 0: none yet).
  uintptr_t releasedEnd_ = 0;
  bool ended_ = false;
};

} // namespace qnSetup
