/*
 * Gives payloads a virtual destructor, so one can be deleted through its base.
 */
#include "zudadu/base/zududi/DragDropData.h"

namespace zududi {

DragDropData::~DragDropData() = default;

} // namespace zududi
