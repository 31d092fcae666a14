#pragma once
// The cloud identity of a joined computer as a record, and its BED map form
// (the contents of "CloudCredentials.bed").

#include "libs/hosted/Bed.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/StringSet.h"

#include <cstdint>

namespace zedizazedevevavuru {

struct STeamData {
  plat::String id;
  plat::String name;
  plat::String label;
  // The team's capability features.
  plat::StringSet capsFeatures;
};

struct SCredentialsData {
  STeamData team;
  plat::String serverId;
  plat::String serverName;
  plat::String serverSecret;       // a secret of the joined computer
  plat::String principal;
  plat::String principalPassword;  // a secret of the joined computer
  int64_t renewFrom = -1;          // time (100 ns ticks since 1601), -1: none
  int64_t lastRenewalTime = 0;
  bool lastIsListening = true;

  // The record of a decoded map (BedBadType when it is not one, or when a
  // known key holds another type); unknown keys are ignored. A record that
  // lacks one of the identity fields throws plat::AssertionFail (catchable)
  // naming the rule.
  static SCredentialsData fromBedMap(hosted::BedValue& value);
  // A new map with the set fields, in a fixed order.
  hosted::BedRef toBedMap() const;

  // Throws plat::AssertionFail unless every identity field is set and
  // renewFrom >= 0.
  void checkComplete() const;
};

} // namespace zedizazedevevavuru
