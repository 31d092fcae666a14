/*
 * Builds errors that belong to the bootstrap area, from a code with an optional text or from
 * another exception, and supplies a fixed text for its two own codes when the caller gives none.
 */
#include "libs/hosted/HostedBootstrapException.h"

#include <cstring>

namespace hosted {

const char* const HostedBootstrapException::NoBootstrap = "BTPNoBootstrap";
const char* const HostedBootstrapException::BootstrapLimit = "BTPBootstrapLimit";

namespace {
// Compares the text of the code, not its address; a null or unfamiliar code yields null.
const char* ownMessage(const char* code) {
  if (code && !strcmp(code, HostedBootstrapException::NoBootstrap))
    return "No more Bootstrap servers";
  if (code && !strcmp(code, HostedBootstrapException::BootstrapLimit))
    return "Gave up after too many attempts";
  return nullptr;
}
} // namespace

HostedBootstrapException::HostedBootstrapException(const char* code, const char* message)
  : HostedException(AreaBootstrap, code, message ? message : ownMessage(code)) {}

HostedBootstrapException::HostedBootstrapException(const plat::Exception& cause)
  : HostedException(AreaBootstrap, cause, nullptr) {}

HostedBootstrapException::~HostedBootstrapException() = default;

} // namespace hosted
