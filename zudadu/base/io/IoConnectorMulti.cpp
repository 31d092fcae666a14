/*
 * Runs the inner connectors by moving the index current forward: start, the delay timer and a
 * failure all lead to startNext. The first success destroys ics and with it the rival attempts,
 * and only then is the callback told.
 */
#include "zudadu/base/io/IoConnectorMulti.h"

#include "zudadu/base/io/Io.h"

namespace io {

IoConnectorMulti::IoConnectorMulti(int delay) : delayMs(delay), delayTimer(this) {}

IoConnectorMulti::~IoConnectorMulti() {
  delayTimer.cancel();
  ics.clear();
}

void IoConnectorMulti::add(IoConnector* c) { ics.emplace_back(c); }

void IoConnectorMulti::startNext() {
  current++;
  ics[(size_t)current]->start(this);
  // The last connector needs no timer: of three, only indexes 0 and 1 arm it.
  if (delayMs >= 0 && current < (int)ics.size() - 1) delayTimer.start(delayMs);
}

void IoConnectorMulti::start(IoConnected* cb_) {
  PLAT_ASSERT_TEXT(!ics.empty(), "!ics.empty()");
  PLAT_ASSERT_TEXT(!cb, "!cb");
  PLAT_ASSERT_TEXT(cb_, "cb_");
  cb = cb_;
  startNext();
}

bool IoConnectorMulti::timerExpired(plat::Timer*) {
  if (current < (int)ics.size() - 1) startNext();
  return false;
}

void IoConnectorMulti::connected(IoConnector*, Io* io) {
  delayTimer.cancel();
  // The reporting connector goes too: its report is its last action.
  std::vector<std::unique_ptr<IoConnector>> done;
  done.swap(ics);
  done.clear();
  cb->connected(this, io);
}

void IoConnectorMulti::failed(IoConnector*, const plat::Exception& e) {
  failures++;
  // The next attempt starts right here, and startNext sets a fresh delay for the one after it.
  delayTimer.cancel();
  if (current < (int)ics.size() - 1) {
    startNext();
    return;
  }
  // With a negative delay attempts never overlap, so the last one's failure is final.
  if (delayMs >= 0 && failures != ics.size()) return;  // others still running
  cb->failed(this, e);
}

void IoConnectorMulti::progress(IoConnector*) {
  if (notified) return;
  notified = true;
  cb->progress(this);
}

Io* IoConnectorMulti::connect() {
  PLAT_ASSERT_TEXT(!ics.empty(), "!ics.empty()");
  for (size_t i = 0; i + 1 < ics.size(); i++) {
    try {
      return ics[i]->connect();
    } catch (plat::Exception&) {
      // The next address is tried.
    }
  }
  return ics.back()->connect();
}

} // namespace io
