#include "zudadu/base/plat/LogRouting.h"

namespace plat {
namespace logDetail {

String routingParamValue() { return String(); }

} // namespace logDetail
} // namespace plat
