#pragma once
// tx::TXDisplayManager: puts the X connection's descriptor into the wait of
// the thread's descriptor manager, so that the wait ends as soon as the X
// server sends anything. It reads nothing itself: Xlib reads the socket
// when the loop pumps events.

#include "zudadu/base/io/Io.h"

namespace io {
class FdIo;
}

namespace tx {

class TXDisplayManager : public io::IoHandler {
public:
  // Opens the display (DISPLAY decides; an open display is reused) and
  // registers its descriptor, not owned and left blocking. Throws what
  // tx::openDisplay throws.
  TXDisplayManager();
  // Shuts the watch down at once; the descriptor stays Xlib's.
  ~TXDisplayManager() override;
  TXDisplayManager(const TXDisplayManager&) = delete;
  TXDisplayManager& operator=(const TXDisplayManager&) = delete;

  void readable(io::Io* io) override;
  void writable(io::Io* io) override;
  void shutdownComplete(io::Io* io) override;

private:
  io::FdIo* io_;  // ends itself after shutdown
  bool flushOnShutdown_ = false;
  bool tellHandlerOnShutdown_ = false;
};

} // namespace tx
