/*
 * Keeps the last recorded address of each cloud service and tells listeners when one is recorded;
 * beside that it builds the hosted context and hands out the shared persistent store. Services are
 * addressed by index, and serviceIndex turns a name into one. The context comes from a
 * configuration package on disk or, failing that, from the built-in resource.
 */
#include "libs/zedizazedevevavuru/CapsClient.h"

#include "libs/hosted/HostedContext.h"
#include "libs/hosted/VendorConfig.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/os/PersistentStore.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/libs/product/Product.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace zedizazedevevavuru {

namespace {

plat::LogSrc vlog("CapsClient");

// The order must match the Service enum, because one index selects both the name here and the
// address in serviceUris.
const char* const serviceNames[CapsClient::ServiceCount] = {
  "enterprise/auth-uris", "enterprise/directory-uris", "enterprise/presence-uris"};

const char* const cloudConfigName = "CloudConfig.pkg";
const long long maxCloudConfigSize = 1048576;

} // namespace

// The context must already carry its vendor and bootstrap configuration, whose back-off limit
// applies until an address is recorded. The HTTP client is not deleted here.
CapsClient::CapsClient(const plat::SharedRef<hosted::HostedContext>& context_,
                       hosted::HostedHttpClient* hostedHttpClient_)
  : context(context_), hostedHttpClient(hostedHttpClient_),
    maxBackoffSecs(context_->vendorConfig->bootstrapConfig->maxBackoffSecs) {}

CapsClient::~CapsClient() = default;

const char* CapsClient::serviceName(int index) {
  PLAT_ASSERT(index >= 0 && index < ServiceCount);
  return serviceNames[index];
}

// A null name skips the loop, so it ends in the same assertion as an unknown one.
int CapsClient::serviceIndex(const char* name) {
  int i = -1;
  for (int j = 0; j < ServiceCount && name; j++)
    if (strcasecmp(serviceNames[j], name) == 0) i = j;
  PLAT_ASSERT(i != -1);
  return i;
}

const char* CapsClient::getServiceUri(int index) const {
  PLAT_ASSERT(index >= 0 && index < ServiceCount);
  return serviceUris[index].get();
}

void CapsClient::clearServiceUri(int index) {
  PLAT_ASSERT(index >= 0 && index < ServiceCount);
  serviceUris[index] = plat::String();
}

void CapsClient::recordServiceUri(int index, const char* uri, uint32_t maxBackoff,
                                  const hosted::BootstrapConfig::Parameters& parameters) {
  vlog.debug("Recording new URL for %s: %s", serviceName(index), uri ? uri : "");
  const char* old = serviceUris[index].get();
  // An unchanged address keeps its string, but the back-off limit is still updated and the
  // listeners are still told.
  if (!old || !uri || strcmp(old, uri) != 0) serviceUris[index] = plat::String(uri);
  maxBackoffSecs = maxBackoff;
  // A listener may unregister itself while being told.
  std::vector<Listener*> current = listeners;
  // Walks the copy but checks the live list, so a listener removed during the round is skipped and
  // one added is first told next time.
  for (Listener* l : current)
    if (std::find(listeners.begin(), listeners.end(), l) != listeners.end()) l->uriRecorded(parameters);
}

// Removing first keeps a listener from being listed twice; adding it again moves it to the end.
void CapsClient::setListener(Listener* listener, bool add) {
  listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
  if (add) listeners.push_back(listener);
}

std::unique_ptr<hosted::HostedContext> createHostedContext(plat::LogSrc& log,
                                                           os::PersistentStore* store) {
  plat::MBuf<unsigned char> data;
  try {
    plat::String systemDir = product::getSystemDir();
    plat::CheckedFile file =
      os::findShareFile(cloudConfigName, log, systemDir.c_str()[0] ? systemDir.c_str() : nullptr);
    if (!file.isOpen()) {
      // The usual case: said without an exception.
      log.debug("%s file not found", cloudConfigName);
    } else {
      log.info("Using %s", file.path());
      // This throw is caught below, so an empty or oversized file leads to the built-in package.
      if (file.size() <= 0 || file.size() > maxCloudConfigSize)
        throw plat::ExceptionFmt("%s has bad size", file.path());
      file.readAll(data, (int)maxCloudConfigSize);
    }
  } catch (const plat::Exception& e) {
    log.debug("%s", e.message);
    // Drops whatever was read before the failure, since an empty buffer is what selects the
    // built-in package.
    data = plat::MBuf<unsigned char>();
  }
  if (data.length() == 0) {
    log.info("Getting %s from built-in resource", cloudConfigName);
    plat::Resource r = plat::getResource(cloudConfigName);
    if (!r.data || r.size == 0) throw plat::ExceptionFmt("%s not available", cloudConfigName);
    data.assign((int)r.size, r.data);
  }
  // Outside the try block: a file that was read but is rejected here fails the call, with no
  // second attempt from the resource.
  auto context = std::make_unique<hosted::HostedContext>(nullptr, data, store, nullptr, nullptr,
                                                         nullptr);
  log.info("Using business identifier %s", context->businessId.c_str());
  return context;
}

os::PersistentStoreFile* getPersistentStore(const char* application, bool) {
  static os::PersistentStoreFile store;
  plat::String dir = product::getStoreDir(application);
  // Repeated calls for the same application leave the store's directory untouched.
  if (strcmp(dir.c_str(), store.getDirectory()) != 0) store.setDirectory(dir.c_str());
  return &store;
}

} // namespace zedizazedevevavuru
