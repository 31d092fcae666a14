#pragma once
// Fixtures of the element tests (no X):
//   RecordingCommon  a MuCommon keeping shown/enabled/size/position,
//                    logging the calls it gets and counting the
//                    preferred-size questions
//   TestContainer    a container of any number of children (a tree root
//                    when it has no parent: then it has its own style)
//   TestLeaf         a plain element over a RecordingCommon
//   addTo            makes a child of any kind and adds it to a container
//                    (TestContainer::add and TestDialog::add likewise)
//   LogObserver      logs "<observer>:<code>:<source name>" into a shared log
//   TestDialog       a dialog over a RecordingCommon, created hidden, with
//                    the process's toolkit root (installedRoot) installed
//   setActionState   disables, locks or hides an element for an automation
//                    action
//   recordingDialogFactory  a dialog hook making TestDialogs and keeping
//                    what it was asked for (dialogCalls)

#include "zudadu/uilibs/mui/MuCommon.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/mui/MuElement.h"
#include "zudadu/uilibs/mui/MuObserver.h"
#include "zudadu/uilibs/mui/Mui.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mutest {

// Makes a child of any kind and adds it to the container.
template <typename T, typename... A>
T* addTo(mui::MuContainer* parent, A&&... args) {
  auto c = std::make_unique<T>(parent, std::forward<A>(args)...);
  T* raw = c.get();
  parent->addChild(std::move(c));
  return raw;
}

class RecordingCommon : public mui::MuCommon {
public:
  void setShown(bool s) override { shown = s; }
  bool isShown() override { return shown; }
  void setEnabled(bool e) override {
    enabled = e;
    log += std::string(log.empty() ? "" : " ") + (e ? "enable" : "disable");
  }
  void setFocus() override { focused = true; }
  bool hasFocus() override { return focused; }
  void setTooltip(const char*) override {}
  void resize(const fb::Size& s) override { sz = s; }
  fb::Size size() override { return sz; }
  int preferredWidth(int) override {
    widthCalls++;
    return preferred.width;
  }
  int preferredHeight(int) override {
    heightCalls++;
    return preferred.height;
  }
  void move(const fb::Point& p) override { pos = p; }
  fb::Point position() override { return pos; }
  void styleChanged() override { log += std::string(log.empty() ? "" : " ") + "style"; }

  bool shown = true, enabled = true, focused = false;
  fb::Size sz, preferred;
  fb::Point pos;
  std::string log;
  int widthCalls = 0, heightCalls = 0;
};

inline RecordingCommon* recorder(mui::MuElement* e) {
  return static_cast<RecordingCommon*>(e->common());
}

class TestContainer : public mui::MuContainer {
public:
  TestContainer(mui::MuContainer* parent, const char* name) : MuContainer(parent, name) {
    setCommon(std::make_unique<RecordingCommon>());
    if (!parent) style();  // a root has its own record
  }
  ~TestContainer() override { children.clear(); }
  mui::MuElement* childAt(int i) override {
    return i >= 0 && i < (int)children.size() ? children[i].get() : nullptr;
  }
  int childCount() override { return (int)children.size(); }
  void addChild(std::unique_ptr<mui::MuElement> c) override {
    children.push_back(std::move(c));
    preferredSizeChanged();
  }
  void removeChild(mui::MuElement* c) override {
    auto i = std::find_if(children.begin(), children.end(),
                          [c](auto& p) { return p.get() == c; });
    if (i != children.end()) children.erase(i);
    preferredSizeChanged();
  }
  void layoutChildren() override { layouts++; }
  fb::Point childOrigin() override { return origin; }

  // Makes a child of the given kind here and returns it.
  template <typename T, typename... A>
  T* add(A&&... args) {
    return addTo<T>(this, std::forward<A>(args)...);
  }

  std::vector<std::unique_ptr<mui::MuElement>> children;
  int layouts = 0;
  fb::Point origin;
};

class TestLeaf : public mui::MuElement {
public:
  TestLeaf(mui::MuContainer* parent, const char* name, const char* label = nullptr)
      : MuElement(parent, name, label) {
    setCommon(std::make_unique<RecordingCommon>());
  }
  const char* typeName() override { return "button"; }
};

class LogObserver : public mui::MuObserver {
public:
  LogObserver(std::string id, std::string* log) : id(std::move(id)), log(log) {}
  void notify(mui::MuElement* source, uint32_t code) override {
    *log += (log->empty() ? "" : " ") + id + ":" + std::to_string(code) + ":" +
            (source && source->name() ? source->name() : "-");
    if (action) action();
  }
  std::string id;
  std::string* log;
  std::function<void()> action;  // run after logging
};

// The toolkit root of the test process, made and installed on first use
// (a dialog registers with the installed root).
inline mui::Mui& installedRoot() {
  static mui::Mui* root = [] {
    auto* r = new mui::Mui();
    mui::Mui::setInstance(r);
    return r;
  }();
  return *root;
}

class TestDialog : public mui::MuDialog {
public:
  explicit TestDialog(const char* name, uint32_t flags = 0, fb::Size size = fb::Size(),
                      mui::MuDialog* parentDialog = nullptr)
      : MuDialog((installedRoot(), name), nullptr, size, flags, parentDialog) {
    auto c = std::make_unique<RecordingCommon>();
    c->shown = false;
    setCommon(std::move(c));
  }
  void setTitle(const char* text) override { title = text ? text : ""; }
  fb::Size workAreaSize() override { return fb::Size(1280, 1024); }
  template <typename T, typename... A>
  T* add(A&&... args) {
    return addTo<T>(this, std::forward<A>(args)...);
  }

  std::string title;
};

// The state an automation action meets: disabled, locked, hidden (each
// only when asked, so that the element's own default stays otherwise).
inline void setActionState(mui::MuElement* e, bool disabled, bool locked, bool hidden) {
  if (disabled) e->setEnabled(false);
  if (locked) e->setLocked(true);
  if (hidden) e->setShown(false);
}

// What the dialog hook was asked for.
struct DialogCall {
  std::string name, title;
  fb::Size size;
  uint32_t flags;
  mui::MuDialog* parentDialog;
  unsigned long parentWindow;
};

// The calls of recordingDialogFactory, oldest first (the test clears it).
inline std::vector<DialogCall>& dialogCalls() {
  static std::vector<DialogCall> calls;
  return calls;
}

// A dialog hook that records the call and makes a TestDialog of the size
// asked for.
inline mui::MuDialog* recordingDialogFactory(const char* name, const char* title,
                                             const fb::Size& size, uint32_t flags,
                                             mui::MuDialog* parentDialog,
                                             unsigned long parentWindow) {
  dialogCalls().push_back(
      {name ? name : "(null)", title ? title : "(null)", size, flags, parentDialog, parentWindow});
  auto* d = new TestDialog(name, flags, size, parentDialog);
  recorder(d)->sz = size;
  return d;
}

} // namespace mutest
