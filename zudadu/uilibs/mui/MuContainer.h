#pragma once
// mui::MuContainer: the abstract base of every element that holds children
// (dialogs, layouts, pagers, splitters, scroll areas, frames). It owns its
// children from addChild until removeChild, deleteChildren or its own end,
// and walks them (in childAt order) to search by path, find the focus,
// report locks, check the layout and pass on style changes.

#include "zudadu/uilibs/mui/MuElement.h"

#include <memory>

namespace mui {

class MuContainer : public MuElement {
public:
  MuContainer(MuContainer* parent, const char* name);

  // Fatal "element" for null; otherwise removeChild.
  void remove(MuElement* element);

  // ---- Child interface.
  virtual MuElement* childAt(int index) = 0;
  virtual int childCount() = 0;
  // Lays out the own children, then tells the parent.
  virtual void childLayoutChanged();
  virtual void addChild(std::unique_ptr<MuElement> child) = 0;
  // Removes and deletes the child.
  virtual void removeChild(MuElement* child) = 0;
  // Offset of the children's coordinate origin; (0, 0) here.
  virtual fb::Point childOrigin();
  virtual void layoutChildren();
  virtual void deleteChildren();

  // ---- Element operations that walk the children.
  const char* typeName() override;
  // Own lock bit, or a shown child that is locked.
  bool isLocked() override;
  MuElement* focusedElement() override;
  // Unnamed children are searched with the whole path; the first match
  // in child order wins.
  MuElement* findElement(const char* path) override;
  void checkLayout(MuLayoutCheckObserver* checker) override;
  void styleChanged() override;
  void resize(const fb::Size& size) override;
  void updateLayout() override;
};

} // namespace mui
