#include "zudadu/libs/svr/SEncryption.h"

#include "zudadu/base/crypto/PasswordHash.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/ObfuscatedPassword.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/libs/svr/SvrMessages.h"

#include <cstring>
#include <strings.h>

namespace svr {

namespace {

const bool catalogueRegistered = (initMessageCatalogue(), true);

plat::LogSrc authLog("ZizAuthUtil");

struct ModeEntry {
  const char* name;
  const char* label;
  const char* display;
};

// Rows follow the order of the mode enum, since a mode number is used directly as the index.
const ModeEntry kModes[] = {
  {"AlwaysMaximum", "svr_sencryption_always_maximum", "svr_sencryption_always_maximum_display"},
  {"AlwaysOn", "svr_sencryption_always_on", "svr_sencryption_always_on_display"},
  {"PreferOn", "svr_sencryption_prefer_on", "svr_sencryption_custom_display"},
  {"PreferOff", "svr_sencryption_prefer_off", "svr_sencryption_custom_display"},
  {"AlwaysOff", "svr_sencryption_always_off", "svr_sencryption_custom_display"},
};

bool isMode(int mode) { return mode >= 0 && mode < 5; }

const char* userName(const char* user) { return user && *user ? user : "default"; }

// The obfuscated form's plain text; plat::Exception when it cannot be read.
plat::String deobfuscate(int length, const unsigned char* stored) {
  plat::MBuf<unsigned char> copy(length, stored, false);
  copy.setSecure(true);
  plat::String plain;
  plat::deobfuscatePasswd(plain, copy);
  return plain;
}

void logReadError(const char* user, const plat::Exception& e) {
  char buf[256];
  authLog.debug("Error getting password for %s user: %s", userName(user),
                  plat::formatException(buf, e));
  // The formatted error passes through a stack buffer, which is cleared once it has been logged.
  plat::secureZero(buf, sizeof(buf));
}

} // namespace

plat::String SEncryption::encryptionName(int mode, const char* def) {
  return plat::String(isMode(mode) ? kModes[mode].name : def);
}

int SEncryption::encryptionIndex(const char* name) {
  // strcasecmp needs two real strings, so null is answered before the loop.
  if (!name) return Custom;
  for (int i = 0; i < 5; i++)
    if (strcasecmp(name, kModes[i].name) == 0) return i;
  return Custom;
}

plat::String SEncryption::describeEncryption(int mode) {
  return plat::String(isMode(mode) ? LOC_TRANSLATE(kModes[mode].label) : "");
}

plat::String SEncryption::describeEncryptionShort(int mode) {
  return plat::String(isMode(mode) ? LOC_TRANSLATE(kModes[mode].display) : "");
}

bool SEncryption::isAutoSecurityTypes(const plat::Configuration& config) {
  return strcasecmp(config.getStringParam("SecurityTypes")->getValuePtr(), "<auto>") == 0;
}

int SEncryption::currentEncryption(const plat::Configuration& config) {
  if (!isAutoSecurityTypes(config)) return Custom;
  return encryptionIndex(config.getStringParam("Encryption")->getValuePtr());
}

plat::MBuf<unsigned char> SEncryption::makeStoredPassword(const char* plain, bool obfuscate) {
  if (!obfuscate) return crypto::passwordHashBinary(plain, 0);
  plat::MBuf<unsigned char> out;
  out.setSecure(true);
  plat::obfuscatePasswd(out, plain);
  return out;
}

void SEncryption::encodePasswordHex(plat::String& out, const char* plain, bool obfuscate) {
  plat::MBuf<unsigned char> stored = makeStoredPassword(plain, obfuscate);
  stored.setSecure(true);
  out = plat::binToHex((size_t)stored.length(), stored.data());
}

bool SEncryption::checkPassword(const char* candidate, int storedLength,
                                const unsigned char* stored, const char* user) noexcept {
  try {
    if (crypto::isPasswordHashBinary(storedLength, stored))
      return crypto::checkPasswordHashBinary(candidate, storedLength, stored);
    plat::String plain = deobfuscate(storedLength, stored);
    // An empty stored password counts as none: an empty candidate does not match it, and control
    // falls through to the error log below.
    if (plain.c_str()[0]) {
      size_t n = strlen(plain.get());
      // Lengths must agree first, because the comparison reads n bytes from both sides. A wrong
      // password returns from here, so it does not log "No password configured".
      return candidate && strlen(candidate) == n && plat::memEqualConstTime(candidate, plain.get(), n);
    }
  } catch (plat::Exception& e) {
    logReadError(user, e);
  } catch (...) {
    // Out of memory and the like: no match.
  }
  authLog.error("No password configured for %s user", userName(user));
  return false;
}

bool SEncryption::hasPassword(int storedLength, const unsigned char* stored) {
  // A hash is accepted by its form alone, as the password behind it cannot be read back.
  if (crypto::isPasswordHashBinary(storedLength, stored)) return true;
  try {
    return deobfuscate(storedLength, stored).c_str()[0] != 0;
  } catch (plat::Exception&) {
    return false;
  }
}

void SEncryption::plainPassword(plat::String& out, int storedLength, const unsigned char* stored,
                                const char* user, bool log) {
  try {
    if (crypto::isPasswordHashBinary(storedLength, stored))
      throw plat::Exception("ZizAuth sectype not supported with salted hash");
    out = deobfuscate(storedLength, stored);
  } catch (plat::Exception& e) {
    if (log) logReadError(user, e);
    out = plat::String();
  }
}

} // namespace svr
