#pragma once
// svr::SEncryption: the encryption modes of the server's "Encryption"
// setting, and the stored forms of server passwords.
//
// Encryption modes: 0 "AlwaysMaximum" (256-bit types only), 1 "AlwaysOn"
// (at least 128-bit), 2 "PreferOn" (encrypted first, then unencrypted),
// 3 "PreferOff" (unencrypted first), 4 "AlwaysOff" (unencrypted only);
// 5 stands for a custom setting or a name not found.
//
// A stored password is either the salted hash in its binary form ("P2a",
// see crypto/PasswordHash.h) or the reversible obfuscated form (see
// plat/ObfuscatedPassword.h). Its text form, the value of the server's
// "Password" setting, is lower-case hexadecimal. Every temporary holding a
// password or a stored form is wiped before release. Password operations
// log on "ZizAuthUtil".

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"

namespace plat {
class Configuration;
}

namespace svr {

class SEncryption {
public:
  enum { AlwaysMaximum = 0, AlwaysOn, PreferOn, PreferOff, AlwaysOff, Custom };

  // The mode's name for 0 to 4, else a copy of def (null stays null).
  static plat::String encryptionName(int mode, const char* def);
  // 0 to 4 by name (case ignored); 5 when none matches or name is null.
  static int encryptionIndex(const char* name);
  // The localised label of a mode; an empty text for other numbers.
  static plat::String describeEncryption(int mode);
  // The localised short display text ("Always maximum (256-bit AES)", or
  // "Custom" for 2 to 4); an empty text for other numbers.
  static plat::String describeEncryptionShort(int mode);

  // Whether the "SecurityTypes" value of config is "<auto>" (case ignored).
  // A missing setting throws "Parameter SecurityTypes not found".
  static bool isAutoSecurityTypes(const plat::Configuration& config);
  // 5 unless "SecurityTypes" is "<auto>", else the mode of "Encryption".
  static int currentEncryption(const plat::Configuration& config);

  // The stored form of a new password (secure buffer): the salted hash
  // with the rounds of "PasswordHashRounds", or with obfuscate the
  // obfuscated form. A null password gives an empty buffer.
  static plat::MBuf<unsigned char> makeStoredPassword(const char* plain, bool obfuscate);
  // out (its old text wiped) becomes the hexadecimal text of a new stored
  // form of plain.
  static void encodePasswordHex(plat::String& out, const char* plain, bool obfuscate);
  // Whether candidate matches the stored form. Never throws: a stored form
  // that cannot be read, or holds no password, gives false and the log
  // lines "Error getting password for <user> user: <error>" (debug) and
  // "No password configured for <user> user" (error); user null or empty
  // is logged as "default".
  static bool checkPassword(const char* candidate, int storedLength,
                            const unsigned char* stored, const char* user) noexcept;
  // Whether the stored form holds a password (any salted hash, or an
  // obfuscated form of a non-empty text).
  static bool hasPassword(int storedLength, const unsigned char* stored);
  // out becomes the plain password of an obfuscated form. A salted hash
  // ("ZizAuth sectype not supported with salted hash") or an unreadable
  // form makes out null, logged at debug level when log is set.
  static void plainPassword(plat::String& out, int storedLength, const unsigned char* stored,
                            const char* user, bool log);
};

} // namespace svr
