#pragma once
// mui::MuElement: a node of the element tree (the root is a dialog, inner
// nodes are containers). It holds the name, label, disable reasons, style
// record, observers and tree links; everything that touches pixels goes
// through its bridge (MuCommon), and every forwarding operation does
// nothing (answers 0, false or null) while there is none.
//
// Events: notify(source, code) calls each observer of the element in
// attach order, then passes the event to the parent. Observers may attach,
// detach or delete elements mid-event: a detached observer is not called
// again, even for the current event, and after the element is deleted
// nothing more of it runs and the parent is not told. An exception from an
// observer reaches the sender; the parent is not told.
//
// Main thread only.

#include "zudadu/base/fb/Rect.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/zududi/MouseCallback.h"
#include "zudadu/uilibs/mui/MuObserver.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mui {

class MuCommon;
class MuContainer;
class MuLayoutCheckObserver;

class MuElement : public MuObserver, public zududi::MouseCallback {
public:
  // Disable reasons.
  enum : uint32_t { disabledByUser = 1, disabledByLock = 2 };

  // Does not add the element to the parent: the kind's create function
  // does that.
  MuElement(MuContainer* parent, const char* name, const char* label);
  ~MuElement() override;
  MuElement(const MuElement&) = delete;
  MuElement& operator=(const MuElement&) = delete;

  // Appends the observer (it may stand in the list more than once), or
  // removes every occurrence, also from the events in progress.
  void attachObserver(MuObserver* observer, bool attach);
  // Delivers an event that arose at source to the observers, then to the
  // parent. (The observer entry inherited from MuObserver, which takes the
  // code as a plain number, keeps its default dispatch: an element that
  // observes another one gets its hooks called.)
  void notify(MuElement* source, MuEvent code);

  void setEnabled(bool enabled);
  void setLocked(bool locked);
  // The element and all its ancestors are shown.
  bool isVisible();
  // Names of the element and its named ancestors below the root, joined
  // by "."; null for a root.
  plat::String path() const;

  // The own style record, else the nearest ancestor's (fatal "parent"
  // when none has one).
  const plat::Markup::Style& effectiveStyle() const;
  // The own record, created with the defaults when missing.
  plat::Markup::Style& style();
  void setStyleTextColour(const char* name);
  void setStyleBackgroundColour(const char* name);
  void setStyleSize(int size);

  // The root of the element's tree (fatal "element" for null).
  static MuElement* findDialog(MuElement* element);

  // ---- Virtual operations.
  virtual void setShown(bool shown);
  virtual bool isShown();
  virtual bool isLocked();
  // Bridge focus, then focusChanged on the root of the tree.
  virtual void setFocus();
  virtual bool hasFocus();
  virtual MuElement* focusedElement();
  virtual void setTooltip(const char* text);
  virtual void resize(const fb::Size& size);
  virtual fb::Size size();
  virtual void move(const fb::Point& point);
  // Relative to the parent's child origin.
  virtual fb::Point position();
  // Fatal "parent" without a parent (a dialog overrides it).
  virtual fb::Point absolutePosition();
  // What the element wants; ask through the cached forms below.
  virtual int preferredWidth(int height);
  virtual int preferredHeight(int width);
  // Copies the five fields into the own record, then styleChanged.
  virtual void setStyle(const plat::Markup::Style& style);
  virtual void styleChanged();
  virtual void ensureVisible(const fb::Rect& rect);
  virtual void repaint(const fb::Rect& rect);
  virtual void setWidths(int labelWidth, int fieldWidth);
  virtual int labelWidth();
  virtual const char* typeName();
  // "shown", "enabled", "locked", "pos", "size" and "label" lines.
  virtual plat::DString stateDump();
  virtual plat::DString itemsDump();
  // Null path: the element itself; anything else: null here.
  virtual MuElement* findElement(const char* path);
  virtual void updateLayout();
  virtual bool automationAction(const char* action, const char* argument);
  // Passed to the mouse delegate; false without one.
  bool mouseEvent(const zududi::MouseEvent& event) override;
  // Reports "Overflowing by %d units" when the height is below the
  // preferred height at the current width.
  virtual void checkLayout(MuLayoutCheckObserver* checker);
  // Called after each change of the disable word.
  virtual void enabledChanged();
  // Called on the root of the tree when an element below it took the
  // focus with setFocus.
  virtual void focusChanged(MuElement* element);

  // ---- Preferred sizes as containers ask for them: answered from a small
  // cache per element and extent, else from the virtual operations above
  // (and remembered). Containers ask their children only through these.
  int cachedPreferredWidth(int height);
  int cachedPreferredHeight(int width);
  // Drops the cached sizes of the element and of every ancestor. Called by
  // every change of what feeds a preferred size (text, images, style,
  // spacing and margins, children and their order, visibility, items,
  // columns and rows, pane sizes); the base calls it for style changes and
  // setShown, containers for adding, removing and ordering children.
  void preferredSizeChanged();

  // ---- Plain access.
  MuCommon* common() const { return common_.get(); }
  // Owned from now on; replaces (and deletes) a previous bridge.
  void setCommon(std::unique_ptr<MuCommon> common);
  MuContainer* parent() const { return parent_; }
  const char* name() const { return name_.get(); }
  const char* label() const { return label_.get(); }
  void setLabel(const char* label) { label_.assign(label); }
  uint32_t disabled() const { return disabled_; }
  const plat::Markup::Style* ownStyle() const { return style_.get(); }
  int observerCount() const { return (int)observers_.size(); }
  zududi::MouseCallback* mouseDelegate() const { return mouseDelegate_; }
  void setMouseDelegate(zududi::MouseCallback* delegate) { mouseDelegate_ = delegate; }

private:
  // The last few answers for one direction, keyed by the other extent.
  class SizeCache {
  public:
    bool find(int key, int& value) const;
    void store(int key, int value);
    void clear() { count_ = next_ = 0; }

  private:
    static constexpr int slots = 4;
    int32_t keys_[slots];
    int32_t values_[slots];
    uint8_t count_ = 0;
    uint8_t next_ = 0;
  };

  // Drops the cached sizes of the element and of everything below it.
  void dropSubtreeSizes();
  // After a change of the own style record: styleChanged, then the sizes
  // of the subtree and of the ancestors are dropped.
  void styleSet();

  // One event in progress on this element, living on notify's stack.
  struct NotifyFrame {
    std::vector<MuObserver*> pending;
    NotifyFrame* previous = nullptr;
    bool destroyed = false;
  };

  void setDisabledBit(uint32_t bit, bool set);

  std::unique_ptr<MuCommon> common_;
  std::vector<MuObserver*> observers_;
  NotifyFrame* pendingNotify_ = nullptr;
  plat::String label_;
  plat::String name_;
  MuContainer* parent_;
  uint32_t disabled_ = 0;
  std::unique_ptr<plat::Markup::Style> style_;
  zududi::MouseCallback* mouseDelegate_ = nullptr;
  SizeCache widthCache_, heightCache_;
};

} // namespace mui
