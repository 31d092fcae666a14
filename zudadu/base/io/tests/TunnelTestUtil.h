#pragma once
// What a connector reported, and the tunnel checks shared by the proxy
// connector tests.

#include "zudadu/base/io/Io.h"
#include "zudadu/base/io/IoConnector.h"
#include "zudadu/base/io/ProxyError.h"
#include "zudadu/base/io/ProxyPasswdPrompt.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tunneltest {

struct Outcome : io::IoConnected {
  io::Io* io = nullptr;
  int reports = 0;
  std::string failure;  // the message
  std::string kind;     // of a ProxyError
  bool hasCause = false;
  int errorCode = 0;
  std::function<void()> onReport;

  void connected(io::IoConnector*, io::Io* i) override {
    reports++;
    io = i;
    if (onReport) onReport();
  }
  void failed(io::IoConnector*, const plat::Exception& e) override {
    reports++;
    failure = e.message;
    if (auto* pe = dynamic_cast<const io::ProxyError*>(&e)) {
      kind = pe->getKind();
      hasCause = pe->getCause() != nullptr;
      errorCode = pe->getErrorCode();
    }
    if (onReport) onReport();
  }
  bool done() const { return reports > 0; }
  // The connection passes to the caller.
  io::Io* take() {
    io::Io* i = io;
    io = nullptr;
    return i;
  }
  // Forgets what was reported (shutting down a reported Io) before the
  // next run; onReport stays.
  void reset() {
    if (io) io->shutdown(false, false);
    io = nullptr;
    reports = 0;
    failure.clear();
    kind.clear();
    hasCause = false;
    errorCode = 0;
  }
  ~Outcome() override {
    if (io) io->shutdown(false, false);
  }
};

// Writes text through a tunnel whose far end echoes, and reads it back
// (blocking, bounded by a time-out).
inline std::string echoThrough(io::Io* io, const std::string& text) {
  io->setTimeout(20000);
  io->getOutStream()->writeBytes(text.data(), (int)text.size());
  io->getOutStream()->flush();
  std::string got(text.size(), '\0');
  io->getInStream()->readBytes(got.data(), (int)got.size());
  return got;
}

// A prompt that answers from a timer, as a dialog would.
struct LaterPrompt : io::ProxyPasswdPrompt, plat::Timer::Callback {
  plat::Timer t{this};
  io::ProxyPasswdPrompt::Callback* cb = nullptr;
  int asked = 0, cancelled = 0;
  const char* user = "pu";
  const char* pass = "pp";
  void askPassword(bool, bool, const char*, io::ProxyPasswdPrompt::Callback* c) override {
    asked++;
    cb = c;
    t.start(20);
  }
  void cancel(io::ProxyPasswdPrompt::Callback*) override { cancelled++; }
  bool timerExpired(plat::Timer*) override {
    cb->passwordEntered(user, pass);
    return false;
  }
};

} // namespace tunneltest
