#pragma once
// os::NamedPipeListener: creates, guards and keeps alive a listening
// unix-domain socket at a path. A path another process serves is refused
// ("name already bound", EADDRINUSE); a file left by a dead process is
// replaced. The check, the removal of the old file and the bind run under
// an exclusive lock on the socket's directory, so of two programs starting
// at once exactly one gets the name. The socket file is touched every
// "_UnixSocketRefreshInterval" seconds (so tmp cleaners leave it) and
// recreated when it disappears; it is removed on destruction.
//
// Lives in os, the module its namespace names: it builds on io's descriptor
// classes and os's socket and path set-up, so it sits above both.

#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/io/FdListener.h"
#include "zudadu/base/plat/String.h"

#include <memory>
#include <sys/types.h>

namespace os {

class NamedPipeListener : public io::FdListener {
public:
  // No owner uid (also 4294967294).
  static const uid_t NoOwner = (uid_t)-1;

  // makeDir: makes sure of the socket's directory: without an owner uid or
  // when not root, os::ensurePrivateDir (created private, or an existing
  // one refused unless it is this user's own private directory); as root
  // with an owner uid the directory and the socket file are given to that
  // user.
  // priv: socket file mode 0600 (else 0666). noBoundCheck: does not refuse
  // a served name. datagram: a datagram socket, not listening.
  // Throws plat::SystemException: "NamedPipeListener(<path>)" ENAMETOOLONG
  // for a path of 108 bytes or more, "name already bound" EADDRINUSE, or the
  // failing call.
  NamedPipeListener(const char* path, uid_t ownerUid, bool makeDir, bool priv,
                    bool noBoundCheck = false, bool datagram = false);
  // Removes the socket file (only when it still is the one this object
  // made), then closes.
  ~NamedPipeListener() override;
  // The destructor hands the removal (with the same check) to the disk
  // worker (io::DiskWorker) instead of waiting for it: for a listener that
  // goes while a loop runs.
  void removeFileLater() { removeLater_ = true; }

  // One pending connection (os::acceptConnection) as an os::UnixIo, or
  // null. Running out of descriptors while an acceptor is set pauses
  // accepting for 100 ms and returns null.
  io::Io* acceptIo() override;
  bool timerExpired(plat::Timer* timer) override;

  // Creates the socket anew, keeping the acceptor; failures are logged.
  void recreate();
  // The refresh timer's work: looks at the socket file on the disk worker
  // and touches it there; a vanished one is then recreated on the calling
  // thread, from its loop. A refresh under way makes another do nothing.
  void refresh();

  const char* getPath() const { return path.c_str(); }
  // For an end of the process that runs no destructor (the X connection
  // lost, an abort): removes the socket file of every live listener, each
  // only while it still is the one its listener made. Takes no lock and
  // allocates nothing: a signal handler may call it.
  static void removeFilesForAbnormalEnd();
  // The same for an end that may still wait (the X connection lost), from
  // the main thread: each removal (with the same check) goes to the disk
  // worker (io::DiskWorker), whose drain the end then waits for within its
  // limit, so that the caller never waits for the disk itself.
  static void removeFilesLaterForExit();
  // The refresh period in ms (0: none).
  static int refreshIntervalMs();

private:
  void createSocket(bool boundCheck);
  void prepareDirectory();
  // The socket file's entry in the process's list for removeFilesForAbnormalEnd.
  void armEndSlot();
  void disarmEndSlot();

  plat::String path;
  uid_t ownerUid;
  bool makeDir, priv, noBoundCheck, datagram;
  plat::Timer refreshTimer;
  dev_t sockDev = 0;
  ino_t sockIno = 0;
  bool haveSockId = false;
  bool removeLater_ = false;
  int endSlot_ = -1;
  std::unique_ptr<io::DiskWorker::Job> refreshJob_;
  // The acceptor to restore when a failed recreate is retried.
  io::IoAcceptor* savedAcceptor = nullptr;
};

} // namespace os
