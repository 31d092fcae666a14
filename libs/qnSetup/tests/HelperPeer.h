#pragma once
// In-process fixtures of the helper tests: the elevated helper (or the
// wizard's client) on one end of a socket pair and a recording peer on the
// other, both served by the process's loop, over a private product tree
// (HOME, data and store directories in a temporary directory).

#include "libs/qnSetup/AdminHelper.h"
#include "libs/qnSetup/AdminHelperClient.h"
#include "libs/qnSetup/SetupParams.h"
#include "libs/score/Mode.h"
#include "libs/smisc/CtrlCommsClientHelper.h"
#include "libs/smisc/tests/FakeCtrlServer.h"
#include "libs/zedizazedevevavuru/tests/ProductRoot.h"
#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/LogDestIpc.h"
#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace helpertest {

using ctrltest::Bytes;

// One message as the peer read it: the name and the fields it carried.
struct Msg {
  std::string name;
  int flag = -1;        // RunCmdResult started, HaveCloudCredsSvr byte
  uint32_t code = 0;    // RunCmdResult exit code
  std::string error;    // error message
  std::string tag;      // error type tag
  std::string bytes;    // RunCmdOutput; logMsg "<source>: <text>"
  std::vector<std::string> names;  // GetCapsFeaturesResult
};

// Runs the loop until done() or the time-out (which only catches hangs).
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    os::AppLoop::mainManager()->wait(50);
  }
  return true;
}

// Runs the loop for a while (to show that nothing more comes).
inline void pumpFor(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) os::AppLoop::mainManager()->wait(20);
}

inline Bytes u8(int v) { return Bytes{(uint8_t)v}; }
inline Bytes u16(int v) { return Bytes{(uint8_t)(v >> 8), (uint8_t)v}; }
inline Bytes str(const std::string& s) {
  Bytes b{(uint8_t)(s.size() >> 24), (uint8_t)(s.size() >> 16), (uint8_t)(s.size() >> 8),
          (uint8_t)s.size()};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
inline Bytes shortStr(const std::string& s) {
  Bytes b{(uint8_t)s.size()};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// "RunCmd" with these arguments.
inline Bytes runCmdBody(const std::vector<std::string>& args) {
  Bytes b = u8((int)args.size());
  for (const std::string& a : args) b = cat({b, str(a)});
  return b;
}

// The wizard's end as a test sees it: records every message of the helper.
class RawWizard : public io::MsgIpc::Reader, public io::MsgIpc::Callback {
public:
  explicit RawWizard(int fd) : ipc(this, "RawWizard", false, false), fd(fd) {
    for (const char* n : {"HaveCloudCredsSvr", "RunCmdOutput", "RunCmdResult",
                          "GetCapsFeaturesResult", "SvrSettingsResult", "logMsg"})
      ipc.addReader(n, this);
    ipc.accept(new io::FdIo(fd, true));
  }
  ~RawWizard() override { ipc.removeReader(this); }

  bool readMsg(const char* name, rdr::InStream* in, io::MsgIpc*) override {
    Msg m;
    m.name = name;
    std::string n = name;
    if (n == "HaveCloudCredsSvr") {
      m.flag = in->readU8();
    } else if (n == "RunCmdOutput") {
      int len = in->readU16();
      std::string b(len, '\0');
      if (len) in->readBytes(&b[0], len);
      m.bytes = b;
    } else if (n == "RunCmdResult") {
      m.flag = in->readU8();
      if (m.flag)
        m.code = in->readU32();
      else
        readError(in, m);
    } else if (n == "GetCapsFeaturesResult") {
      readError(in, m);
      int count = in->readU16();
      for (int i = 0; i < count; i++) m.names.push_back(in->readShortString(false).c_str());
    } else if (n == "SvrSettingsResult") {
      readError(in, m);
    } else if (n == "logMsg") {
      in->readU32();
      m.bytes = in->readShortString(false).c_str();
      m.bytes += ": ";
      m.bytes += in->readString(io::LogDestIpc::MaxText).c_str();
    }
    got.push_back(m);
    return true;
  }
  void msgIpcClosed(io::MsgIpc*) override { closed = true; }

  // Writes one framed message as raw bytes (also malformed ones).
  void sendRaw(const std::string& name, const Bytes& body) { sendBytes(ctrltest::frame(name, body)); }
  // The loop turns while the socket is full (the helper reads in it).
  void sendBytes(const Bytes& b) {
    size_t done = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done < b.size() && std::chrono::steady_clock::now() < end) {
      ssize_t n = write(fd, b.data() + done, b.size() - done);
      if (n > 0)
        done += (size_t)n;
      else if (n < 0 && (errno == EAGAIN || errno == EINTR))
        os::AppLoop::mainManager()->wait(20);
      else
        break;  // the helper went away
    }
  }

  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const Msg& m : got) n += m.name == name;
    return n;
  }
  // Waits for the n-th (1-based) message of that name.
  bool waitFor(const std::string& name, size_t n = 1, int timeoutMs = 20000) {
    return pumpUntil([&] { return count(name) >= n; }, timeoutMs);
  }
  const Msg& last(const std::string& name) const {
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (it->name == name) return *it;
    static Msg none;
    return none;
  }

  io::MsgIpc ipc;
  int fd;
  std::vector<Msg> got;
  bool closed = false;

private:
  static void readError(rdr::InStream* in, Msg& m) {
    m.error = in->readShortString(false).c_str();
    m.tag = in->readShortString(false).c_str();
  }
};

// A private product tree: HOME, the program's data directory (the user
// drop-in directory) and the installed server's store below a temporary
// directory; the server's control channel under its own base.
class HelperTree : public ::testing::Test {
protected:
  void SetUp() override {
    os::AppLoop::mainManager();
    ASSERT_TRUE(product.make("qnh-"));
    qnSetup::initDataDir();
    runtimeBase = product.root + "/run";
    mkdir(runtimeBase.c_str(), 0755);
    smisc::CtrlCommsClientHelper::setRuntimeBaseForTest(runtimeBase.c_str());
  }
  void TearDown() override {
    smisc::CtrlCommsClientHelper::setRuntimeBaseForTest(nullptr);
    product.remove();
  }
  std::string dropIn() const { return product::getUserDropInDir().get(); }
  std::string storeDir() const { return product::getStoreDir("vuzozudor-x11").get(); }

  capstest::ProductRoot product;
  std::string runtimeBase;
};

} // namespace helpertest
