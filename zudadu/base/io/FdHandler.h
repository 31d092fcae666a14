#pragma once
// io::FdHandler: the readiness callbacks by which a descriptor joins its
// thread's event loop (io::FdManager).

namespace io {

class FdManager;

class FdHandler {
public:
  explicit FdHandler(int fd = -1, bool ownsFd = true) : fd(fd), ownsFd(ownsFd) {}
  // Closes the descriptor when owned and not negative.
  virtual ~FdHandler();
  FdHandler(const FdHandler&) = delete;
  FdHandler& operator=(const FdHandler&) = delete;

  // The descriptor is readable, has an exceptional condition, or was marked
  // ready for reading.
  virtual void readable() = 0;
  virtual void writable() {}
  // A pending error code for the descriptor (the select manager never
  // calls it).
  virtual void errorCode(int /*code*/) {}
  // Readiness of the "other" interest kind (never produced by select).
  virtual void otherReady() {}
  // The manager is being destroyed and has dropped this handler.
  virtual void managerGone() {}
  // A nested manager on this thread started waiting while this handler is
  // registered with the one outside it (default: nothing; the handler
  // stays where it is).
  virtual void nestedLoopStarted(FdManager* /*inner*/) {}

  int getFd() const { return fd; }
  void setFd(int f) { fd = f; }
  bool getOwnsFd() const { return ownsFd; }
  void setOwnsFd(bool o) { ownsFd = o; }

protected:
  int fd;
  bool ownsFd;
};

} // namespace io
