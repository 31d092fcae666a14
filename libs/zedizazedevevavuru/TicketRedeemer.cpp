/*
 * Posts a ticket as JSON and turns the answer into one callback. redeem creates a CapsRequest that
 * reports to this object; isSuccess picks the status that leads to requestComplete, and failures
 * of the request arrive in requestFailed. Both move the request out of the member before
 * reporting, so redeem may be called again from the callback.
 */
#include "libs/zedizazedevevavuru/TicketRedeemer.h"

#include "libs/zedizazedevevavuru/CapsClient.h"
#include "zudadu/base/plat/Json.h"

namespace zedizazedevevavuru {

namespace {
const char* const redeemPath = "/authentication/1.1/tickets/redeem";
}

TicketRedeemer::Callback::~Callback() = default;

TicketRedeemer::TicketRedeemer(CapsClient* client_, Callback* callback_)
  : callback(callback_), client(client_) {}

TicketRedeemer::~TicketRedeemer() = default;

void TicketRedeemer::redeem(const char* ticket) {
  // Abandoned even when this ticket cannot be sent (rendering it throws).
  request.reset();
  plat::JsonObject object;
  object.set("ticket", plat::JsonRef(new plat::JsonString(ticket)));
  plat::String text = object.toString();
  plat::MBuf<unsigned char> body(text.length(), (const unsigned char*)text.c_str(), false);
  request = std::make_unique<CapsRequest>(client, CapsClient::AuthService, redeemPath, this, "POST",
                                          body);
  request->start();
}

bool TicketRedeemer::isSuccess(CapsRequest*, int status) { return status == 200; }

void TicketRedeemer::requestComplete(CapsRequest*, const plat::MBuf<unsigned char>& body,
                                     const char* contentType) {
  // Destroyed on the way out, after the callback: body lives in it.
  std::unique_ptr<CapsRequest> done = std::move(request);
  Callback* cb = callback;
  plat::JsonRef reply;
  try {
    reply = plat::JsonValue::parseHttpBody((const char*)body.data(), (size_t)body.length(),
                                           contentType);
    // Called for its check alone: a reply such as [1] parses but throws here, inside the try. The
    // redeemComplete call stays outside, so an exception from the callback is not reported as bad
    // JSON.
    reply->asObject();
  } catch (const plat::Exception& e) {
    cb->redeemFailed(hosted::HostedException(hosted::HostedException::AreaApplication,
                                             hosted::HostedException::JSON, e.message));
    return;
  }
  cb->redeemComplete(reply->asObject());
}

void TicketRedeemer::requestFailed(CapsRequest*, const hosted::HostedException& error) {
  std::unique_ptr<CapsRequest> done = std::move(request);
  Callback* cb = callback;
  cb->redeemFailed(error);
}

} // namespace zedizazedevevavuru
