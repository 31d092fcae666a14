#pragma once
// mui::MuiCommsLayoutChecker: collects the problems of a layout check as
// "<path>: <text>\n" lines for the automation server.

#include "zudadu/base/plat/DString.h"
#include "zudadu/uilibs/mui/MuLayoutCheckObserver.h"

namespace mui {

class MuiCommsLayoutChecker : public MuLayoutCheckObserver {
public:
  explicit MuiCommsLayoutChecker(plat::DString& out) : out_(out) {}
  void reportProblem(MuElement* element, const char* text) override;
  int problems() const { return problems_; }

private:
  plat::DString& out_;
  int problems_ = 0;
};

} // namespace mui
