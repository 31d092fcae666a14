/*
 * Keeps the interface's virtual destructor in a single translation unit.
 */
#include "zudadu/base/http/NativeHttpSslFactory.h"

namespace http {

NativeHttpSslFactory::~NativeHttpSslFactory() = default;

} // namespace http
