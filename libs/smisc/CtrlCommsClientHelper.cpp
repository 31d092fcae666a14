/*
 * Opens a control channel to the server, checks who is at the other end, and writes commands on
 * it. Both constructors connect first and then run verifyChannel(), so a constructed client has
 * passed the credential check. Replies come back through readMsg(), which records the check's
 * result and the last configuration received. The command writers take the channel as an argument
 * and only send; they wait for no answer. The default path and expected peer follow score::Mode.
 */
#include "libs/smisc/CtrlCommsClientHelper.h"

#include "libs/score/Mode.h"
#include "libs/smisc/SmiscMessages.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/FramedInStream.h"
#include "zudadu/base/rdr/MemInStream.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace smisc {

namespace {

plat::LogSrc vlog("CtrlComms");

// Handed to makeUserTmpPath() by channelPath(); stays null unless a test sets it.
const char* runtimeBase = nullptr;

const char kServiceUser[] = "quzservice";

// The expected peer of the current mode's channel: root in service mode,
// else this process's effective uid.
uid_t expectedUidOfMode() {
  return score::Mode::current == score::Mode::service ? 0 : geteuid();
}

const char* userOfMode() {
  return score::Mode::current == score::Mode::service ? kServiceUser : nullptr;
}

void emptyMessage(io::MsgIpc& ch, const char* name) { ch.writeMsg(name)->endMsg(); }

// Collects the rest of a message.
struct Collect : rdr::FramedInStream::Consumer {
  // Grows with each consume() call, so a body that arrives in several pieces ends up contiguous.
  std::string data;
  void consume(const uint8_t* p, int len) override { data.append((const char*)p, (size_t)len); }
};

} // namespace

CtrlCommsClientHelper::CtrlCommsClientHelper(const char* path, uid_t expectedUid, int timeoutMs)
  : expectedUid_(expectedUid) {
  connect(path, timeoutMs);
  verifyChannel();
}

CtrlCommsClientHelper::CtrlCommsClientHelper() {
  // Must be set before verifyChannel(), because readMsg() compares the peer with it.
  expectedUid_ = expectedUidOfMode();
  try {
    plat::String path = channelPath(userOfMode(), nullptr, score::Mode::instancePid,
                                    score::Mode::instanceCounter);
    connect(path.get(), defaultTimeoutMs);
  } catch (plat::Exception& e) {
    throw plat::ExceptionFmt("Contacting ZIZ Server failed: %s", e.message);
  }
  // Outside the try block, so a failed check keeps its own message and only path and connection
  // errors get the "Contacting" prefix.
  verifyChannel();
}

CtrlCommsClientHelper::~CtrlCommsClientHelper() = default;

void CtrlCommsClientHelper::connect(const char* path, int timeoutMs) {
  channel_ = std::make_unique<io::MsgIpc>(nullptr, "CtrlCommsClient", true, true);
  io::Io* io = new os::UnixIo(path);
  channel_->accept(io);
  // Set before verifyChannel() waits for its reply, so that a silent server ends in TimedOut.
  io->setTimeout(timeoutMs);
}

void CtrlCommsClientHelper::verifyChannel() {
  // Both readers are in place before the request goes out, so the reply finds its handler.
  channel_->addReader("channelCreds", this);
  channel_->addReader("getConfigReply", this);
  emptyMessage(*channel_, "verifyChannel");
  try {
    channel_->readMessage("channelCreds");
  } catch (plat::TimedOut&) {
    throw plat::TimedOut("Timed out waiting for response from ZIZ Server");
  }
  // A peer that misbehaves must not end the program: thrown, not fatal.
  PLAT_ASSERT_THROW(gotValidCreds_);
}

bool CtrlCommsClientHelper::readMsg(const char* name, rdr::InStream*, io::MsgIpc* ipc) {
  if (strcmp(name, "channelCreds") == 0) {
    os::UnixIo::namedPipeCredCheck(ipc->getIpc()->getIo(), expectedUid_);
    // Reached only if the credential check returns without throwing; verifyChannel() tests this
    // flag after the read.
    gotValidCreds_ = true;
  } else if (strcmp(name, "getConfigReply") == 0) {
    // The lines run to the end of the message.
    Collect body;
    ipc->getInStream()->readToEnd(&body);
    // Each reply replaces the previous configuration; without this, keys absent from the new reply
    // would linger.
    config_.clear();
    rdr::MemInStream lines(body.data.data(), (int)body.data.size());
    plat::FileConfig::readEntries(lines, config_, nullptr);
  }
  return true;
}

void CtrlCommsClientHelper::showStatus(io::MsgIpc& ch) { emptyMessage(ch, "showStatus"); }

void CtrlCommsClientHelper::showStatusDialog(io::MsgIpc& ch) {
  emptyMessage(ch, "showStatusDialog");
}

void CtrlCommsClientHelper::reload(io::MsgIpc& ch) { emptyMessage(ch, "reload"); }

void CtrlCommsClientHelper::stop(io::MsgIpc& ch) { emptyMessage(ch, "stop"); }

void CtrlCommsClientHelper::disconnClient(io::MsgIpc& ch, const char* first, const char* second) {
  // Both strings travel in one message, so the receiver must read them in this order.
  rdr::FramedOutStream* out = ch.writeMsg("disconnClient");
  io::writeShortStringUtf8(out, first);
  io::writeShortStringUtf8(out, second);
  out->endMsg();
}

void CtrlCommsClientHelper::getConfig(io::MsgIpc& ch, const char* text) {
  rdr::FramedOutStream* out = ch.writeMsg("getConfig");
  io::writeShortStringUtf8(out, text);
  out->endMsg();
}

void CtrlCommsClientHelper::setConfig(io::MsgIpc& ch, const plat::StringMapNoCase& config) {
  rdr::FramedOutStream* out = ch.writeMsg("setConfig");
  plat::FileConfig::writeEntries(*out, config);
  out->endMsg();
}

plat::String CtrlCommsClientHelper::channelPath(const char* user, const char* prefix,
                                                int pidPart, int counter) {
  // A counter of 0 would otherwise add ".0", a path no server listens at.
  return os::makeUserTmpPath("CtrlComms", user, prefix, pidPart, counter == 0 ? -1 : counter,
                             runtimeBase);
}

// Tells a server to reload without letting a plat::Exception escape: a failed connection or check
// is logged and gives false. True means the message was written, not that the server has acted on
// it. The path uses pid part 0 and counter 0, so Mode's instance numbers play no part here.
bool CtrlCommsClientHelper::notifyReload(const char* prefix, int timeoutMs) {
  try {
    plat::String path = channelPath(userOfMode(), prefix, 0, 0);
    CtrlCommsClientHelper client(path.get(), expectedUidOfMode(), timeoutMs);
    reload(client.channel());
    return true;
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.info("Server not told to reload its settings: %s", plat::formatException(buf, e));
    return false;
  }
}

// Keeps the pointer, not a copy, so the string must outlive every later channelPath() call.
void CtrlCommsClientHelper::setRuntimeBaseForTest(const char* base) { runtimeBase = base; }

namespace {
// Registers this library's messages during static initialisation, before main() runs.
const bool catalogueRegistered = (initMessageCatalogue(), true);
}

} // namespace smisc
