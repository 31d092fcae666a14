#pragma once
// fb::secTypes: the security types that server and viewer negotiate in the
// security handshake of the remote-access protocol (number, name, key
// strength), their families and the parser of security-type lists such as
// the server's "SecurityTypes" setting ("RA2:256+,None").

#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <vector>

namespace fb {

// A list of security-type numbers, appended to in order, duplicates kept.
using SecTypeList = std::vector<uint32_t>;

namespace secTypes {

enum : uint32_t {
  secTypeNone = 1,
  secTypeZizAuth = 2,
};

// The type's name; "[unknown secType N]" for a number not in the table.
plat::String secTypeName(uint32_t number);
// The number of the type of that name (case ignored); 0 for none.
uint32_t secTypeNumber(const char* name);
// 128 for 3..14, 256 for 129..134, otherwise 0.
int keyStrength(uint32_t number);
// The key strength of an encrypting type (odd number, or 14 or 134, with a
// non-zero strength), otherwise 0.
int encryptionStrength(uint32_t number);
// The localised label of the type's encryption ("128-bit AES encryption",
// "256-bit AES encryption" or "no encryption").
plat::String encryptionLabel(uint32_t number);
// True for the "ne" and "r" members of the RA2 and SSO families.
bool isNeOrRVariant(uint32_t number);
// The member types of a family (case ignored), ended by 0; null when no
// family has that name.
const uint32_t* familyTypes(const char* name);
// Appends the types of a list text: comma-separated type names, or family
// names optionally followed by ":<strength>" (exactly) or ":<strength>+"
// (at least); a family alone means all its members. Pieces that cannot be
// read are skipped; nothing fails.
void parseSecTypes(const char* text, SecTypeList& out);

} // namespace secTypes
} // namespace fb
