/*
 * Answers a request for a service address with a delayed failure. start keeps an error and arms
 * the timer; timerExpired later passes that error, or a configuration error if none was kept, to
 * bootstrapFailed, so the caller hears back from the timer and not from inside start.
 */
#include "libs/zedizazedevevavuru/PendingBootstrapInfo.h"

#include "libs/hosted/HostedContext.h"
#include "libs/hosted/VendorConfig.h"

namespace zedizazedevevavuru::pending {

HostedBootstrapInfoCallback::~HostedBootstrapInfoCallback() = default;

HostedBootstrapInfo::HostedBootstrapInfo(hosted::HostedContext* context,
                                         hosted::HostedHttpClient*,
                                         HostedBootstrapInfoCallback* callback_, const char*)
  : backoffSecs(context->vendorConfig->bootstrapConfig->maxBackoffSecs), callback(callback_),
    lastError(hosted::HostedException::AreaNoError, nullptr, nullptr), fetchTimer(this) {}

HostedBootstrapInfo::~HostedBootstrapInfo() = default;

void HostedBootstrapInfo::start(const hosted::HostedException* error, int delayMs) {
  // A copy, so the caller's error may go away while the timer runs; null also clears what an
  // earlier start left.
  lastError = error ? *error : hosted::HostedException(hosted::HostedException::AreaNoError,
                                                       nullptr, nullptr);
  fetchTimer.start(delayMs);
}

bool HostedBootstrapInfo::timerExpired(plat::Timer*) {
  // The callback may destroy this object.
  hosted::HostedException error =
    lastError.area != hosted::HostedException::AreaNoError
      ? lastError
      : hosted::HostedException(hosted::HostedException::AreaConfiguration,
                                hosted::HostedException::ConfigPkg, nullptr);
  callback->bootstrapFailed(error);
  return false;
}

} // namespace zedizazedevevavuru::pending
