#pragma once
// io::IoConnectorMulti: one connector made of several that lead to the same
// place (one per address of a host), tried in order.
//
// start: the first inner connector starts at once; with a delay of 0 ms or
// more the next starts delayMs later, or at once when one fails, so several
// attempts race; with a negative delay the next starts only when the one
// before has failed. The first to connect wins and every other attempt is
// abandoned. A failure is reported only when every inner connector has
// failed, and it is the failure that arrived last.
//
// connect: the inner connectors' connect in order; the first Io returned
// wins, and the last connector's failure is thrown.

#include "zudadu/base/io/IoConnector.h"
#include "zudadu/base/plat/Timer.h"

#include <memory>
#include <vector>

namespace io {

class IoConnectorMulti : public IoConnector, public IoConnected, public plat::Timer::Callback {
public:
  explicit IoConnectorMulti(int delayMs);
  // Abandons the attempts still running; nothing is reported.
  ~IoConnectorMulti() override;

  // Appends an inner connector, which this object owns from now on. Only
  // before start or connect.
  void add(IoConnector* connector);

  // Fatal assertions: no inner connector ("!ics.empty()"), started before
  // ("!cb"), no callback ("cb_").
  void start(IoConnected* callback) override;
  Io* connect() override;

  bool timerExpired(plat::Timer* timer) override;

  void connected(IoConnector* from, Io* io) override;
  void failed(IoConnector* from, const plat::Exception& e) override;
  // The first progress of any inner connector is passed on.
  void progress(IoConnector* from) override;

  int size() const { return (int)ics.size(); }

private:
  void startNext();

  IoConnected* cb = nullptr;
  std::vector<std::unique_ptr<IoConnector>> ics;
  int current = -1;
  unsigned failures = 0;
  int delayMs;
  plat::Timer delayTimer;
  bool notified = false;
};

} // namespace io
