/*
 * Gives the listener interface its virtual destructor.
 */
#include "zudadu/base/zududi/MouseCallback.h"

namespace zududi {

MouseCallback::~MouseCallback() = default;

} // namespace zududi
