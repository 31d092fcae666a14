#pragma once
// hosted::HostedException: the one error the cloud client hands to its
// callers. It says in which phase of the cloud protocol a failure happened
// (the area), what went wrong as a short word (the code) and, when a proxy
// failure caused it, the proxy's failure kind. The message reads
// "Hosted <area> error", then ": <detail>" parts. A value type: it owns no
// heap memory and is copied whole.

#include "zudadu/base/plat/Exception.h"

namespace hosted {

class HostedException : public plat::Exception {
public:
  enum Area {
    AreaNoError = 0,
    AreaConfiguration = 1,
    AreaBootstrap = 2,
    AreaDiscovery = 3,
    AreaConnectionBroker = 4,
    AreaRendezvous = 5,
    AreaDataRelay = 6,
    AreaPeerToPeer = 7,
    AreaApplication = 8,
  };
  enum { CodeSize = 32, ProxyReasonSize = 64 };

  // Codes with their descriptions (used when no detail is given).
  static const char* const Network;      // "Network failure"
  static const char* const BED;          // "Invalid BED"
  static const char* const JSON;         // "Invalid JSON"
  static const char* const ConfigPkg;    // "Invalid Bootstrap package"
  static const char* const AppData;      // "Handshake could not be started"
  static const char* const PeerAppData;  // "Peer sent invalid handshake"
  static const char* const GeneralError; // no description

  // code null: "GeneralError"; detail null: the code's description, if any.
  HostedException(int area, const char* code, const char* detail);
  // A failure of the network, HTTP or proxy layers: an HTTP status gives
  // an "HTTP..." code, anything else "Network"; a proxy failure leaves its
  // kind in proxyReason. detail may be null.
  HostedException(int area, const plat::Exception& cause, const char* detail);
  // A copy of other; an error of area 0 becomes a fresh "GeneralError"
  // under defaultArea.
  HostedException(int defaultArea, const HostedException& other);
  ~HostedException() override;

  HostedException(const HostedException&) = default;
  HostedException& operator=(const HostedException&) = default;

  // The absence of an error: area 0, "GeneralError".
  static HostedException noError();
  // The area's name ("Bootstrap" for 2); areas 0 to 8 only.
  static const char* areaName(int area);
  // The code of an HTTP status: the table's codes, else "HTTP" and the
  // reason phrase without blanks, cut to 31 bytes; -1 is "Network".
  static void httpStatusCode(int status, char (&out)[CodeSize]);
  // The HTTP status a cause carries, or false when it is no HTTP error.
  static bool httpStatusOf(const plat::Exception& cause, int* status);

  int area;
  char code[CodeSize];
  char proxyReason[ProxyReasonSize];

private:
  void start(int area);
};

} // namespace hosted
