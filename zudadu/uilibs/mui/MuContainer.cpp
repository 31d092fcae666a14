/*
 * Walks a container's children to answer questions about the whole tree below it and to pass
 * changes down. Layout changes travel the other way: each container lays out its own children and
 * then tells its parent, up to the root. Derived classes supply the child storage and the actual
 * layout, and childAt may return null, which the walks skip.
 */
#include "zudadu/uilibs/mui/MuContainer.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuCommon.h"

#include <cstring>
#include <string>

namespace mui {

MuContainer::MuContainer(MuContainer* parent, const char* name)
    : MuElement(parent, name, nullptr) {}

void MuContainer::remove(MuElement* element) {
  PLAT_ASSERT(element);
  removeChild(element);
}

void MuContainer::childLayoutChanged() {
  layoutChildren();
  if (parent()) parent()->childLayoutChanged();
}

fb::Point MuContainer::childOrigin() { return fb::Point(0, 0); }

void MuContainer::layoutChildren() {}

void MuContainer::deleteChildren() {}

const char* MuContainer::typeName() { return "container"; }

bool MuContainer::isLocked() {
  if (MuElement::isLocked()) return true;
  for (int i = 0; i < childCount(); i++) {
    MuElement* c = childAt(i);
    // A hidden child's lock does not count.
    if (c && c->isShown() && c->isLocked()) return true;
  }
  return false;
}

MuElement* MuContainer::focusedElement() {
  for (int i = 0; i < childCount(); i++) {
    MuElement* c = childAt(i);
    if (!c) continue;
    if (MuElement* f = c->focusedElement()) return f;
  }
  return nullptr;
}

MuElement* MuContainer::findElement(const char* path) {
  // A null path means the search has used up its names, so this container is the match.
  if (!path) return this;
  std::string first(path);
  const char* rest = nullptr;
  // "a.b.c" splits into "a", matched against the children, and "b.c", searched inside the matching
  // child. If that search fails, the loop goes on to later siblings, so two children may share a
  // name.
  if (const char* dot = strchr(path, '.')) {
    first.assign(path, dot - path);
    rest = dot + 1;
  }
  for (int i = 0; i < childCount(); i++) {
    MuElement* c = childAt(i);
    if (!c) continue;
    if (!c->name()) {
      if (MuElement* hit = c->findElement(path)) return hit;
    } else if (first == c->name()) {
      if (MuElement* hit = c->findElement(rest)) return hit;
    }
  }
  return nullptr;
}

void MuContainer::checkLayout(MuLayoutCheckObserver* checker) {
  for (int i = 0; i < childCount(); i++) {
    MuElement* c = childAt(i);
    if (c && c->isShown()) c->checkLayout(checker);
  }
}

void MuContainer::styleChanged() {
  // Children take the new style first, so they are up to date when this container reports its
  // changed size.
  for (int i = 0; i < childCount(); i++)
    if (MuElement* c = childAt(i)) c->styleChanged();
  if (common()) common()->styleChanged();
  preferredSizeChanged();
}

void MuContainer::resize(const fb::Size& size) {
  MuElement::resize(size);
  // Must follow the base call, so that the children are placed within the new size.
  layoutChildren();
}

void MuContainer::updateLayout() { layoutChildren(); }

} // namespace mui
