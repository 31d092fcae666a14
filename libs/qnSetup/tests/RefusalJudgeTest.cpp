// One judge of a refused path, four pages: each layout of a settings
// folder (or file) the user cannot use goes through every caller that
// tells the user what to change (the settings page's settingsNotSavedFor,
// the download page's downloadNotSavedFor, the sign-in's check of a place
// and its trusted walk, the program copy's folder), and each names the
// same fault, the same entry and the same remedy, by the same hands. Each
// row in a private mount namespace with a /tmp of its own: HOME is
// /tmp/h/home (uid 65534), the callers run as that user.

#include "libs/qnSetup/Pkg.h"
#include "libs/qnSetup/PkgVwr.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/os/UriScheme.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/RefusalJudge.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/zududi/ConfigFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Kind = qnSetup::SettingsNotSaved::Kind;
using plat::Remedy;
using plat::TrustFault;

const std::string kHome = "/tmp/h/home";
const std::string kZiz = kHome + "/.ziz";
const std::string kFolder = kZiz + "/config.d";
const std::string kFile = kFolder + "/quzviewer";

// An answer as the pages give it: "<fault> <remedy>[ by admin] @<entry>",
// the fault "-" where the caller's answer does not carry it (the settings
// page's link and mount kinds), the entry by its real path where it is
// not a link or mount named.
std::string answer(const std::string& fault, Remedy remedy, bool byAdmin, const std::string& entry) {
  std::string named = entry;
  if (remedy != Remedy::replaceLink && remedy != Remedy::removeLink &&
      remedy != Remedy::mountOrReplace && remedy != Remedy::unmount) {
    plat::String real = plat::pathReal(entry.c_str());
    if (real.get()) named = real.get();
  }
  return fault + " " + plat::remedyName(remedy) + (byAdmin ? " by admin" : "") + " @" + named;
}

std::string ofRefusal(const plat::TrustRefusal& r) {
  std::string entry = r.path.c_str();
  if ((r.remedy == Remedy::replaceLink || r.remedy == Remedy::removeLink) && r.fault != TrustFault::link)
    entry = r.related.c_str();
  if (r.remedy == Remedy::unmount) entry = r.mount.c_str();
  return answer(plat::trustFaultName(r.fault), r.remedy, r.byAdmin, entry);
}

// The settings page's answer, its kinds taken back to fault and remedy.
std::string ofSettings(const std::optional<qnSetup::SettingsNotSaved>& s) {
  if (!s) return "not named";
  const bool admin = !s->removable;
  switch (s->kind) {
    case Kind::readOnly: return answer("readOnly", Remedy::remountWritable, false, s->folder);
    case Kind::full: return answer("full", Remedy::freeSpace, false, s->folder);
    case Kind::notWritable:
    case Kind::notSearchable: return answer("notWritable", Remedy::makeWritable, false, s->folder);
    case Kind::link: return answer("-", Remedy::removeLink, admin, s->folder);
    case Kind::folder: return answer("occupied", Remedy::moveAside, admin, s->folder);
    case Kind::userLink: return answer("-", Remedy::replaceLink, false, s->folder);
    case Kind::adminLink: return answer("-", Remedy::replaceLink, true, s->folder);
    case Kind::mounted: return answer("-", Remedy::unmount, true, s->folder);
    case Kind::linkMissing: return answer("linkMissing", Remedy::mountOrReplace, false, s->folder);
    case Kind::rootOwned:
    case Kind::otherOwner: {
      const char* fault = s->kind == Kind::rootOwned ? "rootOwned" : "otherOwner";
      if (s->file) return answer(fault, Remedy::moveAside, admin, s->folder);
      if (s->movable) return answer(fault, Remedy::moveAside, false, s->folder);
      // Another user's folder, or root's foreign one: moved aside by the
      // administrator; root's other folders made one's own.
      if (s->foreign || s->kind == Kind::otherOwner)
        return answer(fault, Remedy::moveAside, true, s->folder);
      return answer(fault, Remedy::makeOwn, false, s->folder);
    }
  }
  return "?";
}

std::string ofDownload(const std::optional<qnSetup::DownloadNotSaved>& d) {
  if (!d) return "not named";
  return answer(plat::trustFaultName(d->fault), d->remedy, d->byAdmin, d->folder);
}

// The errno of making an entry in dir (0: made, and removed again).
int makeCode(const std::string& dir) {
  const std::string probe = dir + "/.zzprobe";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // A full file system may take the name but not the bytes.
  int code = write(fd, "EulaAccepted=1\n", 15) == 15 && fsync(fd) == 0 ? 0 : errno;
  close(fd);
  unlink(probe.c_str());
  return code;
}

// Every caller's answer for the folder, one line each.
std::vector<std::string> folderAnswers() {
  std::vector<std::string> out;
  const int code = makeCode(kFolder);
  // The settings page: the new file's write in its folder refused.
  out.push_back("settings: " + (code ? ofSettings(qnSetup::settingsNotSavedFor(
                                         kFile, zududi::ConfigFileError(kFile.c_str(), false, code)))
                                     : "saved"));
  // The download page: a run's folder made there.
  const std::string run = kFolder + "/run";
  int made = mkdir(run.c_str(), 0700) == 0 ? 0 : errno;
  if (!made) made = makeCode(run);
  rmdir(run.c_str());
  out.push_back("download: " +
                (made ? ofDownload(qnSetup::downloadNotSavedFor(run, made, "reason")) : "saved"));
  // The sign-in's check of a place (registration).
  plat::TrustRefusal checked;
  out.push_back("sign-in check: " + (os::detail::mayNotWrite(kFolder.c_str(), true, checked)
                                       ? ofRefusal(checked)
                                       : "writes"));
  // The sign-in's walk to a folder it writes in.
  plat::String why;
  plat::TrustRefusal walked;
  int fd = plat::openTrustedFolder(kFolder.c_str(), true, why, &walked);
  if (fd >= 0) close(fd);
  out.push_back("sign-in walk: " + (fd >= 0 ? "passed" : ofRefusal(walked)));
  // The program copy's folder.
  try {
    plat::String copy = os::copyOwnProgram({plat::String(kFolder.c_str())}, "zzcopy");
    unlink(copy.c_str());
    out.push_back("copy: copied");
  } catch (os::ProgramRefused& e) {
    out.push_back("copy: " + ofRefusal(e.places.front().refusal));
  } catch (plat::Exception& e) {
    out.push_back(std::string("copy: failed ") + e.message);
  }
  return out;
}

// The callers that judge a file: the settings page reading it, and the
// sign-in's check of a file a desktop tool writes.
std::vector<std::string> fileAnswers() {
  std::vector<std::string> out;
  int fd = open(kFile.c_str(), O_RDONLY | O_CLOEXEC);
  const int code = fd < 0 ? errno : 0;
  if (fd >= 0) close(fd);
  out.push_back("settings: " + (code ? ofSettings(qnSetup::settingsNotSavedFor(
                                         kFile, zududi::ConfigFileError(kFile.c_str(), true, code)))
                                     : "read"));
  plat::TrustRefusal checked;
  out.push_back("sign-in check: " + (os::detail::mayNotWrite(kFile.c_str(), false, checked)
                                       ? ofRefusal(checked)
                                       : "writes"));
  return out;
}

struct Row {
  const char* what;
  std::string setup;     // by root; HOME, ~/.ziz and config.d the user's (0700) before
  std::string expected;  // every caller's answer
  bool file = false;     // the settings file judged, not its folder
  // Callers that do not refuse this layout (the walk and the check pass a
  // full file system) or name it their own way: their answers.
  std::vector<std::string> others = {};
};

std::string run(const Row& row) {
  return filetest::inPrivateTmp([&]() -> std::string {
    const std::string prepare = "mkdir -p " + kFolder + " /tmp/h/sys /tmp/h/other && chown -R 65534:65534 " +
                                kHome + " && chmod 0700 " + kHome + " " + kZiz + " " + kFolder +
                                " && chmod 0755 /tmp/h /tmp/h/sys && chown 4321:4321 /tmp/h/other && "
                                "chmod 0755 /tmp/h/other && ";
    std::string cmd = prepare + row.setup;
    if (system(cmd.c_str()) != 0) return "setup failed: " + row.setup;
    return filetest::textAsUser(65534, 65534, [&]() -> std::string {
      setenv("HOME", kHome.c_str(), 1);
      std::string out;
      for (const std::string& line : row.file ? fileAnswers() : folderAnswers()) out += line + "\n";
      return out;
    });
  });
}

TEST(RefusalJudge, EveryCallerNamesTheSameFaultEntryAndRemedy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for private mounts and other owners";
  const std::string z = kZiz, f = kFolder;
  const Row rows[] = {
    {"root's folder in HOME", "chown 0:0 " + f + " && chmod 0755 " + f,
     "rootOwned makeOwn @" + f},
    {"another user's folder in HOME", "chown 4321:4321 " + f + " && chmod 0755 " + f,
     "otherOwner moveAside @" + f},
    {"the user's link to root's folder outside HOME",
     "rmdir " + f + " && ln -s /tmp/h/sys " + f + " && chown -h 65534:65534 " + f,
     "rootOwned replaceLink @" + f},
    {"root's link in root's ~/.ziz to a system folder",
     "rmdir " + f + " && ln -s /tmp/h/sys " + f + " && chown 0:0 " + z + " && chmod 0755 " + z,
     "rootOwned replaceLink by admin @" + f},
    {"another user's link at the folder's place",
     "rmdir " + f + " && ln -s /tmp/h/other " + f + " && chown -h 4321:4321 " + f,
     "link replaceLink @" + f},
    {"another user's link higher up",
     "mkdir /tmp/h/other/ziz /tmp/h/other/ziz/config.d && chown -R 4321:4321 /tmp/h/other && rm -r " +
       z + " && ln -s /tmp/h/other/ziz " + z + " && chown -h 4321:4321 " + z,
     "link replaceLink @" + z},
    {"root's link higher up, in HOME",
     "mkdir -p /tmp/h/sys/ziz/config.d && rm -r " + z + " && ln -s /tmp/h/sys/ziz " + z,
     "rootOwned replaceLink @" + z},
    {"the user's link higher up to root's folder",
     "mkdir -p /tmp/h/sys/ziz/config.d && rm -r " + z + " && ln -s /tmp/h/sys/ziz " + z +
       " && chown -h 65534:65534 " + z,
     "rootOwned replaceLink @" + z},
    {"root's folder mounted on the folder", "mount --bind /tmp/h/sys " + f,
     "rootOwned unmount by admin @" + f},
    {"another user's folder mounted above it",
     "mkdir /tmp/h/other/config.d && chown 4321:4321 /tmp/h/other/config.d && mount --bind /tmp/h/other " + z,
     "otherOwner unmount by admin @" + z},
    {"HOME a mount of root's folder",
     "mkdir -p /tmp/h/rh/.ziz/config.d && chmod -R 0755 /tmp/h/rh && mount --bind /tmp/h/rh " + kHome,
     "rootOwned unmount by admin @" + kHome},
    {"the folder mounted read-only", "mount -t tmpfs -o ro,mode=0700,uid=65534,gid=65534 zzro " + f,
     "readOnly remountWritable @" + f},
    {"the user's own folder 0500", "chmod 0500 " + f, "notWritable makeWritable @" + f},
    {"a full file system at the folder",
     "mount -t tmpfs -o size=64k,nr_inodes=64,mode=0700,uid=65534,gid=65534 zzfull " + f +
       " && { dd if=/dev/zero of=" + f + "/filler bs=4k >/dev/null 2>&1; true; } && chown 65534:65534 " + f +
       "/filler",
     "full freeSpace @" + f, false, {"sign-in check: writes", "sign-in walk: passed"}},
    // The settings file itself.
    {"a hard link to root's file", "echo secret > /tmp/h/sys/secret && chmod 0600 /tmp/h/sys/secret && ln " +
       std::string("/tmp/h/sys/secret ") + kFile,
     "rootOwned moveAside @" + kFile, true},
    // Root's sticky folder outside HOME the user's link leads to: that
    // link first, whatever lies in the folder.
    {"another user's file in root's sticky folder behind the user's link",
     "mkdir /tmp/h/team && chmod 1777 /tmp/h/team && echo x > /tmp/h/team/quzviewer && "
     "chown 4321:4321 /tmp/h/team/quzviewer && chmod 0600 /tmp/h/team/quzviewer && rmdir " + f +
       " && ln -s /tmp/h/team " + f + " && chown -h 65534:65534 " + f,
     "rootOwned replaceLink @" + f, true},
    {"another user's file in a sticky folder of root's in HOME",
     "chown 0:0 " + f + " && chmod 1777 " + f + " && echo x > " + kFile + " && chown 4321:4321 " + kFile +
       " && chmod 0600 " + kFile,
     "otherOwner moveAside by admin @" + kFile, true},
    {"the user's link at the file's place to root's file",
     "echo secret > /tmp/h/sys/secret && chmod 0600 /tmp/h/sys/secret && ln -s /tmp/h/sys/secret " + kFile +
       " && chown -h 65534:65534 " + kFile,
     "rootOwned removeLink @" + kFile, true},
    {"root's file mounted on the file",
     "echo secret > /tmp/h/sys/secret && chmod 0600 /tmp/h/sys/secret && touch " + kFile +
       " && chown 65534:65534 " + kFile + " && mount --bind /tmp/h/sys/secret " + kFile,
     "rootOwned unmount by admin @" + kFile, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string got = run(row);
    std::string expected;
    const char* callers[] = {"settings", "download", "sign-in check", "sign-in walk", "copy"};
    const char* fileCallers[] = {"settings", "sign-in check"};
    for (int i = 0; i < (row.file ? 2 : 5); i++) {
      const std::string caller = row.file ? fileCallers[i] : callers[i];
      std::string line;
      for (const std::string& other : row.others)
        if (other.rfind(caller + ": ", 0) == 0) line = other;
      if (line.empty()) {
        line = caller + ": " + row.expected;
        // The settings page's link and mount kinds do not carry the fault.
        if (caller == "settings" &&
            (row.expected.find(" replaceLink") != std::string::npos ||
             row.expected.find(" removeLink") != std::string::npos ||
             row.expected.find(" unmount") != std::string::npos))
          line = caller + ": -" + row.expected.substr(row.expected.find(' '));
      }
      expected += line + "\n";
    }
    EXPECT_EQ(expected, got);
  }
}

} // namespace
