/*
 * Collects finished HTTP exchanges in one JSON tree and writes that tree to disk as an HTTP
 * archive. The constructor lays down the fixed outline, addPage and addEntry then append to its
 * two arrays, and save serialises everything gathered so far. A page has to be added first, since
 * its returned id is what ties an entry to its client. Nothing is ever removed here, so memory use
 * and the cost of each save grow with the number of requests.
 */
#include "zudadu/base/http/native/HarDocument.h"

#include "zudadu/base/http/HttpRequest.h"
#include "zudadu/base/http/HttpStatus.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/PersistentStore.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/libs/product/Product.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace http {

using plat::JsonRef;

static JsonRef str(const char* s) { return JsonRef(new plat::JsonString(s ? s : "")); }
// Text from the peer (header names and values, the URL): invalid UTF-8 is
// recorded as U+FFFD, so that one bad header cannot make the whole document
// unwritable for the rest of the process.
static JsonRef wireStr(const char* s) {
  if (!s || plat::isValidUtf8(s)) return str(s);
  return str(plat::utf8Sanitize(s).c_str());
}
static JsonRef num(int64_t v) { return JsonRef(new plat::JsonNumber(v)); }
static JsonRef obj() { return JsonRef(new plat::JsonObject()); }
static JsonRef arr() { return JsonRef(new plat::JsonArray()); }

// Whole milliseconds between two monotonic times, within 32 bits.
static int64_t msBetween(int64_t from, int64_t to) {
  // Times count units of 100 ns, so 10000 of them make a millisecond: a difference of 25000 gives
  // 2, the rest being dropped. Out-of-range differences stick at the nearest 32-bit limit instead
  // of wrapping.
  return std::clamp<int64_t>((to - from) / 10000, INT_MIN, INT_MAX);
}

plat::String formatHarTime(int64_t time) {
  struct tm tm;
  plat::timeToTmUtc(tm, time);
  plat::DString text;
  plat::formatTm(text, "%Y-%m-%dT%H:%M:%S", tm);
  // The milliseconds are added by hand, as the format above stops at seconds: a time of 12345678
  // is 1234 ms, which leaves ".234". The offset is fixed because tm was filled in UTC.
  text.format(".%03d+00:00", (int)((time / 10000) % 1000));
  return plat::String(text.get());
}

HarDocument* HarDocument::instance() {
  static std::unique_ptr<HarDocument> doc(new HarDocument());
  return doc.get();
}

HarDocument::HarDocument() : pages(arr()), entries(arr()) {
  JsonRef log = obj();
  plat::JsonObject& l = log->asObject();
  l.set("version", str("1.2"));
  JsonRef creator = obj();
  creator->asObject().set("name", str(os::AppInfo::getPlainDisplayName(true).c_str()));
  creator->asObject().set("version", str(product::getVersion().c_str()));
  l.set("creator", creator);
  // The tree and the two members must refer to the same arrays: later appends go through the
  // members, while save writes the tree.
  l.set("pages", pages);
  l.set("entries", entries);
  set("log", log);
}

HarDocument::~HarDocument() = default;

plat::String HarDocument::addPage(int64_t createdTime) {
  // The page count serves as the next number, so ids run "client_0", "client_1" and stay unique as
  // long as pages are only appended.
  int n = (int)pages->asArray().size();
  plat::DString id("client_%d", n);
  JsonRef page = obj();
  plat::JsonObject& p = page->asObject();
  p.set("startedDateTime", str(formatHarTime(createdTime).c_str()));
  p.set("id", str(id.get()));
  p.set("title", str(plat::DString("%s, client %d", os::AppInfo::getPlainDisplayName(true).c_str(), n).get()));
  JsonRef timings = obj();
  // In the archive format -1 means "not applicable": there is no browser page whose loading could
  // be timed.
  timings->asObject().set("onContentLoad", num(-1));
  timings->asObject().set("onLoad", num(-1));
  p.set("pageTimings", timings);
  pages->asArray().append(page);
  return plat::String(id.get());
}

void HarDocument::addEntry(const char* pageId, HttpRequest* request) {
  int64_t start = request->startTime();
  int64_t connectStart = request->connectStartTime();
  int64_t sent = request->sentTime();
  int64_t end = request->endTime();
  int64_t blocked, connect;
  // A negative connect start means that no connecting phase was recorded for this request; all the
  // time before sending then counts as blocked, and connect is marked -1.
  if (connectStart >= 0) {
    blocked = msBetween(start, connectStart);
    connect = msBetween(connectStart, sent);
  } else {
    blocked = msBetween(start, sent);
    connect = -1;
  }
  int64_t wait = msBetween(sent, end);
  // The -1 marker must not enter the sum. With start 0, connect start 50000, sent 250000 and end
  // 1250000, the parts are 5, 20 and 100 ms and the total is 125.
  int64_t total = blocked + (connect >= 0 ? connect : 0) + wait;
  // Request times are monotonic and have no calendar meaning, so the present gap between the two
  // clocks is added. A wall clock that was set during the request shifts the result by the same
  // amount.
  int64_t wallStart = start + (plat::timeNow() - plat::monotonicNow());
  ResponseBody body = request->responseBody();

  JsonRef entry = obj();
  plat::JsonObject& e = entry->asObject();
  e.set("startedDateTime", str(formatHarTime(wallStart).c_str()));
  e.set("pageref", str(pageId));
  e.set("time", num(total));

  JsonRef req = obj();
  plat::JsonObject& r = req->asObject();
  r.set("method", wireStr(request->method()));
  r.set("url", wireStr(request->url()));
  r.set("httpVersion", str("HTTP/1.1"));
  r.set("cookies", arr());
  // Request headers and query parameters are not itemised; the query can still be read from the
  // URL above.
  r.set("headers", arr());
  r.set("queryString", arr());
  r.set("headersSize", num(-1));
  r.set("bodySize", num(request->body().length()));
  e.set("request", req);

  JsonRef resp = obj();
  plat::JsonObject& s = resp->asObject();
  int status = request->statusCode();
  s.set("status", num(status));
  s.set("statusText", str(httpStatusText(status)));
  s.set("httpVersion", str("HTTP/1.1"));
  s.set("cookies", arr());
  s.set("redirectURL", str(""));
  JsonRef headers = arr();
  const char* mimeType = "text/plain";
  for (const auto& h : request->responseHeaders()) {
    JsonRef field = obj();
    field->asObject().set("value", wireStr(h.second.c_str()));
    field->asObject().set("name", wireStr(h.first.c_str()));
    headers->asArray().append(field);
    // Header names are compared without regard to case. If the field is repeated the last one
    // wins, and without one "text/plain" stays.
    if (!strcasecmp(h.first.c_str(), "Content-Type")) mimeType = h.second.c_str();
  }
  s.set("headers", headers);
  JsonRef content = obj();
  content->asObject().set("size", num(body.length));
  content->asObject().set("mimeType", wireStr(mimeType));
  s.set("content", content);
  s.set("headersSize", num(-1));
  s.set("bodySize", num(body.length));
  e.set("response", resp);

  JsonRef timings = obj();
  plat::JsonObject& t = timings->asObject();
  t.set("blocked", num(blocked));
  t.set("dns", num(-1));
  t.set("connect", num(connect));
  // Sending and receiving are not timed apart: everything from the sent time to the end is
  // reported as wait.
  t.set("send", num(0));
  t.set("wait", num(wait));
  t.set("receive", num(0));
  e.set("timings", timings);
  e.set("cache", obj());
  entries->asArray().append(entry);
}

void HarDocument::save() {
  plat::String text = toString();
  plat::String dir = product::getStoreDir();
  // Checked before the store is opened, so that a missing setting is reported by its cause.
  if (!dir.c_str()[0]) throw plat::Exception("The application's store directory is not set");
  os::PersistentStoreFile store(dir.c_str());
  store.write("httpRequests.har", (const unsigned char*)text.c_str(), (int)strlen(text.c_str()));
}

} // namespace http
