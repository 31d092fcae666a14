#pragma once
// wvw::WLayout: the container widget. Holds children at absolute positions
// in drawing order (the last is topmost), draws them, routes focus, keys
// and (when asked to) the pointer to them, and offers them the WParent
// interface, translating damage and requests into its own coordinates on
// the way up. It places nothing by itself: positions come from its owner.
//
// A layout never owns or deletes its children. A child destroyed first
// leaves the layout quietly; a layout destroyed first forgets its
// children's back-references to it. Main thread only.

#include "zudadu/uilibs/wvw/Widget.h"

#include <list>
#include <set>

namespace wvw {

class WLayout : public Widget, public WParent {
public:
  explicit WLayout(WLayout* parentLayout = nullptr, bool routesPointer = true);
  ~WLayout() override;

  // ---- Children.
  // At (0, 0), before the given child (at the end when null or absent).
  virtual void addChild(Widget* child, Widget* before = nullptr);
  // Attaches the child (which then repaints) when the layout is parented;
  // sends no other damage.
  virtual void insertChild(Widget* child, const fb::Point& position, Widget* before = nullptr);
  virtual void addChildAt(Widget* child, const fb::Rect& rect, Widget* before = nullptr);
  // A widget that is not a child is left alone.
  virtual void removeChild(Widget* child);
  // Damages the old and new places. Fatal "i != ws.end()" for a non-child.
  virtual void moveChild(Widget* child, const fb::Point& position);
  virtual void setChildRect(Widget* child, const fb::Rect& rect);
  virtual fb::Point childPosition(Widget* child);
  virtual fb::Rect childRect(Widget* child);

  // Gives the focus to a child (null: to none); false when the child does
  // not accept it.
  bool setFocusChild(Widget* child, bool reverse);
  Widget* focusChild() const { return focusChild_; }
  Widget* grabChild() const { return grabChild_; }
  // The children in drawing order.
  std::vector<Widget*> children() const;
  // Added to the children's extent by preferredSize.
  void setPadding(int right, int bottom) {
    padRight_ = right;
    padBottom_ = bottom;
  }
  // Enabling or disabling the layout does the same to every child.
  void setPropagateEnabled(bool propagate) { propagateEnabled_ = propagate; }

  // ---- Widget overrides.
  bool focusChanged(bool reverse, Widget* target) override;
  void coloursChanged() override;
  void setParent(WParent* parent, WInputHandler* parentHandler,
                 WMouseInputHandler* parentMouseHandler) override;
  void clearParent() override;
  void setMouseState(const fb::Point& position, uint8_t buttons) override;
  void pointerLeft() override;
  bool acceptsDragTypes(const std::vector<std::string>& types) override;
  bool dragOver(WDragDropData* data, const fb::Point& position) override;
  void dragEnded() override;
  void drop(WDragDropData* data, const fb::Point& position) override;
  void deliverKey(uint32_t keysym, bool down) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  // The children's extent (hidden ones included) plus the padding.
  fb::Size preferredSize() override;
  bool acceptsFocus() override;
  void setEnabled(bool enabled) override;

  // ---- WParent, for the children (bell and isKeyDown serve both bases).
  void childDamaged(Widget* child, const fb::Region& region) override;
  void bell() override;
  using Widget::setFocus;
  void setFocus(Widget* child) override;
  using Widget::hasFocus;
  bool hasFocus(Widget* child) override;
  bool focusNext() override;
  bool focusPrev() override;
  bool isKeyDown(uint32_t keysym) override;
  plat::String getCutText() override;
  void setCutText(const char* text) override;
  void ensureVisible(Widget* child, const fb::Rect& rect) override;

  // Whether every draw first fills the whole layout with one colour
  // (then stored in colour), under all its children: text on it needs no
  // background of its own in that colour. false by default.
  virtual bool fillsBackground(plat::Colour* colour) const;

protected:
  // Fills r, clipped to the buffer, except under the opaque rectangles of
  // the visible children, which paint those pixels themselves.
  void fillBackground(fb::WritablePixelBuffer& pb, const fb::Rect& r, uint32_t pixel);

private:
  friend class Widget;

  struct Node {
    Widget* child;
    fb::Point position;
  };
  using NodeList = std::list<Node>;

  NodeList::iterator find(Widget* child);
  // Checked: a non-child is fatal.
  NodeList::iterator findChecked(Widget* child);
  // The topmost visible child containing p (skipping disabled ones when
  // asked); null for none.
  Widget* hitChild(const fb::Point& p, bool skipDisabled);
  bool focusStep(bool forward);
  // A child being destroyed: unlinked without calling into it.
  void forgetChild(Widget* child);
  void attach(Widget* child);

  Widget* focusChild_ = nullptr;
  Widget* grabChild_ = nullptr;
  NodeList ws_;
  // Counts the changes of ws_ (children added, taken away or moved).
  uint64_t changes_ = 0;
  std::set<Widget*> attached_;
  int padRight_ = 0, padBottom_ = 0;
  bool routesPointer_;
  bool propagateEnabled_ = false;
};

} // namespace wvw
