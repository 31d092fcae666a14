#pragma once
// The test seam of the widget module (wvw): hooks that only tests call.

namespace wvw {

struct WColours;

// WColours.cpp: fills a record the way the default record is built (from
// the system colours and the desktop's theme at the time of the call),
// leaving its font alone.
void buildDefaultColours(WColours& record);

} // namespace wvw

namespace wvw {

// WRichText.cpp: how many times a rich text has laid out its markup
// (each time runs the markup parser once).
int richTextLayoutCount();

} // namespace wvw
