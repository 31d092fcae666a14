/*
 * Supplies defaults for parents without a popup root or drag support; destroying the dropped
 * payload needs WDragDropData complete.
 */
#include "zudadu/uilibs/wvw/WParent.h"

#include "zudadu/uilibs/wvw/WDragDropData.h"

namespace wvw {

WParent::~WParent() = default;
WRoot* WParent::rootOrigin(fb::Point&) { return nullptr; }
void WParent::startDrag(std::unique_ptr<WDragDropData>) {}

WRoot::~WRoot() = default;

} // namespace wvw
