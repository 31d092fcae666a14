#pragma once
// A test root that really hosts the pop-ups it is asked to show: each
// shown widget gets its own TestHost at the pop-up position (so menus are
// open exactly while hosted), and hiding unhosts it.

#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <map>
#include <memory>
#include <vector>

namespace wvwtest {

class PopupTestRoot : public TestRoot {
public:
  ~PopupTestRoot() override {
    while (!hosts.empty()) hide(hosts.begin()->first);
  }
  void popup(wvw::Widget* widget, bool show, bool grab, const fb::Point& position) override {
    TestRoot::popup(widget, show, grab, position);
    if (!show) {
      hide(widget);
      return;
    }
    if (hosts.count(widget)) return;
    auto host = std::make_unique<TestHost>(position, this);
    TestHost* h = host.get();
    hosts[widget] = std::move(host);
    h->host(widget);
  }
  void hide(wvw::Widget* widget) {
    auto i = hosts.find(widget);
    if (i == hosts.end()) return;
    std::unique_ptr<TestHost> host = std::move(i->second);
    hosts.erase(i);
    // Gone at once, like a real pop-up window.
    host->unhost();
  }
  bool isShown(wvw::Widget* widget) const { return hosts.count(widget) != 0; }
  // The host of a shown pop-up (keys held are set there).
  TestHost* hostOf(wvw::Widget* widget) {
    auto i = hosts.find(widget);
    return i == hosts.end() ? nullptr : i->second.get();
  }

  std::map<wvw::Widget*, std::unique_ptr<TestHost>> hosts;
};

} // namespace wvwtest
