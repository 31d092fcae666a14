#pragma once
// Product initialisation: who the program is, where its configuration,
// translations and logs live, what its version texts say and how it logs.
// Every mode of the program runs it first, on the main thread (the wizard
// with a plat::NameServiceBudget, UserDb.h: a file below the program's
// folder whose trust hangs on who holds a group is skipped when the name
// service has not answered within the budget):
//
//   product::init("ravazidedoraror", nullptr, "qnSetup_setupapp_name_r",
//                 "*:file:100", true, true);
//
// Directories (process-wide, set by initAppInfo and initConfigDirs):
//   system directory            "/etc/ziz"
//   user directory              "$HOME/.ziz"
//   user drop-in directory      "$HOME/.ziz/config.d"
//   application drop-in         "$HOME/.ziz/config.d/<app>"
// Log defaults: "LogDir" "$HOME/.ziz" ("/var/log" for root), "LogFile"
// "<app>.log", "Log" "*:stderr:10"; all at priority 0, so any setting
// wins over them.

#include "zudadu/base/plat/String.h"

#include <vector>

namespace product {

// initAppInfo, initConfigDirs, initTranslations, setVersionInfo(null),
// initLogging(logSpec, null, null, false), "_ProductUri" at priority 0,
// the test-features directories; then, when readConfigFiles, the
// configuration files; when logToFile, logging to the log file.
void init(const char* programName, const char* appName, const char* displayNameKey,
          const char* logSpec, bool logToFile, bool readConfigFiles);

// The application identity (app: appName, else the executable's base name
// without ".exe"), an empty translation search list, HOME (reset to the
// effective user's home for root or when unset) and the system directory.
// Throws plat::Exception "Error: could not find program executable".
void initAppInfo(const char* programName, const char* appName, const char* displayNameKey);
// Computes the user directories and creates the user directory and its
// drop-in directory (mode 0700) when missing.
void initConfigDirs();
// Translation files are searched in the user directory, the system
// directory and the program's data directory.
void initTranslations();
// Sets the documentation version and builds the version texts, rebuilt
// whenever "Locale" changes (the updater is made once).
void setVersionInfo(const char* docsVersion);
// The log defaults above (logDir, logFile, logSpec replace them when not
// null) and the "stderr" and "file" destinations (enableFile passed to the
// latter).
void initLogging(const char* logSpec, const char* logDir, const char* logFile, bool enableFile);
// Creates the process's layered configuration store once and reads its
// layers 5, 10 and 30 into the global configuration.
void readConfigFiles();

// Sets the product version (before setVersionInfo); "0.1" when never set.
void setVersion(const char* version);

// Copies of the directories (empty before they are set).
plat::String getSystemDir();
plat::String getUserDir();
plat::String getUserDropInDir();
plat::String getAppDropInDir();
// "<user drop-in dir>/<app>.d": the application's persistent store.
plat::String getStoreDir();
// "<user drop-in dir>/<app>.d": the persistent store of the program app.
plat::String getStoreDir(const char* app);
// The test-features directories: the share directories, then the store
// directory.
std::vector<plat::String> getTestFeaturesDirs();

// The version texts (empty before setVersionInfo).
plat::String getVersion();
plat::String getDocsVersion();
// "<display name> <version> <architecture> (<build date and time>)".
plat::String getVersionLine();
// The about box's rich text.
plat::String getInfoMarkup();
// "OS: <distribution>, <kernel>, <machine>".
plat::String getSystemLine();
// Every line of the about information as plain text, wrapped at 79
// columns; also the banner at the top of each log file.
plat::String getInfoText();
// The architecture the executable was built for ("ARMv8-A" on 64-bit Arm).
const char* getBuildArchitecture();

// Tests only: a directory put in front of "/etc/ziz", "/var/log" and root's
// home directory, so that start-up run as root in a test touches none of
// the real ones. Null or empty: none.
void setRootPrefixForTest(const char* prefix);

} // namespace product
