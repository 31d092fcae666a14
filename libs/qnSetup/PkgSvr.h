#pragma once
// qnSetup::PkgSvr: the server's package. After the package tool it starts
// the server's service and offers to switch the login screen from Wayland
// to X11; its token joins the installed server to the cloud; launching
// shows the server's status dialog. Every command runs through the helper.

#include "libs/qnSetup/Pkg.h"

#include <set>

namespace qnSetup {

class PkgSvr : public Pkg, public AdminHelperClient::GetCapsFeaturesCallback {
public:
  // One per kind of helper command: tells the owner which one finished.
  class RunCmdHelper : public AdminHelperClient::RunCmdCallback {
  public:
    explicit RunCmdHelper(PkgSvr* owner) : owner(owner) {}
    void cmdResult(int exitCode, const plat::Exception& error) override;
    void cmdOutput(int length, const uint8_t* bytes) override;

  private:
    PkgSvr* owner;
  };

  PkgSvr(AdminHelperClient* helperClient, http::HttpClient* httpClient);
  // Removes a remaining token file.
  ~PkgSvr() override;

  bool launch(LaunchCallback* cb) override;
  bool postInstall() override;
  void applyToken() override;

  void cmdFinished(RunCmdHelper* helper, int code, const plat::Exception& error);
  void capsFeaturesResult(const plat::Exception& error,
                          const AdminHelperClient::FeatureSet& features) override;

  // The installed server's capability features after the last join.
  static AdminHelperClient::FeatureSet serverCapsFeatures;

  // The login screen's configuration files looked at, in order.
  static const char* const customConfPaths[2];
  // The shell line that uncomments "WaylandEnable=false" in path.
  static plat::String waylandEditLine(const char* path);

private:
  void serviceCmdOutput(int length, const uint8_t* bytes);
  void waylandCheck();

  RunCmdHelper joinHelper{this}, statusHelper{this}, serviceHelper{this}, waylandHelper{this};
  plat::String tokenFile;
};

} // namespace qnSetup
