#include "zudadu/base/io/LogDestIpc.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/rdr/InStream.h"

namespace io {

static const char* const logMsgName = "logMsg";
static const char* const setLogLevelName = "setLogLevel";

// Set while this thread sends queued lines: what the channel logs meanwhile
// ("Discarding message" on a closed channel, say) must not come back into
// the queue, or every send would queue a line and a kick for the next.
static thread_local bool sendingLines = false;

Kickee::~Kickee() = default;

Kicker::Kicker(Kickee* k) : kickee(k), fdKicker(this) {}

Kicker::~Kicker() = default;

void Kicker::kicked(FdKicker* k, rdr::InStream*) {
  // Every wake-up byte so far is answered by this one call.
  k->drain();
  kickee->kicked();
}

LogDestIpc::LogDestIpc() : LogDest("ipc") {}

LogDestIpc* LogDestIpc::instance() {
  static LogDestIpc* inst = new LogDestIpc();  // lives as long as the process
  return inst;
}

void LogDestIpc::setIpc(MsgIpc* ch) {
  std::unique_ptr<Kicker> old;
  {
    plat::Lock lock(mutex);
    if (channel) channel->removeReader(this);
    channel = ch;
    levelKnown = false;
    old = std::move(kicker);
    if (ch) {
      ch->addReader(setLogLevelName, this);
      kicker.reset(new Kicker(this));
    }
  }
}

void LogDestIpc::write(int level, const char* srcName, const char* text) {
  if (sendingLines) return;
  plat::Lock lock(mutex);
  if (level > getLevel()) return;
  if (queue.size() < MaxQueued)
    queue.push_back({level, srcName ? srcName : "", text ? text : ""});
  else if (queue.size() == MaxQueued)
    queue.push_back({0, "LogDestIpc", "Too many messages, discarding further ones"});
  else
    return;
  if (channel && levelKnown && kicker) kicker->kick();
}

void LogDestIpc::kicked() {
  std::vector<Line> lines;
  MsgIpc* ch;
  {
    plat::Lock lock(mutex);
    if (!levelKnown || !channel) return;
    lines.swap(queue);
    ch = channel;
  }
  int max = getLevel();
  struct Sending {
    bool outer = sendingLines;
    Sending() { sendingLines = true; }
    ~Sending() { sendingLines = outer; }
  } sending;
  try {
    for (const Line& l : lines) {
      if (l.level > max) continue;
      rdr::FramedOutStream* out = ch->writeMsg(logMsgName);
      out->writeU32((uint32_t)l.level);
      writeShortStringUtf8(out, l.src.c_str());
      writeStringUtf8(out, l.text.c_str(), MaxText);
      out->endMsg(false);
    }
    ch->getIpc()->getOutStream()->flush();
  } catch (plat::Exception& e) {
    // Not logged: it would come straight back here.
    (void)e;
  }
}

bool LogDestIpc::readMsg(const char*, rdr::InStream* in, MsgIpc*) {
  int level = (int)in->readU32();
  {
    plat::Lock lock(mutex);
    setLevel(level);
    levelKnown = true;
  }
  plat::recalcAllLogLevels();
  kicked();
  return true;
}

void LogDestIpc::dropped(MsgIpc* ipc) {
  plat::Lock lock(mutex);
  if (channel == ipc) {
    channel = nullptr;
    levelKnown = false;
  }
  MsgIpc::Reader::dropped(ipc);
}

bool LogDestIpc::isLevelKnown() {
  plat::Lock lock(mutex);
  return levelKnown;
}

size_t LogDestIpc::queuedLines() {
  plat::Lock lock(mutex);
  return queue.size();
}

LogSrcViaIpc::LogSrcViaIpc(const char* name) : LogSrc(name) {}

LogSrcViaIpc::~LogSrcViaIpc() {
  kickerPtr.store(nullptr);
  while (!channels.empty()) attachIpc(channels.begin()->first, false, -1);
}

void LogSrcViaIpc::attachIpc(MsgIpc* ch, bool attach, int level) {
  if (!attach) {
    channels.erase(ch);
    ch->removeReaderName(logMsgName);
    return;
  }
  if (!kicker) {
    kicker.reset(new Kicker(this));
    kickerPtr.store(kicker.get());
  }
  channels[ch] = level;
  ch->addReader(logMsgName, this);
  sendLevel(ch, level);
}

void LogSrcViaIpc::sendLevel(MsgIpc* ch, int requested) {
  int level = requested == -1 ? getLevel() : requested;
  rdr::FramedOutStream* out = ch->writeMsg(setLogLevelName);
  out->writeU32((uint32_t)level);
  out->endMsg(true);
}

void LogSrcViaIpc::recalcLevel() {
  plat::LogSrc::recalcLevel();
  // This runs under the logging registry's lock and possibly on another
  // thread: the channels are written from the loop instead.
  Kicker* k = kickerPtr.load();
  if (k) k->kick();
}

void LogSrcViaIpc::kicked() {
  for (auto& [ch, level] : channels) {
    try {
      sendLevel(ch, level);
    } catch (plat::Exception& e) {
      (void)e;
    }
  }
}

bool LogSrcViaIpc::readMsg(const char*, rdr::InStream* in, MsgIpc*) {
  int level = (int)in->readU32();
  plat::String src = in->readShortString();
  plat::String text = in->readString(LogDestIpc::MaxText);
  plat::DString line;
  line.format("%s: %s", src.c_str(), text.c_str());
  write(level, line.c_str());
  return true;
}

void LogSrcViaIpc::dropped(MsgIpc* ipc) {
  channels.erase(ipc);
  MsgIpc::Reader::dropped(ipc);
}

} // namespace io
