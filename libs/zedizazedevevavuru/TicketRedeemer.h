#pragma once
// zedizazedevevavuru::TicketRedeemer: exchanges one sign-in ticket for a
// token by one capabilities request to the authentication service
// (POST "/authentication/1.1/tickets/redeem" with {"ticket": ...}). Only a
// 200 reply holding a JSON object succeeds; every other end, a reply that
// is not such an object included, reaches redeemFailed.

#include "libs/zedizazedevevavuru/CapsRequest.h"

#include <memory>

namespace plat {
class JsonObject;
}

namespace zedizazedevevavuru {

class CapsClient;

class TicketRedeemer : public CapsRequestCallback {
public:
  class Callback {
  public:
    // The reply object, valid during the call only.
    virtual void redeemComplete(const plat::JsonObject& reply) = 0;
    // The error that ended the request, valid during the call only.
    virtual void redeemFailed(const hosted::HostedException& error) = 0;
    virtual ~Callback();
  };

  // Both must outlive the redeemer.
  TicketRedeemer(CapsClient* client, Callback* callback);
  // A running request goes unreported.
  ~TicketRedeemer() override;
  TicketRedeemer(const TicketRedeemer&) = delete;
  TicketRedeemer& operator=(const TicketRedeemer&) = delete;

  // Starts redeeming ticket; a redemption still running is abandoned (its
  // outcome is never reported).
  void redeem(const char* ticket);

  // CapsRequestCallback
  void requestComplete(CapsRequest* request, const plat::MBuf<unsigned char>& body,
                       const char* contentType) override;
  void requestFailed(CapsRequest* request, const hosted::HostedException& error) override;
  bool isSuccess(CapsRequest* request, int status) override;

private:
  Callback* callback;
  CapsClient* client;
  std::unique_ptr<CapsRequest> request;
};

} // namespace zedizazedevevavuru
