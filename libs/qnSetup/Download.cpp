#include "libs/qnSetup/Download.h"

#include "zudadu/base/http/native/NativeHttpClient.h"

namespace qnSetup {

void Download::Callback::progress(http::HttpRequest*, int64_t, int64_t) {}

Download::Download(Callback* o, http::HttpClient* client, const char* uri)
  : owner(o), timer(this) {
  request = client->createRequest("GET", uri);
  request->setTimeout(-1);
  request->setMaxBodySize(MaxBodyBytes);
  request->start(this);
  timer.start(ProgressMs);
}

Download::~Download() {
  timer.cancel();
  request.reset();
}

void Download::requestComplete(http::HttpRequest* r) {
  timer.cancel();
  owner->requestComplete(r);
}

void Download::requestFailed(http::HttpRequest* r, const plat::Exception& error) {
  timer.cancel();
  owner->requestFailed(r, error);
}

bool Download::timerExpired(plat::Timer*) {
  int64_t total = -1;
  int64_t received = request->progress(&total);
  owner->progress(request.get(), received, total);
  return true;
}

} // namespace qnSetup
