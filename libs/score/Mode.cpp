/*
 * Translates between mode numbers, names and labels. One table indexed by mode number serves both
 * directions, so its order must match the enum of Mode.
 */
#include "libs/score/Mode.h"

#include "libs/score/ScoreMessages.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Exception.h"

#include <strings.h>

namespace score {

namespace {

// Runs during static initialisation, so modeLabel() needs no setup call.
const bool catalogueRegistered = (initMessageCatalogue(), true);

const char* const kNames[] = {"user", "service", "virtual"};

int indexOf(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < 3; i++)
    if (strcasecmp(name, kNames[i]) == 0) return i;
  // No match, null included, gives -1; isModeName() turns that into false, modeFromName() into an
  // exception.
  return -1;
}

} // namespace

int Mode::current = 0;
int Mode::instancePid = 0;
int Mode::instanceCounter = 0;

const char* Mode::currentModeName() {
  return current >= 0 && current < 3 ? kNames[current] : kNames[0];
}

const char* Mode::modeLabel(int mode) {
  switch (mode) {
  case service: return LOC_TRANSLATE("score_mode_service");
  case virtualMode: return LOC_TRANSLATE("score_mode_virtual");
  default: return LOC_TRANSLATE("score_mode_user");
  }
}

bool Mode::isModeName(const char* name) { return indexOf(name) >= 0; }

int Mode::modeFromName(const char* name) {
  int i = indexOf(name);
  if (i < 0) throw plat::Exception("Bad mode name");
  return i;
}

} // namespace score
