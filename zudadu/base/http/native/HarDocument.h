#pragma once
// http::HarDocument: the process-wide HTTP archive (HAR 1.2) of completed
// exchanges, written whole to "httpRequests.har" in the application's
// persistent store after every recorded request while "_HttpHarDump" is
// on. Every client is one page ("client_N"), every request one entry.
// Times are whole milliseconds; archive times are UTC
// "YYYY-MM-DDThh:mm:ss.mmm+00:00". Main thread only.

#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>

namespace http {

class HttpRequest;

class HarDocument : public plat::JsonObject {
public:
  // Made on first use with empty "pages" and "entries".
  static HarDocument* instance();

  HarDocument();
  ~HarDocument() override;

  // Appends a page for a client made at createdTime (wall clock); returns
  // its id.
  plat::String addPage(int64_t createdTime);
  // Appends the entry of a completed request.
  void addEntry(const char* pageId, HttpRequest* request);
  // The whole document, compact, into "httpRequests.har" of the
  // application's store (throws when it cannot be written).
  void save();

  const plat::JsonArray& getPages() const { return pages->asArray(); }
  const plat::JsonArray& getEntries() const { return entries->asArray(); }

private:
  plat::JsonRef pages;
  plat::JsonRef entries;
};

// "%Y-%m-%dT%H:%M:%S.mmm+00:00" of a wall-clock time.
plat::String formatHarTime(int64_t time);

} // namespace http
