// Entry point of ravazidedoraror. The first argument chooses the mode:
// "-helper" the elevated helper, "-uri" the hand-over of a sign-in address
// to the running wizard; anything else (or nothing) starts the wizard,
// unless one runs already for this user, which is then raised instead.
#include "libs/qnSetup/AdminHelper.h"
#include "libs/qnSetup/AdminHelperClient.h"
#include "libs/qnSetup/BodySaver.h"
#include "libs/qnSetup/Failure.h"
#include "libs/qnSetup/SetupComms.h"
#include "libs/qnSetup/SetupCommsClient.h"
#include "libs/qnSetup/SetupParams.h"
#include "libs/qnSetup/Toolkit.h"
#include "libs/qnSetup/UriHandler.h"
#include "libs/qnSetup/Version.h"
#include "libs/qnSetup/Wizard.h"
#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/os/LaunchPipe.h"
#include "zudadu/base/os/NamedPipeListener.h"
#include "zudadu/base/os/Prefault.h"
#include "zudadu/base/os/SignalHandler.h"
#include "zudadu/base/os/SignalHandlerApp.h"
#include "zudadu/base/os/UriScheme.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/ExitDeadline.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDestFile.h"
#include "zudadu/base/plat/TestFeatures.h"
#include "zudadu/base/plat/UserDb.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/libs/product/Product.h"
#include "zudadu/uilibs/mui/MuiComms.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/ui/AppLoop.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kProgramName[] = "ravazidedoraror";
const char kDisplayNameKey[] = "qnSetup_setupapp_name_r";
const char kLogSpec[] = "*:file:100";
// The waits of an end of the process. Each is cut to what is left of the
// end's one limit, plat::kExitLimitMs from its start (plat/ExitDeadline.h),
// the waits of exit() included. The main thread itself never waits for the
// disk there: what is removed at the end (the sockets' files, the scheme's
// entry, the downloaded files) goes to the workers, whose drains are those
// waits.
// How long the end of the process waits for the disk worker.
constexpr int kDiskDrainMs = 10000;
// How long the end of the process waits for a package save's worker.
constexpr int kSaveDrainMs = 10000;
// How long the wizard's start may wait, in all, for the name service's
// answers before its first window (UserDb.h): files answer in microseconds
// and are read; a slow or hung directory costs the start this much, once.
constexpr int kStartNameServiceMs = 100;
// About the heap the wizard's start allocates before its first page shows.
constexpr size_t kStartupHeap = 1 << 20;

// Start-up reaches much of the program's code and about a megabyte of heap
// in its first milliseconds, a page fault at a time; on a virtual machine
// each costs a trap. Here they are made present in two calls, before the
// other static initialisers run.
__attribute__((constructor(101))) void prefaultForStart() {
  os::prefaultProgramCode();
  os::prefaultStartupHeap(kStartupHeap);
}

// A running wizard of this user is raised; true when one answered, false
// when none runs (or one that cannot be talked to: then the socket is not
// this process's to take either, and binding it fails). A wizard that is
// there but busy throws qnSetup::WizardBusy.
bool raiseRunningWizard() {
  try {
    // No socket at all: no wizard, known without trying to connect.
    struct stat st;
    if (lstat(qnSetup::setupCommsPath().c_str(), &st) != 0 && errno == ENOENT) return false;
    qnSetup::SetupCommsClient client;
    client.channel().writeMsg("fg")->endMsg(true);
    return true;
  } catch (qnSetup::WizardBusy&) {
    throw;
  } catch (plat::Exception&) {
    return false;
  }
}

// How long the end of the process gives the disk work posted (the scheme
// registration's removal above all).
const int kExitDrainMs = 5000;
// How long an abort waits for the log's last lines.
const int kAbortLogDrainMs = 2000;

// The ends of the wizard that skip the loop's own end take the scheme
// registration away first. The X connection lost (the session or the X
// server gone): Xlib ends the process after this handler, which must not
// return. The package saves under way are given up, and their files
// removed, as at the loop's end; the single-instance socket's file goes
// too (the next start need not find it stale). All of it on the workers,
// their drains within the end's one limit.
int xConnectionLost(Display*) {
  plat::startExitDeadline();
  qnSetup::logs::setupApp().error("X connection lost");
  qnSetup::BodySaver::giveUpAllForExit();
  os::NamedPipeListener::removeFilesLaterForExit();
  os::UriSchemeHandler::endAllForExit(kExitDrainMs);
  qnSetup::BodySaver::drainForExit(kSaveDrainMs);
  io::DiskWorker::drainForExit(kDiskDrainMs);
  // The log's lines last: the drains above log too.
  plat::drainLogFile(kDiskDrainMs);
  _exit(1);
}

// A fatal error (a failed assertion, an exception nothing caught) aborts:
// the registration's files and the single-instance socket go at once, the
// log's last lines (the error's own among them) are let reach the file,
// then the abort goes on.
void aborting(int sig) {
  os::removeUriSchemeFilesForAbort();
  os::NamedPipeListener::removeFilesForAbnormalEnd();
  plat::drainLogFileForAbort(kAbortLogDrainMs);
  signal(sig, SIG_DFL);
  raise(sig);
}

void handleFatalEnds() {
  XSetIOErrorHandler(xConnectionLost);
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = aborting;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGABRT, &sa, nullptr);
}

// SIGINT, SIGTERM and SIGHUP end the loop for as long as the object lives.
class LoopSignals {
public:
  LoopSignals() : app_(&qnSetup::logs::setupApp()) {
    for (int sig : kSignals) os::SignalHandler::getInstance()->setHandler(sig, &app_, true);
  }
  ~LoopSignals() {
    for (int sig : kSignals) os::SignalHandler::getInstance()->setHandler(sig, &app_, false);
  }
  LoopSignals(const LoopSignals&) = delete;
  LoopSignals& operator=(const LoopSignals&) = delete;

private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  os::SignalHandlerApp app_;
};

int runWizardMode(int argc, char** argv) {
  plat::DString banner;
  banner.format("%s %s", kProgramName, qnSetup::versionString);
  plat::setUsageBanner(banner.get());

  // Until the first window shows, this thread waits for the name service
  // at most kStartNameServiceMs in all: a settings or data file whose trust
  // hangs on a group's holders not known by then is skipped (UserDb.h), the
  // question asked on meanwhile by a worker.
  plat::NameServiceBudget beforeWindow(kStartNameServiceMs);
  product::init(argc > 0 ? argv[0] : kProgramName, kProgramName, kDisplayNameKey, kLogSpec,
                false, true);
  qnSetup::initDataDir();
  qnSetup::setDefaultUris();

  char** args = argc > 1 ? argv + 1 : argv + argc;
  plat::Configuration::global()->processArgs(args, &plat::usageExit);

  // Before any X connection: a wizard of this user that runs already is
  // raised, and this process is done. One that is busy (showing a modal
  // box) is told nothing and left as it is.
  try {
    if (raiseRunningWizard()) return 0;
  } catch (qnSetup::WizardBusy& e) {
    qnSetup::showFailure(e.message);
    return 1;
  }

  // The single-instance socket first: until this process owns it, nothing
  // of another wizard's (its log file, rotated when opened) is touched.
  os::AppLoop::mainManager();
  std::unique_ptr<os::NamedPipeListener> listener = qnSetup::SetupComms::listen();
  // Its file goes on the disk worker, whenever the wizard ends.
  listener->removeFileLater();
  plat::setLogToFile(true);
  plat::Configuration::global()->logValues();
  // With the socket this process's, no other wizard of this user runs: a
  // registration of the sign-in scheme now is one that a killed wizard
  // left. Its command names that run's program, whose path (a folder in
  // /tmp) someone else may have taken since. A helper copy left by a
  // wizard killed during the elevation prompt goes as well, unless a
  // launch pipe is served: a wizard whose socket's file was removed under
  // it still runs and waits for its helper (the download folder, cleared
  // when the first page shows, is left to it the same way).
  os::removeStaleUriScheme(qnSetup::kUriScheme);
  qnSetup::AdminHelperClient::removeStaleCopies();
  // And its launch-pipe socket file (only one nobody serves, on the disk
  // worker).
  os::removeStaleLaunchPipes();

  handleFatalEnds();
  ui::AppLoop loop;
  LoopSignals signals;
  qnSetup::setUpToolkit();
  qnSetup::WizardFrame frame;
  qnSetup::runWizard(frame, std::move(listener));
  beforeWindow.end();
  int code = loop.run();
  // The end: every wait from here on within one limit.
  plat::startExitDeadline();
  // However the loop ended (a signal too), a failed step of the road is not
  // reported as a success.
  if (code == 0 && frame.dialog) code = frame.dialog->exitCode();
  // The window goes first, the X server told at once: nothing below keeps
  // it on the screen.
  if (frame.dialog) frame.dialog->dialog()->setShown(false);
  Display* dpy = tx::display();
  if (dpy) XFlush(dpy);
  frame.clear();
  if (dpy) XFlush(dpy);
  mui::MuiComms::destroyForExit();
  os::UriSchemeHandler::endAllForExit(kExitDrainMs);
  // A package save given up on the way is let remove its file before the
  // process ends.
  qnSetup::BodySaver::drainForExit(kSaveDrainMs);
  // The disk work posted on the way (the downloaded files' removals) may
  // end before the process does.
  io::DiskWorker::drainForExit(kDiskDrainMs);
  return code;
}

} // namespace

int main(int argc, char** argv) {
  try {
    qnSetup::storeVersions();
    if (argc > 1 && argv[0] && argv[1]) {
      if (strcmp(argv[1], "-helper") == 0) return qnSetup::adminHelperMain(argc, argv);
      if (strcmp(argv[1], "-uri") == 0) return qnSetup::runUriHandler(argc, argv);
    }
    return runWizardMode(argc, argv);
  } catch (plat::Exception& e) {
    // The wizard's frame has gone with the failure: its registration's
    // removal is done before the message shows.
    plat::startExitDeadline();
    os::UriSchemeHandler::endAllForExit(kExitDrainMs);
    char buf[256];
    plat::formatException(buf, e);
    plat::logStartupDone();
    qnSetup::logs::setupApp().error("%s", buf);
    // It may name paths.
    qnSetup::showFailure(plat::escapeForDisplay(buf).get());
    return 1;
  }
}
