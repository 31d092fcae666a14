#include "libs/qnSetup/AdminHelper.h"

#include "libs/qnSetup/SetupParams.h"
#include "libs/score/Mode.h"
#include "libs/smisc/CtrlCommsClientHelper.h"
#include "libs/zedizazedevevavuru/CredentialsData.h"
#include "libs/zedizazedevevavuru/CredentialsFile.h"
#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/LogDestIpc.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/PersistentStore.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogRedact.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/StringSet.h"
#include "zudadu/base/plat/TestFeatures.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/base/zududi/ConfigFile.h"
#include "zudadu/libs/product/Product.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace qnSetup {

namespace {

const char kServerApp[] = "vuzozudor-x11";
const char kCredentialsFile[] = "CloudCredentials.bed";

plat::LogSrc& vlog() { return logs::adminHelper(); }

struct NoCaseLess {
  bool operator()(const plat::String& a, const plat::String& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

void writeError(rdr::OutStream* out, const plat::Exception& e) {
  io::writeShortStringUtf8(out, e.message);
  io::writeShortStringUtf8(out, e.typeName);
}

} // namespace

AdminHelper::AdminHelper(io::Io* connection)
  : channel(new io::MsgIpc(this, "AdminHelper", false, true)), resultTimer(this) {
  for (const char* name : {"RunCmd", "RunCmdCancel", "GetCapsFeatures", "SvrSettings"})
    channel->addReader(name, this);
  io::LogDestIpc::instance()->setIpc(channel.get());
  channel->accept(connection);
  sendHaveCloudCredsSvr();
}

AdminHelper::~AdminHelper() {
  io::LogDestIpc::instance()->setIpc(nullptr);
  resultTimer.cancel();
  closeOutput();
  // A command still running goes to the background reaper.
  procMon.reset();
  channel->removeReader(this);
}

void AdminHelper::msgIpcClosed(io::MsgIpc*) {
  vlog().debug("connection closed");
  if (procMon) {
    wizardLeft();
    return;
  }
  if (os::AppLoop::instance()) os::AppLoop::exit(0);
}

void AdminHelper::wizardLeft() {
  if (wizardGone) return;
  wizardGone = true;
  // Nobody reads the channel's log lines any more; standard error still
  // takes them.
  io::LogDestIpc::instance()->setIpc(nullptr);
  vlog().info("The wizard has gone: %s runs on to its end", program.c_str());
}

bool AdminHelper::readMsg(const char* name, rdr::InStream* in, io::MsgIpc*) {
  // What was still on its way from a wizard that has gone starts nothing.
  if (wizardGone) return true;
  vlog().debug("read message %s", name);
  try {
    if (!strcmp(name, "RunCmd")) {
      runCmd(in);
    } else if (!strcmp(name, "RunCmdCancel")) {
      runCmdCancel();
    } else if (!strcmp(name, "GetCapsFeatures")) {
      getCapsFeatures();
    } else if (!strcmp(name, "SvrSettings")) {
      svrSettings(in);
    }
  } catch (rdr::BlockException&) {
    // The rest of the message has not arrived: read again from its start.
    throw;
  } catch (plat::Exception& e) {
    vlog().error("Error in %s: %s", name, e.message);
    refuse(name, e);
  }
  return true;
}

rdr::FramedOutStream* AdminHelper::writeMsg(const char* name) {
  io::LogDestIpc::instance()->kicked();
  return channel->writeMsg(name);
}

void AdminHelper::refuse(const char* name, const plat::Exception& error) {
  // The wizard waits for the answer to each request: one that cannot be
  // taken (a field over its limit, a message cut short or larger than the
  // input buffer) is answered with its failure. A second "RunCmd" while one
  // runs is the exception: its answer would be taken for the first one's.
  try {
    if (!strcmp(name, "RunCmd")) {
      if (!commandActive) sendResult(false, 0, error);
    } else if (!strcmp(name, "SvrSettings")) {
      rdr::FramedOutStream* out = writeMsg("SvrSettingsResult");
      writeError(out, error);
      out->endMsg();
    }
  } catch (plat::Exception& e) {
    vlog().error("Answering %s: %s", name, e.message);
  }
}

// ---------------------------------------------------------------- commands

void AdminHelper::runCmd(rdr::InStream* in) {
  // Every field is read before anything is done: the message may still be
  // arriving, and then this runs again from its start.
  int count = in->readU8();
  std::vector<plat::String> args;
  for (int i = 0; i < count; i++) args.push_back(in->readString(MaxArgBytes));

  if (commandActive) throw plat::Exception("A command is already running");
  if (args.empty()) {
    sendResult(false, 0, plat::Exception("No program to run"));
    return;
  }
  if (args[0].c_str()[0] != '/') {
    sendResult(false, 0, plat::ExceptionFmt("Program path is not absolute: %s", args[0].c_str()));
    return;
  }

  // Output of an earlier command that is still open is not this one's.
  closeOutput();
  resultTimer.cancel();
  exited = false;
  exitCode = 0;
  program = args[0];
  try {
    os::LaunchProcess::Config cfg;
    cfg.args = args;
    // The command gets neither the wizard's connection nor its input.
    cfg.closeFdsFrom = 3;
    os::LaunchProcess lp(cfg);
    lp.redirectFile(true, 0, "/dev/null", false);
    io::FdIo* io = lp.startWithSocket({1, 2});
    runCmdIo.reset(io);
    procMon = lp.monitor(this);
    commandActive = true;
    runCmdIo->setHandler(this, true);
  } catch (plat::Exception& e) {
    closeOutput();
    procMon.reset();
    vlog().error("Error running cmd: %s", e.message);
    sendResult(false, 0, e);
  }
}

void AdminHelper::readable(io::Io* io) {
  PLAT_ASSERT_TEXT(io == runCmdIo.get(), "io == runCmdIo.get()");
  rdr::InStream* in = io->getInStream();
  try {
    for (;;) {
      if (in->nUnread() == 0 && !in->check(1, false)) return;
      int n = std::min(in->nUnread(), (int)OutputChunk);
      forwardOutput(in->getPtr(), n);
      in->advance(n);
      in->checkpoint();
    }
  } catch (rdr::EndOfStream&) {
    closeOutput();
    if (wizardGone) {
      resultTimer.cancel();
      leaveWhenDone();
    } else if (exited && commandActive) {
      resultTimer.cancel();
      sendPendingResult();
    }
  } catch (plat::Exception& e) {
    // The command's output cannot be read.
    vlog().error("Command output: %s", e.message);
    closeOutput();
    if (wizardGone) leaveWhenDone();
  }
}

void AdminHelper::forwardOutput(const uint8_t* bytes, int length) {
  if (!wizardGone) {
    try {
      rdr::FramedOutStream* out = writeMsg("RunCmdOutput");
      out->writeU16((uint16_t)length);
      out->writeBytes(bytes, length);
      out->endMsg();
      return;
    } catch (plat::Exception& e) {
      // The wizard has gone before its connection's end was read. The
      // command's output stays open all the same.
      vlog().error("Forwarding output: %s", e.message);
      wizardLeft();
    }
  }
  logOutput((const char*)bytes, length);
}

void AdminHelper::logOutput(const char* bytes, int length) {
  partialLine.append(bytes, (size_t)length);
  size_t from = 0;
  for (size_t nl; (nl = partialLine.find('\n', from)) != std::string::npos; from = nl + 1)
    vlog().info("%s: %.*s", program.c_str(), (int)(nl - from), partialLine.data() + from);
  partialLine.erase(0, from);
  // A line without an end is logged in pieces.
  if (partialLine.size() >= OutputChunk) {
    vlog().info("%s: %s", program.c_str(), partialLine.c_str());
    partialLine.clear();
  }
}

void AdminHelper::leaveWhenDone() {
  if (procMon) return;
  if (runCmdIo) {
    // Something the command started may hold its output open: that is
    // waited for as long as for a result.
    if (!resultTimer.isStarted()) resultTimer.start(ResultDelayMs);
    return;
  }
  if (!partialLine.empty()) vlog().info("%s: %s", program.c_str(), partialLine.c_str());
  partialLine.clear();
  vlog().info("%s has ended with exit code %d: leaving", program.c_str(), exitCode);
  if (os::AppLoop::instance()) os::AppLoop::exit(0);
}

void AdminHelper::shutdownComplete(io::Io*) { vlog().debug("ioShutdown"); }

void AdminHelper::processExited(os::ProcessMonitor*, int code) {
  procMon.reset();
  exited = true;
  exitCode = code;
  if (wizardGone) {
    commandActive = false;
    leaveWhenDone();
    return;
  }
  if (!commandActive) return;
  if (!runCmdIo)
    sendPendingResult();
  else
    resultTimer.start(ResultDelayMs);
}

bool AdminHelper::timerExpired(plat::Timer*) {
  if (wizardGone) {
    if (procMon) return false;
    // What is still to be read goes with the helper.
    closeOutput();
    leaveWhenDone();
    return false;
  }
  // Something the command started holds its output open: the result goes
  // now, later output still follows.
  if (commandActive && exited) sendPendingResult();
  return false;
}

void AdminHelper::sendPendingResult() { sendResult(true, exitCode, plat::Exception()); }

void AdminHelper::sendResult(bool started, int code, const plat::Exception& error) {
  commandActive = false;
  try {
    rdr::FramedOutStream* out = writeMsg("RunCmdResult");
    out->writeU8(started ? 1 : 0);
    if (started)
      out->writeU32((uint32_t)code);
    else
      writeError(out, error);
    out->endMsg();
  } catch (plat::Exception& e) {
    vlog().error("Sending RunCmdResult: %s", e.message);
  }
}

void AdminHelper::closeOutput() {
  if (runCmdIo) runCmdIo->setHandler(nullptr, false);
  runCmdIo.reset();
}

void AdminHelper::runCmdCancel() {
  resultTimer.cancel();
  if (!commandActive) return;
  commandActive = false;
  closeOutput();
  if (procMon) {
    procMon->kill(15);
    // The monitor's destructor hands a running child to the background
    // reaper and reports nothing.
    procMon.reset();
  }
}

// ------------------------------------------------------------ the server

void AdminHelper::getCapsFeatures() {
  plat::Exception error;
  std::vector<plat::String> names;
  try {
    zedizazedevevavuru::CredentialsFile file(
      new os::PersistentStoreFile(product::getStoreDir(kServerApp).get()), true, kCredentialsFile);
    hosted::BedRef record = file.load();
    if (!record) throw plat::Exception("Server is not cloud joined");
    zedizazedevevavuru::SCredentialsData data =
      zedizazedevevavuru::SCredentialsData::fromBedMap(*record);
    PLAT_ASSERT_TEXT(data.team.capsFeatures.size() < 65536,
                     "credData.team.capsFeatures.size() < 65536");
    for (const plat::String& f : data.team.capsFeatures) names.push_back(f);
    std::sort(names.begin(), names.end(), [](const plat::String& a, const plat::String& b) {
      return strcmp(a.c_str(), b.c_str()) < 0;
    });
  } catch (plat::Exception& e) {
    char buf[256];
    vlog().error("Unable to read credentials: %s", plat::formatException(buf, e));
    error = e;
    names.clear();
  }
  rdr::FramedOutStream* out = writeMsg("GetCapsFeaturesResult");
  writeError(out, error);
  out->writeU16((uint16_t)names.size());
  for (const plat::String& n : names) io::writeShortStringUtf8(out, n.c_str());
  out->endMsg();
}

void AdminHelper::svrSettings(rdr::InStream* in) {
  struct Setting {
    plat::String value;
    bool wholeName;  // false: the name held a NUL, and was cut there
  };
  int count = in->readU16();
  std::vector<std::pair<plat::String, Setting>> pairs;
  for (int i = 0; i < count; i++) {
    uint32_t nameBytes = in->readU32();
    if (nameBytes > (uint32_t)MaxSettingBytes) throw rdr::StringTooLongException();
    plat::String name = in->readStringOfLength((int)nameBytes);
    plat::String value = in->readString(MaxSettingBytes);
    bool whole = (uint32_t)name.length() == nameBytes;
    pairs.emplace_back(std::move(name), Setting{std::move(value), whole});
  }
  std::map<plat::String, Setting, NoCaseLess> settings;
  for (auto& [name, setting] : pairs) {
    // Secrets (the pass phrase's stored form) never reach a log.
    vlog().debug("Set '%s'='%s'", name.c_str(),
                 plat::loggableSettingValue(name.c_str(), setting.value.c_str()).c_str());
    settings[name] = setting;
  }

  plat::Exception error;
  try {
    plat::String path = zududi::configPath(kServerApp);
    for (const auto& [name, setting] : settings) {
      // A name cut at a NUL: checked with that NUL, which refuses it.
      if (!setting.wholeName) plat::FileConfig::checkName(name.c_str(), (size_t)name.length() + 1);
      plat::FileConfig::setValue(path.get(), name.c_str(), setting.value.c_str(), 0);
    }
  } catch (plat::Exception& e) {
    char buf[256];
    vlog().error("Failed to apply changes: %s", plat::formatException(buf, e));
    error = e;
  }

  // A server that is not running reads the settings when it starts.
  smisc::CtrlCommsClientHelper::notifyReload(kServerApp);

  rdr::FramedOutStream* out = writeMsg("SvrSettingsResult");
  writeError(out, error);
  out->endMsg();
}

void AdminHelper::sendHaveCloudCredsSvr() {
  plat::String dir = product::getStoreDir(kServerApp);
  plat::String path = plat::pathJoin(dir.c_str(), kCredentialsFile);
  bool have = plat::fileExistsNoThrow(path.c_str());
  vlog().debug("HaveCloudCredsSvr %d", have ? 1 : 0);
  rdr::FramedOutStream* out = writeMsg("HaveCloudCredsSvr");
  out->writeU8(have ? 1 : 0);
  out->endMsg();
}

// ------------------------------------------------------------ the mode

int adminHelperMain(int argc, char** argv) {
  // Checked first: a helper that is not root could not even set up root's
  // directories, and the wizard's user must learn why it stopped.
  if (geteuid() != 0) {
    fprintf(stderr, "Condition 'geteuid() == 0' failed: the helper must run as root\n");
    return 1;
  }
  // The destination the routing below names.
  io::LogDestIpc::instance();
  product::init(argv[0], "ravazidedoraror_helper", "qnSetup_setupapp_name_r", "*:ipc:200",
                false, false);
  initDataDir();
  // Standard error too: the launch pipe's debug log when one is asked for
  // (else nowhere), which keeps what the helper does once the wizard has
  // gone.
  plat::setLogRouting("*:ipc:200,*:stderr:100");
  score::Mode::current = score::Mode::service;

  try {
    os::LaunchedProcessPipe::Options opts;
    const char* const* cursor = argv + 2;
    (void)argc;
    os::IoHolder io = os::LaunchedProcessPipe::connect(opts, cursor, 0);
    char** rest = const_cast<char**>(cursor);
    plat::Configuration::global()->processArgs(rest, nullptr);

    os::AppLoop loop;
    int code;
    {
      AdminHelper helper(io.release());
      code = loop.run();
    }
    return code;
  } catch (plat::Exception& e) {
    vlog().error("Exception: %s", e.message);
    return 1;
  }
}

} // namespace qnSetup
