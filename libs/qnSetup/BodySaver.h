#pragma once
// qnSetup::BodySaver: saves a received response body into a new file on a
// worker thread, so that no call that can wait for the disk (creating the
// file, writing, write-back, fsync, closing, removing) runs on the loop;
// the result comes back to the loop that started the save. The file is on
// disk before anyone (root's package tool) is handed it.
//
// One worker thread, "BodySaver", serves every save of the process in
// order. It writes a slice of SliceBytes at a time, starts the write-back of
// each slice and waits for that of the slice two before, so that a slow
// disk paces the save instead of piling up for the closing fsync; between
// slices it looks whether the save was given up.
//
// Every write, the fsync and the close are checked: a failure ends the
// save with plat::SystemException "Error writing <path>: <system text>
// (<n>)" (a full disk: "No space left on device (28)") and the file is
// removed. A file that cannot be created (it must not exist yet; no
// symbolic link is followed) ends it with "Error opening <path>: ...".
// A saver destroyed before its end gives the save up: the worker stops at
// the next slice and removes the file, and the loop never waits for that.
//
// The pages of the body that are written go back to the system as the save
// goes (the body is not read again; its owners only free it), so that
// freeing a body of hundreds of megabytes afterwards is a cheap unmapping.
// The body stays alive until the worker is done with it, also when the
// saver goes first.
//
// Main thread only (a thread with an io::FdManager loop).

#include "zudadu/base/http/HttpRequest.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"

#include <cstddef>
#include <cstdint>

namespace qnSetup {

class BodySaver {
public:
  enum { SliceBytes = 256 << 10 };

  class Callback {
  public:
    virtual ~Callback() = default;
    // Empty error: the file is complete, synced and closed. From the loop,
    // never from inside the constructor; the saver may be deleted inside.
    virtual void bodySaved(BodySaver* saver, const plat::Exception& error) = 0;
  };

  // Hands the save to the worker (mode 0644 less the umask).
  BodySaver(const char* path, const http::ResponseBody& body, Callback* callback);
  // A save not yet reported is given up and its file removed (by the
  // worker, later).
  ~BodySaver();
  BodySaver(const BodySaver&) = delete;
  BodySaver& operator=(const BodySaver&) = delete;

  // The same checks, at once and on the calling thread, for a few bytes (a
  // token, read at once by the program started on it): creates the file (it
  // must not exist yet), writes and closes it, without waiting for the disk
  // (no sync: the reader gets it from the page cache, and a file lost in a
  // crash is not wanted any more); on a failure the file is removed and the
  // error thrown, with the same texts.
  static void writeFile(const char* path, const void* data, size_t length);

  const char* path() const { return path_.c_str(); }

  // At the process's end, once the savers are gone (the window first): lets
  // the worker finish the saves given up, which removes their files, for
  // at most limitMs; also removes a complete file whose saver went before
  // hearing of it (limitMs is cut to what is left of the end's deadline,
  // see plat/ExitDeadline.h). True when nothing is left to do; false when
  // the disk held the worker past the limit (the process may end all the
  // same).
  // Waits on the calling thread: not while the loop has to go on.
  static bool drainForExit(int limitMs);
  // At an end of the process that skips the loop's own (the X connection
  // lost), with the savers still there: gives up every save not yet
  // reported, as if its saver had gone (a partial file is removed, and so
  // is a complete one nobody heard of), without waiting; drainForExit
  // then lets the worker do it. The savers report nothing more.
  static void giveUpAllForExit();

  // Tests: each wait for a slice's write-back and the fsync of a save take
  // at least this long (ms; 0 0: as long as the disk takes), as on a slow
  // disk.
  static void setDiskWaitsForTest(int writeBackMs, int fsyncMs);
  // Tests: the saves handed to the worker and not yet reported or given
  // up, and when (plat::monotonicNow) the last save was reported, just
  // before its callback ran (0: none yet).
  static int savesUnderWayForTest();
  static int64_t lastReportForTest();

  // The save as the worker sees it (defined with the worker).
  struct Job;

private:
  // The save given up: the worker stops and removes the file.
  void giveUp();

  plat::String path_;
  Callback* callback_;
  // Until the save is reported; the worker's, and then the loop's, after.
  Job* job_;
};

} // namespace qnSetup
