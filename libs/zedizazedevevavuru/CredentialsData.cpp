/*
 * Converts the cloud identity record to and from a BED map. fromBedMap starts from the defaults of
 * SCredentialsData, overwrites what the map holds and ends with checkComplete, so a record it
 * returns has its identity fields. toBedMap makes no such check. Both directions share the key
 * constants, which are the stored format: changing one makes existing maps lose that field.
 */
#include "libs/zedizazedevevavuru/CredentialsData.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"

namespace zedizazedevevavuru {

using hosted::BedMap;
using hosted::BedMapEntry;
using hosted::BedRef;

namespace {

const char* const KeyTeamId = "cloud/team-id";
const char* const KeyTeamName = "cloud/team-name";
const char* const KeyLabel = "label";
const char* const KeyCapsFeatures = "capsFeatures";
const char* const KeyServerId = "cloud/my-id";
const char* const KeyServerName = "cloud/my-name";
const char* const KeyServerSecret = "cloud/my-secret";
const char* const KeyPrincipal = "cloud/principal";
const char* const KeyPrincipalPassword = "cloud/principal-password";
const char* const KeyRenewFrom = "cloud/principal-renew-from";
const char* const KeyLastRenewalTime = "cloud/last-renewal-time";
const char* const KeyLastIsListening = "cloud/last-is-listening";

// A key with a null value counts as absent, so the field keeps its default.
hosted::BedValue* present(BedMap& m, const char* key) {
  BedMapEntry* e = m.find(key);
  return e ? e->value.get() : nullptr;
}

// An absent key leaves out unchanged; a value of another type throws from asString and ends the
// whole conversion.
void readString(BedMap& m, const char* key, plat::String& out) {
  if (hosted::BedValue* v = present(m, key)) out = v->asString().value;
}

void readTime(BedMap& m, const char* key, int64_t& out) {
  if (hosted::BedValue* v = present(m, key)) out = v->asTime().value;
}

void putString(BedMap& m, const char* key, const plat::String& value) {
  if (value) m.append(key, BedRef(new hosted::BedString(value.get())));
}

} // namespace

void SCredentialsData::checkComplete() const {
  // The label, the features, lastRenewalTime and lastIsListening may be missing. renewFrom
  // defaults to -1, so a map without that key fails here.
  PLAT_ASSERT_THROW(serverId && serverName && serverSecret && team.name && team.id && principal && principalPassword && renewFrom >= 0);
}

SCredentialsData SCredentialsData::fromBedMap(hosted::BedValue& value) {
  BedMap& m = value.asMap();
  SCredentialsData d;
  readString(m, KeyTeamId, d.team.id);
  readString(m, KeyTeamName, d.team.name);
  readString(m, KeyLabel, d.team.label);
  if (hosted::BedValue* v = present(m, KeyCapsFeatures)) {
    const char* list = v->asString().value.c_str();
    // An empty text is an empty set (as it is written), not one empty name.
    d.team.capsFeatures = *list ? plat::StringSet(list, ',') : plat::StringSet();
  }
  readString(m, KeyServerId, d.serverId);
  readString(m, KeyServerName, d.serverName);
  readString(m, KeyServerSecret, d.serverSecret);
  readString(m, KeyPrincipal, d.principal);
  readString(m, KeyPrincipalPassword, d.principalPassword);
  readTime(m, KeyRenewFrom, d.renewFrom);
  readTime(m, KeyLastRenewalTime, d.lastRenewalTime);
  if (hosted::BedValue* v = present(m, KeyLastIsListening)) d.lastIsListening = v->asBool().value;
  d.checkComplete();
  return d;
}

BedRef SCredentialsData::toBedMap() const {
  BedMap* m = new BedMap;
  // ref owns the map from here on, so it is freed if an append throws.
  BedRef ref(m);
  putString(*m, KeyServerId, serverId);
  putString(*m, KeyServerName, serverName);
  putString(*m, KeyServerSecret, serverSecret);
  putString(*m, KeyTeamId, team.id);
  putString(*m, KeyTeamName, team.name);
  putString(*m, KeyPrincipal, principal);
  putString(*m, KeyPrincipalPassword, principalPassword);
  if (renewFrom >= 0)
    m->append(KeyRenewFrom, BedRef(new hosted::BedTime(renewFrom)));
  putString(*m, KeyLabel, team.label);
  plat::DString caps;
  // Features a and b become "a,b", which fromBedMap splits at the comma, so a name must hold none.
  // No features give an empty text, written all the same.
  for (const plat::String& f : team.capsFeatures) {
    if (!caps.empty()) caps.append(",");
    caps.append(f.get());
  }
  m->append(KeyCapsFeatures, BedRef(new hosted::BedString(caps.c_str())));
  // A negative time is left out and reads back as the default 0.
  if (lastRenewalTime >= 0)
    m->append(KeyLastRenewalTime, BedRef(new hosted::BedTime(lastRenewalTime)));
  m->append(KeyLastIsListening, BedRef(new hosted::BedBool(lastIsListening)));
  return ref;
}

} // namespace zedizazedevevavuru
