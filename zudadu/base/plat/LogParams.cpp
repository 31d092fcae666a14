// The logging parameters "Log", "CompactLog", "LogDir" and "LogFile", and
// the listener that applies the routing whenever "Log" changes.

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogRouting.h"

#include <atomic>

namespace plat {

namespace {

class LogParameterChangedCallback : public ParameterChangedCallback {
public:
  void parameterChanged(ConfigParameter*, int) override { applyLogRouting(); }
};

std::atomic<bool> compactLog{false};

class CompactLogChangedCallback : public ParameterChangedCallback {
public:
  void parameterChanged(ConfigParameter* p, int) override {
    compactLog.store(p->getValueInt() != 0);
  }
};

// Built on first use and never destroyed: lines may be written (and the
// routing applied) while static objects of other modules are constructed
// or destroyed.
StringParameter& logParam() {
  static StringParameter* p = [] {
    auto* param = new StringParameter("Log", LocDesc("plat_param_log"), "");
    param->addCallback(new LogParameterChangedCallback());
    return param;
  }();
  return *p;
}

BoolParameter& compactLogParam() {
  static BoolParameter* p = [] {
    auto* param = new BoolParameter(
      "CompactLog",
      "Whether to produce more compact logging lines for readability.  Also produces times "
      "in local timezone instead of UTC",
      false, true);
    param->addCallback(new CompactLogChangedCallback());
    compactLog.store(param->getValue());
    return param;
  }();
  return *p;
}

} // namespace

namespace logDetail {

StringParameter& logDirParam() {
  static StringParameter* p = new PathParameter("LogDir", LocDesc("plat_param_logdir"), "");
  return *p;
}

StringParameter& logFileParam() {
  static StringParameter* p = new PathParameter("LogFile", LocDesc("plat_param_logfile"), "");
  return *p;
}

String routingParamValue() { return logParam().getValue(); }

bool compactLogLines() {
  compactLogParam();
  return compactLog.load(std::memory_order_relaxed);
}

} // namespace logDetail

namespace {
[[maybe_unused]] const bool paramsCreated = [] {
  logParam();
  compactLogParam();
  logDetail::logDirParam();
  logDetail::logFileParam();
  return true;
}();
} // namespace

} // namespace plat
