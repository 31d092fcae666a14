/*
 * Brings up the process-wide surroundings of a program: its identity, directories, translations,
 * version texts, log defaults and configuration files. Results are kept in one State behind a
 * mutex; start-up writes it, and the query functions hand out values read under the lock. The
 * order in init matters: initAppInfo settles HOME and the system directory, initConfigDirs derives
 * the user directories from HOME, and translations, logging and the configuration store build on
 * both. The version texts are made by one updater, which builds them again when "Locale" changes.
 */
#include "zudadu/libs/product/Product.h"

#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/OpenUrl.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/os/System.h"
#include "zudadu/base/os/UnixUtil.h"
#include "zudadu/base/plat/ConfigParameter.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/LogDestFile.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/TestFeatures.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/zududi/ConfigStore.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace product {

namespace {

const char kCompany[] = "Zezuvuz";
const char kPathComp[] = "ziz";
const char kProductUri[] = "https://www.zezuvuz.com";
const char kAckPagePattern[] = "https://help.zezuvuz.com/docs/ziz/%s/acknowledgements";
const char kDefaultVersion[] = "0.1";
// The moment this source file was compiled, which is not refreshed when other files alone are
// rebuilt.
const char kBuildDateTime[] = __DATE__ " " __TIME__;

// The initialiser is there for its call: the message catalogue is registered during static
// initialisation, before init asks for a translation.
[[maybe_unused]] const bool catalogueRegistered = loc::registerMessages("product");

// The maker's web address; set by init at the default priority. Hidden
// from the usage text by its leading '_'.
plat::StringParameter productUriParam("_ProductUri", "Address of the maker's web site", "");

// Process-wide state; written on the main thread during start-up (and by
// the locale listener), read under the mutex.
struct State {
  // Guards the fields below. Code that changes several of them together takes it once and writes
  // them directly instead of going through put().
  plat::Mutex mutex;
  // Put in front of absolute paths by prefixed(); empty means that paths stay as they are.
  plat::String rootPrefix;
  plat::String systemDir;
  plat::String userDir;
  plat::String userDropInDir;
  plat::String appDropInDir;
  plat::String version;
  plat::String docsVersion;
  plat::String versionLine;
  plat::String infoMarkup;
  plat::String systemLine;
  plat::String infoText;
};

// The object is never deleted, so it can still be used by code that runs while static objects are
// being destroyed.
State& state() {
  static State* s = new State();
  return *s;
}

// Storage of the state's strings is made before main runs.
[[maybe_unused]] const bool stateCreated = (state(), true);

// Takes a pointer to member, so that one function serves every string field. The returned value is
// made before the lock's destructor runs.
plat::String get(const plat::String State::*field) {
  plat::Lock lock(state().mutex);
  return state().*field;
}

void put(plat::String State::*field, const char* value) {
  plat::Lock lock(state().mutex);
  (state().*field).assign(value);
}

// Plain joining, so path has to start with its own slash: prefix "/tmp/t" and "/var/log" give
// "/tmp/t/var/log".
plat::String prefixed(const char* path) {
  plat::String prefix = get(&State::rootPrefix);
  if (!prefix.c_str()[0]) return plat::String(path);
  plat::DString s("%s%s", prefix.c_str(), path);
  return plat::String(s.c_str());
}

// Turns an empty search result into an exception, so callers can use the path without testing it.
// readConfigFiles asks os::findExecutable directly and so does not throw this error.
plat::String ownExecutable() {
  plat::String exe = os::findExecutable(nullptr, false, false);
  if (!exe.c_str()[0]) throw plat::Exception("Error: could not find program executable");
  return exe;
}

plat::LogSrc& productLog() {
  static plat::LogSrc* src = new plat::LogSrc("Product");
  return *src;
}

[[maybe_unused]] const bool productLogCreated = (productLog(), true);

// What stands at path, for the log: "a link to <target>, which leads
// nowhere", "a link to <target>", "not a folder", "a folder of uid <n>",
// "a folder" or "nothing", the target escaped (plat::escapeForDisplay).
std::string whatStandsAt(const char* path) {
  // lstat looks at the entry itself, so that a link is reported as a link even when its target is
  // missing. Any failure of lstat reads as "nothing".
  struct stat st;
  if (lstat(path, &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    // readlink writes no terminating zero, so one byte is held back for it. On failure the target
    // becomes an empty string.
    ssize_t n = readlink(path, target, sizeof target - 1);
    target[n > 0 ? n : 0] = 0;
    std::string out = std::string("a link to \"") + plat::escapeForDisplay(target).get() + "\"";
    // stat follows the link and refills st, so the checks from here on judge the target: a failure
    // means it can't be reached, and the uid is that of the folder behind the link.
    if (stat(path, &st) != 0) return out + ", which leads nowhere";
    if (!S_ISDIR(st.st_mode)) return out + ", not a folder";
    return st.st_uid == geteuid() ? out : out + " of uid " + std::to_string(st.st_uid);
  }
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != geteuid()) return "a folder of uid " + std::to_string(st.st_uid);
  return "a folder";
}

plat::String homeDir() {
  const char* home = getenv("HOME");
  return plat::String(home ? home : "");
}

// "$HOME/.ziz".
plat::String computeUserDir() {
  // HOME is read anew at each call, so the result is right only after initAppInfo has corrected
  // HOME.
  plat::DString s("%s/.%s", homeDir().c_str(), kPathComp);
  return plat::String(s.c_str());
}

// Repeats until no pair is left, because one pass over a longer run can leave new pairs: four
// blanks become two, then one. An empty part in "%s %s %s" is what puts blanks side by side.
void reduceDoubleBlanks(plat::DString& s) {
  while (strstr(s.c_str(), "  ")) s.replaceAll("  ", " ");
}

// ------------------------------------------------------------ version texts

class VersionInfoUpdater : public plat::ParameterChangedCallback {
public:
  // A null docsVersion means that it is to be derived from the product version; an empty string
  // counts as given and is kept.
  explicit VersionInfoUpdater(const char* docsVersion)
    : docsVersion_(docsVersion ? docsVersion : ""), hasDocsVersion_(docsVersion != nullptr) {}

  void parameterChanged(plat::ConfigParameter*, int) override { update(); }

  // Builds the texts in local buffers without holding the mutex, since translating and asking the
  // system take place on the way, and stores them together at the end. The version is read again
  // each time, so a later setVersion shows up at the next rebuild.
  void update() {
    plat::String version = get(&State::version);

    plat::DString versionLine("%s %s %s (%s)", os::AppInfo::getDisplayName(true).c_str(),
                              version.c_str(), getBuildArchitecture(), kBuildDateTime);
    reduceDoubleBlanks(versionLine);

    plat::String docs;
    if (hasDocsVersion_) {
      docs = docsVersion_;
    } else {
      // The documentation version is the part before the first dot: "2.2.1 (r51360)" gives "2",
      // and the default "0.1" gives "0". Without a dot, -1 is passed in place of a length.
      const char* dot = strchr(version.c_str(), '.');
      docs.assign(version.c_str(), dot ? (int)(dot - version.c_str()) : -1);
    }
    plat::DString ackPage(kAckPagePattern, docs.c_str());

    plat::DString markup;
    for (const char* key : {"product_copyright", "product_trademarks", "product_patents"}) {
      plat::Markup::appendDivOpen(markup, plat::Markup::AlignLeft, nullptr);
      plat::Markup::appendEscaped(markup, loc::translate(key));
      markup.append("</div>");
    }
    plat::DString escapedAck;
    // The translated text carries markup of its own and goes in unescaped, so the address is
    // escaped before it is put into it. escapedAck must live until format() returns, as arg is
    // made from its buffer.
    plat::Markup::appendEscaped(escapedAck, ackPage.c_str());
    loc::FormatArg arg(escapedAck.c_str());
    plat::DString links;
    loc::format(links, LOC_TRANSLATE_RAW("product_info_marked_up_fmt"), &arg);
    plat::Markup::appendColoured(markup, links.c_str(), nullptr, 120);

    plat::DString systemLine("OS: ");
    plat::DString distro;
    // format() appends here, so the line grows from "OS: ". The distribution and its comma are
    // left out together when it is unknown or empty.
    if (os::getDistribution(distro) && !distro.empty()) systemLine.format("%s, ", distro.c_str());
    char machine[32];
    os::getMachine(machine);
    systemLine.format("%s, %s", os::getOsVersion().c_str(), machine);

    plat::DString info("%s\n%s\n%s\n%s\n%s\n%s\n%s\n%s", versionLine.c_str(),
                       LOC_TRANSLATE("product_copyright"), LOC_TRANSLATE("product_trademarks"),
                       LOC_TRANSLATE("product_patents"), LOC_TRANSLATE("product_further_info"),
                       LOC_TRANSLATE("product_ack_intro"), ackPage.c_str(), systemLine.c_str());
    info.replaceAll("\xc2\xae", "(R)");
    info.replaceAll("\xc2\xa9", "(C)");
    info.replaceAll("\xe2\x84\xa2", "(TM)");
    info.wrap(79, 0);

    {
      // One lock covers all five assignments, so a getter sees a field from before or after the
      // rebuild. Two getters called in turn may still fall on either side of it.
      plat::Lock lock(state().mutex);
      state().docsVersion.assign(docs.c_str());
      state().versionLine.assign(versionLine.c_str());
      state().infoMarkup.assign(markup.c_str());
      state().systemLine.assign(systemLine.c_str());
      state().infoText.assign(info.c_str());
    }
    // Called after the lock is released, so the log code's work is not nested inside this mutex.
    plat::LogDestFile::setBanner(info.c_str());
  }

private:
  plat::String docsVersion_;
  // Kept beside the string because an empty docsVersion_ alone could not tell "not given" from
  // "given as empty".
  bool hasDocsVersion_;
};

std::unique_ptr<VersionInfoUpdater>& updater() {
  static std::unique_ptr<VersionInfoUpdater> u;
  return u;
}

// Takes the updater off "Locale" before deleting it; otherwise the parameter would keep a pointer
// to a dead callback during the rest of the exit.
struct UpdaterCleanup {
  ~UpdaterCleanup() {
    std::unique_ptr<VersionInfoUpdater>& u = updater();
    if (!u) return;
    if (plat::ConfigParameter* locale = plat::Configuration::global()->find("Locale"))
      locale->removeCallback(u.get());
    u.reset();
  }
};

std::unique_ptr<zududi::ConfigStoreFile>& configStore() {
  static std::unique_ptr<zududi::ConfigStoreFile> s;
  return s;
}

std::vector<plat::String> testFeaturesDirs() { return getTestFeaturesDirs(); }
// The folders whose files pass the gate: the data directories'.
std::vector<plat::String> checkedTops() {
  std::vector<plat::String> tops;
  // An empty system directory is passed on as null, so that it is not taken for a path.
  plat::String systemDir = get(&State::systemDir);
  os::getShareDirTops(tops, systemDir.c_str()[0] ? systemDir.c_str() : nullptr);
  return tops;
}

} // namespace

// ------------------------------------------------------------ start-up

void init(const char* programName, const char* appName, const char* displayNameKey,
          const char* logSpec, bool logToFile, bool readConfig) {
  // Sets the identity, HOME and the system directory, which the steps after it read.
  initAppInfo(programName, appName, displayNameKey);
  initConfigDirs();
  initTranslations();
  setVersionInfo(nullptr);
  initLogging(logSpec, nullptr, nullptr, false);
  plat::Configuration::global()->set("_ProductUri", kProductUri, plat::PriorityDefault);
  // Functions are passed and not lists, so the directories are worked out when they are asked for.
  plat::setTestFeaturesDirs(&testFeaturesDirs, &checkedTops);
  os::installUrlOpener();
  // The log defaults are already in place at the lowest priority, so values from the files win
  // over them.
  if (readConfig) readConfigFiles();
  // Comes last, after the files have had their chance to change "LogDir" and "LogFile".
  if (logToFile) plat::setLogToFile(true);
}

void initAppInfo(const char* programName, const char* appName, const char* displayNameKey) {
  os::AppInfo::set(appName ? appName : programName, kCompany, kPathComp, displayNameKey, nullptr);
  loc::Localize::instance().init({});
  plat::String exe = ownExecutable();
  // The application name was set to programName at first; without an appName it is replaced by the
  // executable's base name, so renaming the executable changes the names of the log and the
  // drop-in folder.
  if (!appName) {
    plat::String base = plat::pathBaseName(exe.c_str(), ".exe");
    os::AppInfo::setApp(base.c_str());
  }
  const char* home = getenv("HOME");
  // For root, HOME is replaced even when it is set, since it may still name the home of the user
  // who started the program. An ordinary user's HOME is kept.
  if (!home || geteuid() == 0) {
    os::UserInfo user = os::lookupUser(false, nullptr, geteuid());
    plat::String dir = prefixed(user.home.c_str());
    setenv("HOME", dir.c_str(), 1);
  }
  put(&State::systemDir, prefixed("/etc/ziz").c_str());
}

void initConfigDirs() {
  // All three paths are stored before anything is created, so the getters answer even when a
  // folder can't be made.
  plat::String userDir = computeUserDir();
  plat::DString dropIn("%s/config.d", userDir.c_str());
  plat::DString appDropIn("%s/%s", dropIn.c_str(), os::AppInfo::getApp());
  put(&State::userDir, userDir.c_str());
  put(&State::userDropInDir, dropIn.c_str());
  put(&State::appDropInDir, appDropIn.c_str());
  // Whatever stands at either (a link to a drive that is not mounted, a
  // file, a folder of another user's) does not end the start: it is
  // logged, and the save of a setting names it when it comes (it opens its
  // folders by the checked walk, zududi::ConfigFile). Only a HOME that is
  // not there ends it.
  const char* at = userDir.c_str();
  try {
    // If this throws, config.d is not tried, and at still points to the folder that failed.
    plat::mkDir(at, true);
    at = dropIn.c_str();
    plat::mkDir(at, true);
  } catch (plat::SystemException& e) {
    // Comparing the pointers is enough, as at was taken from the same buffer: they are equal only
    // when the first mkDir failed. ENOENT there means that the parent, HOME, is missing; the same
    // code for config.d is merely logged.
    if (at == userDir.c_str() && e.getErrorCode() == ENOENT) throw;
    productLog().error("Going on without the settings folder %s (%s): %s",
                       plat::escapeForDisplay(at).get(), whatStandsAt(at).c_str(),
                       plat::escapeForDisplay(e.message).get());
  }
}

void initTranslations() {
  // Needs the user and system directories from the two steps before it; the program's own folder
  // is found beside the executable.
  plat::String exeDir = plat::pathDirName(ownExecutable().c_str());
  std::vector<plat::String> dirs;
  dirs.push_back(get(&State::userDir));
  dirs.push_back(get(&State::systemDir));
  dirs.push_back(plat::pathJoin(exeDir.c_str(), os::AppInfo::getPathComp()));
  loc::Localize::instance().setSearchDirs(dirs, checkedTops());
}

void setVersion(const char* version) { put(&State::version, version); }

void setVersionInfo(const char* docsVersion) {
  {
    plat::Lock lock(state().mutex);
    // Fills the gaps only. The documentation version set here lasts until update() stores the
    // final one.
    if (!state().version.c_str()[0]) state().version.assign(kDefaultVersion);
    if (!state().docsVersion.c_str()[0]) state().docsVersion.assign(state().version.c_str());
  }
  std::unique_ptr<VersionInfoUpdater>& u = updater();
  // The first call decides: a later one returns here and its docsVersion has no effect.
  if (u) return;
  // Made after the static pointer inside updater(), and so destroyed before it: the cleanup still
  // finds a live pointer at exit.
  static UpdaterCleanup cleanup;
  u = std::make_unique<VersionInfoUpdater>(docsVersion);
  if (plat::ConfigParameter* locale = plat::Configuration::global()->find("Locale"))
    locale->addCallback(u.get());
  // The first build has to be started by hand, as the callback runs only on later changes.
  u->update();
}

void initLogging(const char* logSpec, const char* logDir, const char* logFile, bool enableFile) {
  plat::Configuration* config = plat::Configuration::global();
  plat::String dir;
  // A given directory wins; otherwise root logs below "/var/log" and other users in their own
  // folder.
  if (logDir)
    dir.assign(logDir);
  else if (geteuid() == 0)
    dir = prefixed("/var/log");
  else
    dir = computeUserDir();
  plat::DString file;
  if (logFile)
    file.append(logFile);
  else
    file.format("%s.log", os::AppInfo::getApp());
  const char* app = os::AppInfo::getApp();

  plat::setDefaultLogDir(dir.c_str());
  // Default priority leaves an explicit setting in force, so this function may run again after the
  // configuration was read.
  config->set("LogDir", dir.c_str(), plat::PriorityDefault);
  config->set("LogFile", file.c_str(), plat::PriorityDefault);
  plat::initStderrLogDest(app);
  plat::initFileLogDest(app, enableFile);
  // Set after both destinations are made, because a specification such as "*:stderr:10" refers to
  // them by name.
  config->set("Log", logSpec ? logSpec : "*:stderr:10", plat::PriorityDefault);
}

void readConfigFiles() {
  std::unique_ptr<zududi::ConfigStoreFile>& store = configStore();
  // The layout is fixed at the first call; later calls reuse the store and just load it again.
  if (!store) {
    zududi::ConfigStoreFile::Layout layout;
    layout.exeDir = plat::pathDirName(os::findExecutable(nullptr, false, false).c_str());
    layout.pathComp.assign(os::AppInfo::getPathComp());
    layout.app.assign(os::AppInfo::getApp());
    layout.systemDir = get(&State::systemDir);
    layout.userDir = get(&State::userDir);
    // Lets the store work without initConfigDirs, by deriving the user directory from HOME.
    if (!layout.userDir.c_str()[0]) layout.userDir = computeUserDir();
    store = std::make_unique<zududi::ConfigStoreFile>(layout);
  }
  store->load(true, nullptr);
}

// ------------------------------------------------------------ queries

plat::String getSystemDir() { return get(&State::systemDir); }
plat::String getUserDir() { return get(&State::userDir); }
plat::String getUserDropInDir() { return get(&State::userDropInDir); }
plat::String getAppDropInDir() { return get(&State::appDropInDir); }

plat::String getStoreDir() { return getStoreDir(os::AppInfo::getApp(true)); }

// Until initConfigDirs has run the drop-in part is empty and the result begins at "/", which is
// why getTestFeaturesDirs tests that part first. A null app counts as an empty name.
plat::String getStoreDir(const char* app) {
  plat::String dropIn = get(&State::userDropInDir);
  plat::DString s("%s/%s.d", dropIn.c_str(), app ? app : "");
  return plat::String(s.c_str());
}

std::vector<plat::String> getTestFeaturesDirs() {
  std::vector<plat::String> dirs;
  plat::String systemDir = get(&State::systemDir);
  os::getShareDirs(dirs, systemDir.c_str()[0] ? systemDir.c_str() : nullptr);
  if (get(&State::userDropInDir).c_str()[0]) dirs.push_back(getStoreDir());
  return dirs;
}

plat::String getVersion() { return get(&State::version); }
plat::String getDocsVersion() { return get(&State::docsVersion); }
plat::String getVersionLine() { return get(&State::versionLine); }
plat::String getInfoMarkup() { return get(&State::infoMarkup); }
plat::String getSystemLine() { return get(&State::systemLine); }
plat::String getInfoText() { return get(&State::infoText); }

// Chosen when compiling, not by asking the machine. The two versioned 32-bit Arm cases must stand
// before the plain one, which would otherwise catch them. RISC-V other than 64-bit and big-endian
// PowerPC end at the last case.
const char* getBuildArchitecture() {
#if defined(__aarch64__)
  return "ARMv8-A";
#elif defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH == 7
  return "ARMv7-A";
#elif defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH == 6
  return "ARMv6";
#elif defined(__arm__)
  return "ARM";
#elif defined(__x86_64__)
  return "x86-64";
#elif defined(__i386__)
  return "x86";
#elif defined(__riscv) && __riscv_xlen == 64
  return "RV64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  return "ppc64le";
#else
  return "unknown architecture";
#endif
}

// Has to be called before initAppInfo and initLogging, which apply the prefix while they compute
// their paths.
void setRootPrefixForTest(const char* prefix) { put(&State::rootPrefix, prefix ? prefix : ""); }

} // namespace product
