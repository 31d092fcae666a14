/*
 * Turns the text of the server's authentication settings into labels, parsed flows and the list of
 * security types to offer. The scheme functions index one fixed table, while the parsing functions
 * depend on a process-wide registry: a method name counts once registerMethod has stored it, so
 * the same text can parse differently before and after registration. computeSecTypes takes an
 * explicit type list as it stands; otherwise it picks the order of encryption levels and has
 * levelTypes walk the alternatives at each level. Functions that take a Configuration read the
 * settings and pass their text on.
 */
#include "zudadu/libs/svr/SAuthentication.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/libs/svr/SEncryption.h"
#include "zudadu/libs/svr/SvrMessages.h"

#include <cstring>
#include <map>
#include <string>
#include <strings.h>

namespace svr {

namespace {

// The comma expression runs the registration while this file's globals are initialised, so users
// of the class need no setup call for the message keys below.
const bool catalogueRegistered = (initMessageCatalogue(), true);

const char kSystemScheme[] = "UNIX";

struct Scheme {
  const char* name;
  const char* label;
  const char* description;
  // Label and description are formatted with the system scheme name.
  bool labelArg, descArg;
  // The label is that of scheme 2, " + " and the text of this key.
  const char* secondFactor;
};

// A row's position is its scheme number, so rows must keep their order and match schemeCount;
// describe(2) also relies on SystemAuth being the third row.
const Scheme kSchemes[] = {
  {"None", "svr_sauthentication_none", "svr_sauthentication_desc_none", false, false, nullptr},
  {"ZizAuth", "svr_sauthentication_ziz_password", "svr_sauthentication_desc_ziz_password",
   false, false, nullptr},
  {"SystemAuth", "svr_sauthentication_system_password",
   "svr_sauthentication_desc_system_password", true, true, nullptr},
  {"SingleSignOn,SystemAuth", "svr_sauthentication_single_sign_on",
   "svr_sauthentication_desc_single_sign_on", false, false, nullptr},
  {"InteractiveSystemAuth", "svr_sauthentication_interactivesystem",
   "svr_sauthentication_desc_interactivesystem", true, true, nullptr},
  {"Certificate", "svr_sauthentication_public_key", "svr_sauthentication_desc_public_key",
   false, false, nullptr},
  {"SystemAuth+Radius", nullptr, "svr_sauthentication_desc_system_radius", false, true,
   "svr_sauthentication_radius"},
  {"SystemAuth+Duo", nullptr, "svr_sauthentication_desc_system_duo", false, true,
   "svr_sauthentication_duo"},
  {"SystemAuth+SecurID", nullptr, "svr_sauthentication_desc_system_securid", false, true,
   "svr_sauthentication_securid"},
};

// Method registry: names in ascending byte order.
struct Registry {
  // methodKind returns 0 for a missing name, so a name stored with kind 0 would count as not
  // registered.
  std::map<std::string, uint32_t> kinds;
  std::vector<void (*)()> listeners;
};

Registry& registry() {
  // Built on first use, so a registerMethod call from another file's static initialiser finds it
  // ready.
  static Registry r;
  return r;
}

// Compares the whole text: "none" passes, but "None+SystemAuth" is a chain whose first piece is
// looked up in the registry like any method name.
bool isNone(const std::string& s) { return strcasecmp(s.c_str(), "None") == 0; }

// The pieces of text between the separators (empty ones kept).
std::vector<std::string> split(const char* text, char sep) {
  std::vector<std::string> out;
  // strToken works through a mutable pointer, so it gets a private copy; a null text is treated as
  // an empty one.
  std::string copy = text ? text : "";
  char* cursor = copy.data();
  while (char* piece = plat::strToken(&cursor, sep)) out.emplace_back(piece);
  return out;
}

const char* setting(const plat::Configuration& config, const char* name) {
  return config.getStringParam(name)->getValuePtr();
}

// The types one encryption level (0: none, 1: at least 128-bit, 2:
// 256-bit) contributes for each alternative of the authentication text.
void levelTypes(const char* auth, int level, fb::SecTypeList& out) {
  static const char* const suffixes[] = {"ne", ":128+", ":256+"};
  std::string suffix = suffixes[level];
  // With SystemAuth registered as kind 1, "SingleSignOn,SystemAuth" parses "SSO:128+" and then
  // "RA2:128+" at level 1, and "SSOne" and then "RA2ne" at level 0. SingleSignOn is recognised by
  // name and needs no registration.
  for (const std::string& piece : split(auth, ',')) {
    uint32_t kind = SAuthentication::methodKind(piece.c_str());
    if (isNone(piece)) {
      fb::secTypes::parseSecTypes(("RA2" + suffix).c_str(), out);
      // Added at level 0 alone, so AlwaysOn and AlwaysMaximum do not add it for "None".
      if (level == 0) out.push_back(fb::secTypes::secTypeNone);
    } else if (strcasecmp(piece.c_str(), "SingleSignOn") == 0) {
      fb::secTypes::parseSecTypes(("SSO" + suffix).c_str(), out);
    } else if (!piece.empty() && piece.find('+') == std::string::npos && kind == 1) {
      fb::secTypes::parseSecTypes(("RA2" + suffix).c_str(), out);
      if (level == 0 && strcasecmp(piece.c_str(), "ZizAuth") == 0)
        out.push_back(fb::secTypes::secTypeZizAuth);
    }
  }
}

} // namespace

int SAuthentication::schemeIndex(const char* name) {
  if (!name) return customScheme;
  for (int i = 0; i < schemeCount; i++)
    if (strcasecmp(name, kSchemes[i].name) == 0) return i;
  return customScheme;
}

plat::String SAuthentication::schemeName(int index, const char* def) {
  return plat::String(index >= 0 && index < schemeCount ? kSchemes[index].name : def);
}

plat::String SAuthentication::describe(int index) {
  if (index == customScheme) return plat::String(LOC_TRANSLATE("svr_sauthentication_custom"));
  // 9 was answered above, so this rejects negatives and 10 upwards, and the table index stays
  // within 0 to 8.
  if (index < 0 || index > customScheme) return plat::String("");
  const Scheme& s = kSchemes[index];
  // Must come before the label is used, because these rows have a null label. The recursion is one
  // level deep, as scheme 2 has no second factor.
  if (s.secondFactor) {
    plat::DString text("%s + %s", describe(2).c_str(), LOC_TRANSLATE(s.secondFactor));
    return plat::String(text.get());
  }
  if (s.labelArg) return plat::String(loc::translateFormat(s.label, kSystemScheme).get());
  return plat::String(LOC_TRANSLATE(s.label));
}

plat::String SAuthentication::describeLong(int index) {
  if (index < 0 || index >= schemeCount) return plat::String("");
  const Scheme& s = kSchemes[index];
  if (s.descArg) return plat::String(loc::translateFormat(s.description, kSystemScheme).get());
  return plat::String(LOC_TRANSLATE(s.description));
}

const char* SAuthentication::systemSchemeName() { return kSystemScheme; }

int SAuthentication::currentScheme(const plat::Configuration& config) {
  if (!SEncryption::isAutoSecurityTypes(config)) return customScheme;
  return schemeIndex(setting(config, "Authentication"));
}

void SAuthentication::registerMethod(const char* name, uint32_t kind, bool enable) {
  Registry& r = registry();
  std::string key = name ? name : "";
  if (enable)
    r.kinds[key] = kind;
  else
    r.kinds.erase(key);
  // A listener added by a listener is called from the next change on.
  std::vector<void (*)()> listeners = r.listeners;
  // The map is already updated, so a listener that calls methodKind sees the new state. Listeners
  // also run when an erase found nothing to remove.
  for (void (*fn)() : listeners) fn();
}

uint32_t SAuthentication::methodKind(const char* name) {
  const Registry& r = registry();
  auto it = r.kinds.find(name ? name : "");
  return it == r.kinds.end() ? 0 : it->second;
}

void SAuthentication::addRegistryListener(void (*listener)()) {
  if (listener) registry().listeners.push_back(listener);
}

qnauth::SAuthFlows SAuthentication::parseFlows(const char* text, bool strict) {
  qnauth::SAuthFlows flows;
  for (const std::string& alt : split(text, ',')) {
    if (alt.empty()) continue;
    if (isNone(alt)) {
      // A flow without methods is how "None" is represented; flowsAllowNone and flowsToText both
      // test for it.
      flows.add(qnauth::SAuthFlow());
      continue;
    }
    qnauth::SAuthFlow flow;
    bool invalid = false;
    for (const std::string& piece : split(alt.c_str(), '+')) {
      uint32_t kind = methodKind(piece.c_str());
      // An empty piece, as in "SystemAuth++Duo", is looked up too and is normally unknown. A
      // lenient parse goes on to the next piece but remembers that the alternative is spoilt.
      if (kind == 0) {
        if (strict) throw plat::ExceptionFmt("Unknown auth method \"%s\"", piece.c_str());
        invalid = true;
        continue;
      }
      flow.push_back({kind, plat::String(piece.c_str())});
    }
    // The whole alternative is dropped, not just the unknown method: if Duo is not registered,
    // "SystemAuth+Duo" must not shrink to "SystemAuth". An empty flow is refused here because it
    // would mean no authentication.
    if (!invalid && !flow.empty()) flows.add(std::move(flow));
  }
  return flows;
}

plat::String SAuthentication::flowsToText(const qnauth::SAuthFlows& flows) {
  // The text is normalised on the way through: "none,,SystemAuth", parsed with SystemAuth
  // registered, comes back as "None,SystemAuth".
  std::string text;
  for (const qnauth::SAuthFlow& flow : flows) {
    if (!text.empty()) text += ",";
    if (flow.empty()) {
      text += "None";
      continue;
    }
    std::string alt;
    for (const qnauth::SAuthMethod& m : flow) {
      if (!alt.empty()) alt += "+";
      alt += m.name.c_str();
    }
    text += alt;
  }
  return plat::String(text.c_str());
}

bool SAuthentication::flowsAllowNone(const char* text) {
  for (const qnauth::SAuthFlow& flow : parseFlows(text, false))
    if (flow.empty()) return true;
  return false;
}

bool SAuthentication::flowsUseMethod(const char* method, const char* text, const char* fallback) {
  // Parsing is lenient, so a method named only in a dropped alternative does not count as used.
  if (parseFlows(text, false).hasMethod(method)) return true;
  return fallback && parseFlows(fallback, false).hasMethod(method);
}

bool SAuthentication::configHasKindOne(const plat::Configuration& config) {
  return parseFlows(setting(config, "Authentication"), false).hasKind(1);
}

std::vector<plat::String> SAuthentication::singleMethods(const char* text) {
  std::vector<plat::String> out;
  for (const std::string& piece : split(text, ',')) {
    if (piece.empty() || piece.find('+') != std::string::npos) continue;
    uint32_t kind = methodKind(piece.c_str());
    // Each piece keeps the spelling it has in the text, so "none" is returned as "none".
    if (isNone(piece) || kind == 1 || kind == 4) out.emplace_back(piece.c_str());
  }
  return out;
}

void SAuthentication::computeSecTypes(const char* secTypes, const char* encryption,
                                      const char* auth, fb::SecTypeList& out) {
  // An explicit list wins outright: encryption and auth are then not looked at.
  if (strcasecmp(secTypes ? secTypes : "", "<auto>") != 0) {
    fb::secTypes::parseSecTypes(secTypes, out);
    return;
  }
  // Types are appended in order of preference, so PreferOn and PreferOff make the same two calls
  // in opposite order. A null or unknown encryption name gives Custom and adds nothing.
  switch (SEncryption::encryptionIndex(encryption)) {
  case SEncryption::AlwaysMaximum: levelTypes(auth, 2, out); break;
  case SEncryption::AlwaysOn: levelTypes(auth, 1, out); break;
  case SEncryption::PreferOn:
    levelTypes(auth, 1, out);
    levelTypes(auth, 0, out);
    break;
  case SEncryption::PreferOff:
    levelTypes(auth, 0, out);
    levelTypes(auth, 1, out);
    break;
  case SEncryption::AlwaysOff: levelTypes(auth, 0, out); break;
  default: break;
  }
}

void SAuthentication::secTypesFromConfig(const plat::Configuration& config,
                                         fb::SecTypeList& out) {
  // All three settings are read before the call, so a missing one throws while out is still
  // unchanged.
  computeSecTypes(setting(config, "SecurityTypes"), setting(config, "Encryption"),
                  setting(config, "Authentication"), out);
}

} // namespace svr
