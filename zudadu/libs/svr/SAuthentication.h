#pragma once
// svr::SAuthentication: how the installed server authenticates connecting
// users. The named schemes a settings user chooses from (whole values of
// the server's "Authentication" setting) with their localised labels and
// descriptions; the text syntax of "Authentication" (comma-separated
// alternatives of "+"-chained methods, "None" for no authentication); a
// process-wide registry of method names and their kinds; and the list of
// security types the server offers from its "SecurityTypes", "Encryption"
// and "Authentication" settings.
//
// Schemes: 0 "None", 1 "ZizAuth", 2 "SystemAuth", 3
// "SingleSignOn,SystemAuth", 4 "InteractiveSystemAuth", 5 "Certificate",
// 6 "SystemAuth+Radius", 7 "SystemAuth+Duo", 8 "SystemAuth+SecurID";
// 9 stands for a custom setting.

#include "zudadu/base/plat/String.h"
#include "zudadu/libs/fb/SecTypes.h"
#include "zudadu/libs/qnauth/SAuthFlows.h"

#include <cstdint>
#include <vector>

namespace plat {
class Configuration;
}

namespace svr {

class SAuthentication {
public:
  enum { schemeCount = 9, customScheme = 9 };

  // 0 to 8 by name (case ignored); 9 for anything else, also null.
  static int schemeIndex(const char* name);
  // The scheme's name for 0 to 8, else a copy of def (null stays null).
  static plat::String schemeName(int index, const char* def);
  // The localised label of a scheme ("Custom" for 9); an empty text for
  // other numbers.
  static plat::String describe(int index);
  // The localised description of a scheme 0 to 8; an empty text otherwise.
  static plat::String describeLong(int index);
  // "UNIX": the platform's own login authentication as shown to users.
  static const char* systemSchemeName();
  // 9 unless "SecurityTypes" is "<auto>", else the scheme of
  // "Authentication". A missing setting throws "Parameter %s not found".
  static int currentScheme(const plat::Configuration& config);

  // Method registry: enable inserts the name (or sets its kind), otherwise
  // erases it; then every listener is called once, in the order added.
  static void registerMethod(const char* name, uint32_t kind, bool enable);
  // The kind of a registered method name (bytes, case-sensitive); 0 when
  // not registered.
  static uint32_t methodKind(const char* name);
  static void addRegistryListener(void (*listener)());

  // Parses an "Authentication" value. A method that is not registered
  // makes a strict parse throw plat::Exception "Unknown auth method
  // \"<name>\"", and a lenient one drop its alternative. Empty alternatives
  // are skipped; "None" (case ignored) adds a flow without methods.
  static qnauth::SAuthFlows parseFlows(const char* text, bool strict);
  // "None" for a flow without methods, else its names joined by "+";
  // flows joined by ",".
  static plat::String flowsToText(const qnauth::SAuthFlows& flows);
  // Whether the (leniently parsed) text allows no authentication.
  static bool flowsAllowNone(const char* text);
  // Whether the text uses the method (exact name), or, when it does not
  // and a fallback text is given, whether the fallback does.
  static bool flowsUseMethod(const char* method, const char* text, const char* fallback);
  // Whether "Authentication" of config uses a method of kind 1.
  static bool configHasKindOne(const plat::Configuration& config);
  // The alternatives of the text that are "None" or a single registered
  // method of kind 1 or 4, in order.
  static std::vector<plat::String> singleMethods(const char* text);

  // Appends the security types to offer: those of secTypes when it is not
  // "<auto>" (case ignored); otherwise, level by level as the encryption
  // mode orders them, those of each alternative of auth.
  static void computeSecTypes(const char* secTypes, const char* encryption, const char* auth,
                              fb::SecTypeList& out);
  // computeSecTypes with "SecurityTypes", "Encryption" and
  // "Authentication" of config.
  static void secTypesFromConfig(const plat::Configuration& config, fb::SecTypeList& out);
};

} // namespace svr
