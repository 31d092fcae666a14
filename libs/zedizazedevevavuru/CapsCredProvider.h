#pragma once
// zedizazedevevavuru::CapsCredProvider: where a capabilities request gets
// its credentials (a bearer token, else a user and password) and whom it
// tells how a request that carried them ended.

#include "zudadu/base/plat/String.h"

#include <memory>

namespace hosted {
class HostedException;
}

namespace zedizazedevevavuru {

class CapsClient;
class CapsRequest;

class CapsCredProvider {
public:
  // What a provider makes of one request's end; the request destroys it.
  class Outcome {
  public:
    virtual ~Outcome();
  };

  // Takes part in the end of a request it accepts: told of its failure
  // (with the provider's outcome, when there is one) or of its success.
  class Validator {
  public:
    virtual ~Validator();
    virtual bool accept(CapsRequest* request);
    virtual void failed(Outcome* outcome) = 0;
    virtual void succeeded() = 0;
  };

  // client must outlive the provider; validator (not owned) may be null.
  explicit CapsCredProvider(CapsClient* client, Validator* validator = nullptr);
  virtual ~CapsCredProvider();
  CapsCredProvider(const CapsCredProvider&) = delete;
  CapsCredProvider& operator=(const CapsCredProvider&) = delete;

  // true with the token when the provider has one.
  virtual bool getBearerToken(plat::String& token) = 0;
  // true with both when the provider has both.
  virtual bool getUserPassword(plat::String& user, plat::String& password) = 0;
  // The outcome of a request that carried this provider's credentials; may
  // be null.
  virtual std::unique_ptr<Outcome> onSuccess(CapsRequest* request) = 0;
  virtual std::unique_ptr<Outcome> onFailure(CapsRequest* request,
                                             const hosted::HostedException& error) = 0;

  CapsClient* client;
  Validator* validator;
};

} // namespace zedizazedevevavuru
