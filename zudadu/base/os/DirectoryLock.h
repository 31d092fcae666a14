#pragma once
// os::DirectoryLock: the exclusive lock on a folder of sockets under which
// a listener checks, replaces, binds and starts listening on its socket
// file there (os::NamedPipeListener), and under which a socket file found
// there is probed, and removed when nobody serves it (os::cleanStaleFiles).
// Between a listener's bind and its listen a connection is refused as if
// nobody served the file: the lock keeps a prober from taking that moment
// for a dead listener. Holders keep it for microseconds; a lock that stays
// taken for 2 s (a foreign process holding it) is not had. The lock goes
// with the object.

namespace os {

class DirectoryLock {
public:
  // The lock on the folder behind dirFd (a descriptor of the folder opened
  // for reading, not O_PATH; the caller's, which must outlive this object).
  explicit DirectoryLock(int dirFd);
  // The lock on the folder at dirPath, opened here (and closed with the
  // lock). A folder that cannot be opened is not locked: opened() false.
  explicit DirectoryLock(const char* dirPath);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool held() const { return held_; }
  bool opened() const { return fd_ >= 0; }
  // Why it is not held: the errno of the open or of the lock (EWOULDBLOCK:
  // it stayed taken); 0 when held.
  int error() const { return error_; }

private:
  void take();

  int fd_;
  bool owned_;
  bool held_ = false;
  int error_ = 0;
};

} // namespace os
