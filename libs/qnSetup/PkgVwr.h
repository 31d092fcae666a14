#pragma once
// qnSetup::PkgVwr: the viewer's package. After installation it records in
// the user's viewer settings that the licence was accepted; the redeemed
// sign-in token is kept and handed to the viewer, which the wizard starts
// itself, detached, as the desktop user.

#include "libs/qnSetup/Pkg.h"

#include <optional>
#include <string>

namespace zududi {
class ConfigFileError;
}

namespace qnSetup {

// What kept the viewer's settings file at path from being saved, the
// failure being error (reading the file there, or writing the new one in
// its folder): plat::judgeRefusal's answer as the settings page names it;
// null for a fault the page does not name. Reads the disk: disk worker.
std::optional<SettingsNotSaved> settingsNotSavedFor(const std::string& path,
                                                    const zududi::ConfigFileError& error);

class PkgVwr : public Pkg {
public:
  PkgVwr(AdminHelperClient* helperClient, http::HttpClient* httpClient);

  // Sets "EulaAccepted" to "1" in "$HOME/.ziz/config.d/quzviewer" (other
  // keys kept, a missing file created); nothing more to wait for. Where
  // the mount holding it is read-only or full (or the quota there used
  // up), the failure is settingsNotSaved: the mount point of that mount
  // (found by the mount's id: a bind mount over HOME, or over a folder in
  // it, is named itself), and the system's reason, which is also the
  // failure's text; where a folder on the way refuses the write, that
  // folder, told root's, another user's, with something mounted at it, or
  // not writable or not searchable for the user; where the entry at the
  // file's place refuses the read, that entry, judged itself: a link (with
  // what it holds), a folder, a file not the user's or not readable, or
  // something mounted there; where a link on the way leads to nothing,
  // that link. Root's or another user's folder reached through a link out
  // of HOME names that link. The failure's kinds, and what each may
  // offer: SettingsNotSaved, as plat::judgeRefusal decides.
  bool postInstall() override;
  // Nothing to do: reports success at once.
  void applyToken() override;
  // Starts "/usr/bin/quzviewer" detached, with "-signInToken" and a new
  // "vwrToken" file when a token is held: the file is written on the disk
  // worker, and the viewer started once it is (a failed write is reported
  // with its text). Without a token it starts at once.
  bool launch(LaunchCallback* cb) override;

private:
  void start(const plat::String& exe, const plat::String& tokenFile);
};

} // namespace qnSetup
