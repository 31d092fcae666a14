#pragma once
// qnSetup::ErrorPage: the page that ends every failed road of the wizard
// (id "error"): a heading ("text1", "text2"), the failure's text "detail",
// "cmdOutBtn" with the collected install command output when there is any,
// a help link "support" and "retry", which returns to the first page. Where
// a package's settings could not be saved for a cause the user can change
// (a read-only or full file system, a folder the user may not write, a
// settings file the user may not read), a package file could not be
// written for such a cause, or the program copy the elevated helper runs
// from found no room, "advice" above the detail names the
// folder, file or mount (escaped and quoted, quotedName) and what to do,
// as the page's one instruction. The advice and the detail scroll in an area of their own
// when the window has no room for them whole (a long path), so that
// "retry" stays in view (ScrolledTexts). The unit also provides the
// installer directories used by the package downloads.

#include "libs/qnSetup/Page.h"
#include "zudadu/base/plat/String.h"

#include <memory>
#include <string>
#include <vector>

namespace mui {
class MuMessageBox;
}

namespace qnSetup {

struct DownloadNotSaved;
struct HelperNoRoom;
struct SettingsNotSaved;

// The download page's advice for download (the catalogue key; its
// arguments the folder and the retry button's caption): by its fault, and
// for root's or another user's folder whether the user or the
// administrator moves it aside.
const char* downloadAdviceKey(const DownloadNotSaved& download);

class ErrorPage : public Page {
public:
  explicit ErrorPage(SetupDlg* dlg);
  ~ErrorPage() override;

  // text: the failure (shown escaped, plat::escapeForDisplay: it may name
  // paths); cmdOutput: the commands' output (null or empty hides
  // "cmdOutBtn").
  void setError(const char* text, const char* cmdOutput);
  // The settings that could not be saved: the advice names the folder, or
  // the settings file itself (its path shortened as the sign-in advice's
  // are), the cause and what to do before "retry" (for a file, what works:
  // removing it where the user may, making it readable, or asking the
  // administrator); the detail gives the system's reason. Without "cmdOutBtn" and
  // "support". allInstalled: every chosen package is installed, which the
  // headings say in place of the installation's failure.
  void setSettingsNotSaved(const SettingsNotSaved& settings, bool allInstalled);
  // A package file that could not be written: the advice names the mount
  // (a full or read-only file system) or the folder (root's, another
  // user's, or one the user may not create files in) and what to do
  // before "retry" (on a full file system others may fill, to free space
  // there if it holds the user's files, else to ask the administrator);
  // the detail gives the system's reason. Without
  // "cmdOutBtn" and "support".
  void setDownloadNotSaved(const DownloadNotSaved& download);
  // The elevated helper's program copy found no room: every folder tried
  // lies on a full file system (or the user's quota there is used up). The
  // advice names where space is to be freed (the mount points of those
  // file systems, one or two) and how much is enough for "retry" to go on:
  // a copy's room (in whole MB, with some to spare) on either mount; with
  // signIn (a sign-in may follow, which puts a copy of its own below HOME
  // while the helper still runs from its copy) a second copy's room on
  // the mount of HOME's folder, or a copy's room on each of two mounts.
  // The detail gives each folder's reason on a line of its own below a
  // heading. Without "cmdOutBtn" and "support".
  void setHelperNoRoom(const HelperNoRoom& noRoom, bool signIn);

  // "cmdOutBtn" runs a modal box ("Install command output") showing the
  // output, owned by the wizard's dialog; "retry" goes back to the first
  // page.
  void notify(mui::MuElement* element, uint32_t code) override;
  mui::MuElement* defaultFocus() const override;

  // The output kept by setError (null before), and the box of the last
  // "cmdOutBtn" (null before the first).
  const char* cmdOutput() const { return cmdOutput_.get(); }
  mui::MuMessageBox* outputBox() const { return outputBox_.get(); }

  // "<user temporary directory>/installer", cleared by the wizard at start,
  // on "back" and on "retry".
  static plat::String installerDir();
  // The run's download directory: installerDir joined with 16 lower-case
  // hexadecimal digits chosen once per process; created with its parents
  // when missing, on every call.
  static plat::String downloadDir();
  // The same path, not created (for work handed to the disk worker).
  static plat::String downloadDirPath();

private:
  void showOutput();
  // Shows advice above detail as the page's one instruction. The detail
  // (the system's reason, which names paths) is escaped
  // (plat::escapeForDisplay); given as lines, each line is escaped apart
  // and the lines are joined with line breaks.
  void setAdvice(const char* advice, const char* detail);
  void setAdvice(const char* advice, const std::vector<std::string>& detailLines);
  // Fits the page to the window again after its texts changed.
  void relayout();

  struct Elements;
  std::unique_ptr<Elements> e_;
  plat::String cmdOutput_;
  std::unique_ptr<mui::MuMessageBox> outputBox_;
};

} // namespace qnSetup
