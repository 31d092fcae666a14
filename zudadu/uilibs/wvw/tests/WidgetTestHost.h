#pragma once
// Off-screen fixtures of the widget tests (also for later widget kinds):
//   TestRoot     a wvw::WRoot that records popup calls and answers a
//                configurable screen rectangle
//   TestHost     a wvw::WParent hosting one top widget, recording damage,
//                focus requests, bells, cut texts, ensureVisible and drags;
//                keys held are set by the test; paints into a buffer
//   HandlerLog   input and mouse handler that logs every call in order
//   MouseLog     a zududi::MouseCallback that logs event types
//   FakeClock    a monotonic clock the test moves, with a real
//                plat::TimerManager running the timers that fall due
//   Box          a plain widget that fills itself with one colour
// and pixel helpers for rgb888 buffers.

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/uilibs/wvw/WDragDropData.h"
#include "zudadu/uilibs/wvw/WLayout.h"
#include "zudadu/uilibs/wvw/Widget.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wvwtest {

class TestRoot : public wvw::WRoot {
public:
  struct Popup {
    wvw::Widget* widget;
    bool show, grab;
    fb::Point position;
  };
  fb::Rect screenRect() override { return screen; }
  void popup(wvw::Widget* widget, bool show, bool grab, const fb::Point& position) override {
    popups.push_back(Popup{widget, show, grab, position});
  }

  fb::Rect screen{0, 0, 1024, 768};
  std::vector<Popup> popups;
};

class TestHost : public wvw::WParent,
                 public wvw::WInputHandler,
                 public wvw::WMouseInputHandler {
public:
  explicit TestHost(fb::Point origin = fb::Point(), TestRoot* root = nullptr)
      : origin(origin), root(root ? root : &ownRoot) {}
  // Declare the host before the widgets it hosts: it does not touch its
  // child when it goes.

  // Hosts w (unhosting the previous top widget) and forgets the damage
  // the attachment sent.
  void host(wvw::Widget* w) {
    if (child) child->clearParent();
    child = w;
    w->setParent(this, this, this);
    damaged.clear();
    damageCalls = 0;
  }
  void unhost() {
    if (child) child->clearParent();
    child = nullptr;
  }

  // The top widget drawn into a fresh rgb888 buffer of its size.
  std::unique_ptr<fb::ManagedPixelBuffer> paint(uint32_t background = 0) {
    auto pb = std::make_unique<fb::ManagedPixelBuffer>(
        fb::PixelFormat::rgb888(), fb::Rect(0, 0, child->width(), child->height()));
    fb::fillRect(*pb, pb->getRect(), background);
    child->draw(*pb);
    return pb;
  }

  // Presses or releases a key the widgets see as held.
  void setKeyDown(uint32_t keysym, bool down) {
    if (down)
      keysDown.insert(keysym);
    else
      keysDown.erase(keysym);
  }

  // ---- WParent
  void childDamaged(wvw::Widget*, const fb::Region& region) override {
    damaged.unionWith(region);
    damageCalls++;
  }
  void bell() override { bells++; }
  void setFocus(wvw::Widget* w) override { focusRequests.push_back(w); }
  bool hasFocus(wvw::Widget* w) override { return w == child && child; }
  bool focusNext() override { return false; }
  bool focusPrev() override { return false; }
  bool isKeyDown(uint32_t keysym) override { return keysDown.count(keysym) != 0; }
  plat::String getCutText() override { return plat::String(clipboard.c_str()); }
  void setCutText(const char* text) override {
    cutTexts.push_back(text ? text : "(null)");
    clipboard = text ? text : "";
  }
  wvw::WRoot* rootOrigin(fb::Point& p) override {
    p = p.translate(origin);
    return root;
  }
  void ensureVisible(wvw::Widget*, const fb::Rect& r) override { ensured.push_back(r); }
  void startDrag(std::unique_ptr<wvw::WDragDropData> data) override {
    drags.push_back(std::move(data));
  }

  wvw::Widget* child = nullptr;
  fb::Point origin;
  TestRoot ownRoot;
  TestRoot* root;
  fb::Region damaged;
  int damageCalls = 0;
  int bells = 0;
  std::vector<wvw::Widget*> focusRequests;
  std::set<uint32_t> keysDown;
  std::string clipboard;
  std::vector<std::string> cutTexts;
  std::vector<fb::Rect> ensured;
  std::vector<std::unique_ptr<wvw::WDragDropData>> drags;
};

// Logs "call(name)" for every notification (after prefix, into sink when
// set); widgets get names through name(); answers true for the calls
// listed in take.
class HandlerLog : public wvw::WInputHandler, public wvw::WMouseInputHandler {
public:
  void name(wvw::Widget* w, const std::string& n) { names[w] = n; }
  std::string nameOf(wvw::Widget* w) const {
    auto i = names.find(w);
    return i == names.end() ? "?" : i->second;
  }
  std::string take;  // space-separated call names answered with true

  bool rec(const std::string& call, wvw::Widget* target) {
    std::string& out = sink ? *sink : log;
    out += (out.empty() ? "" : " ") + prefix + call + "(" + nameOf(target) + ")";
    return takes(call);
  }
  bool takes(const std::string& call) const {
    return (" " + take + " ").find(" " + call + " ") != std::string::npos;
  }
  bool keyEvent(uint32_t k, bool down, wvw::Widget* t) override {
    char buf[32];
    snprintf(buf, sizeof buf, "key%s%x", down ? "+" : "-", k);
    return rec(buf, t) || takes("key");
  }
  bool focusChanged(bool reverse, wvw::Widget* t) override {
    return rec(reverse ? "focusBack" : "focus", t);
  }
  bool activated(wvw::Widget* t) override { return rec("activated", t); }
  bool valueChanged(wvw::Widget* t) override { return rec("valueChanged", t); }
  bool visibilityChanged(wvw::Widget* t) override { return rec("visibility", t); }
  bool parentSet(wvw::Widget* t) override { return rec("parentSet", t); }
  bool parentCleared(wvw::Widget* t) override { return rec("parentCleared", t); }
  bool enabledChanged(wvw::Widget* t) override { return rec("enabled", t); }
  bool resized(wvw::Widget* t) override { return rec("resized", t); }
  bool paste(wvw::Widget* t) override { return rec("paste", t); }
  bool copy(wvw::Widget* t) override { return rec("copy", t); }
  bool mouseMove(const fb::Point& p, wvw::Widget* t) override {
    return rec("move" + std::to_string(p.x) + "," + std::to_string(p.y), t);
  }
  bool buttonDown(uint8_t b, wvw::Widget* t) override { return rec("down" + std::to_string(b), t); }
  bool buttonUp(uint8_t b, wvw::Widget* t) override { return rec("up" + std::to_string(b), t); }
  bool mouseLeave(wvw::Widget* t) override { return rec("leave", t); }

  std::map<wvw::Widget*, std::string> names;
  std::string log;
  // Set both to let several handlers write one log, each entry prefixed.
  std::string prefix;
  std::string* sink = nullptr;
};

// Records the types of the high-level mouse events, e.g. "0 1 0 2 1".
class MouseLog : public zududi::MouseCallback {
public:
  bool mouseEvent(const zududi::MouseEvent& e) override {
    if (e.type == zududi::MouseEventType::move) return false;
    types += (types.empty() ? "" : " ") + std::to_string((uint32_t)e.type);
    last = e;
    return false;
  }
  std::string types;
  zududi::MouseEvent last;
};

// Replaces the monotonic clock for its life and brings its own timer
// manager; advance() moves the clock and runs what fell due.
class FakeClock {
public:
  FakeClock() {
    now() = 1000 * plat::TicksPerSecond;
    previous_ = plat::setMonotonicClock([](int64_t, bool* jumped) {
      if (jumped) *jumped = false;
      return now();
    });
    manager_ = std::make_unique<plat::TimerManager>();
  }
  ~FakeClock() {
    manager_.reset();
    plat::setMonotonicClock(previous_);
  }
  void advance(int ms) {
    now() += (int64_t)ms * plat::TicksPerSecond / 1000;
    manager_->processTimers();
  }
  plat::TimerManager& manager() { return *manager_; }

private:
  static int64_t& now() {
    static int64_t t = 0;
    return t;
  }
  plat::MonotonicClockFn previous_;
  std::unique_ptr<plat::TimerManager> manager_;
};

// A widget that fills itself with one colour and prefers a fixed size.
class Box : public wvw::Widget {
public:
  explicit Box(wvw::WLayout* parent = nullptr, plat::Colour colour = {255, 0, 0},
               fb::Size preferred = fb::Size(10, 10))
      : Widget(parent), colour(colour), preferred(preferred) {}
  void draw(fb::WritablePixelBuffer& pb) override {
    fb::fillRect(pb, pb.getRect(), pixel(pb, colour));
  }
  fb::Size preferredSize() override { return preferred; }
  bool acceptsFocus() override { return focusable && Widget::acceptsFocus(); }

  plat::Colour colour;
  fb::Size preferred;
  bool focusable = true;
};

// ---- Pixels of rgb888 buffers
inline plat::Colour colourAt(const fb::FullFramePixelBuffer& pb, int x, int y) {
  uint32_t v = pb.getPixel(fb::Point(x, y));
  const fb::PixelFormat& pf = pb.getPF();
  return plat::Colour{(v >> pf.redShift) & 255, (v >> pf.greenShift) & 255,
                      (v >> pf.blueShift) & 255};
}

inline std::string str(const plat::Colour& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

inline std::string str(const fb::Rect& r) {
  return std::to_string(r.x1) + "," + std::to_string(r.y1) + "," + std::to_string(r.x2) + "," +
         std::to_string(r.y2);
}

// The boxes of a region, "x1,y1,x2,y2" joined by " ".
inline std::string str(const fb::Region& rgn) {
  std::string s;
  for (int i = 0; i < rgn.numRects(); i++) {
    const fb::RgnRect& b = rgn.boxes()[i];
    s += (s.empty() ? "" : " ") + str(fb::Rect(b.x1, b.y1, b.x2, b.y2));
  }
  return s;
}

} // namespace wvwtest
