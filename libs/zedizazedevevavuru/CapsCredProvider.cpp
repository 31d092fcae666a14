/*
 * Keeps the client and validator it is given; the base Validator's accept agrees to every request
 * without looking at it.
 */
#include "libs/zedizazedevevavuru/CapsCredProvider.h"

namespace zedizazedevevavuru {

CapsCredProvider::Outcome::~Outcome() = default;

CapsCredProvider::Validator::~Validator() = default;

bool CapsCredProvider::Validator::accept(CapsRequest*) { return true; }

CapsCredProvider::CapsCredProvider(CapsClient* client_, Validator* validator_)
  : client(client_), validator(validator_) {}

CapsCredProvider::~CapsCredProvider() = default;

} // namespace zedizazedevevavuru
