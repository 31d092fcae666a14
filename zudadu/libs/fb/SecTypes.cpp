/*
 * Answers questions about security types from constant tables: one pairs numbers with names, the
 * others group numbers into families. Strength and encryption are computed from the number alone.
 * parseSecTypes splits a list text at commas and hands each piece to parsePiece, which tries it as
 * a type name, then as a family filtered by keyStrength. Labels are looked up in the catalogue
 * that this unit registers during static initialisation.
 */
#include "zudadu/libs/fb/SecTypes.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/libs/fb/FbMessages.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace fb {
namespace secTypes {

namespace {

// The comma expression calls the registration for its effect; the bool only gives it a place in
// static initialisation.
const bool catalogueRegistered = (initMessageCatalogue(), true);

struct TypeEntry {
  uint32_t number;
  const char* name;
};

const TypeEntry kTypes[] = {
  {1, "None"},        {2, "ZizAuth"},    {5, "RA2_128"},    {13, "RA2r_128"},
  {6, "RA2ne_128"},   {129, "RA2_256"},  {133, "RA2r_256"}, {130, "RA2ne_256"},
  {11, "SSO_128"},    {14, "SSOr_128"},  {12, "SSOne_128"}, {131, "SSO_256"},
  {134, "SSOr_256"},  {132, "SSOne_256"}, {7, "SSPI"},      {8, "SSPIne"},
  {9, "Ticket"},      {10, "Ticketne"},  {3, "S3"},         {4, "S3ne"},
  {15, "KvmMgmt"},    {30, "Ard"},
};

// Each list ends in 0, where the loop in parsePiece stops, and its order is the order in which
// parsing appends: "RA2:256+" gives 133, then 129.
const uint32_t kRa2[] = {13, 133, 5, 129, 0};
const uint32_t kRa2r[] = {13, 133, 0};
const uint32_t kRa2ne[] = {6, 130, 0};
const uint32_t kSso[] = {14, 134, 11, 131, 0};
const uint32_t kSsor[] = {14, 134, 0};
const uint32_t kSsone[] = {12, 132, 0};

struct Family {
  const char* name;
  const uint32_t* members;
};

const Family kFamilies[] = {
  {"RA2", kRa2}, {"RA2r", kRa2r}, {"RA2ne", kRa2ne},
  {"SSO", kSso}, {"SSOr", kSsor}, {"SSOne", kSsone},
};

// The text at a need not end at aLen, so the lengths are compared first; that also keeps "RA2"
// from matching "RA2r".
bool equalNoCase(const char* a, size_t aLen, const char* b) {
  return strlen(b) == aLen && strncasecmp(a, b, aLen) == 0;
}

const Family* findFamily(const char* name, size_t len) {
  for (const Family& f : kFamilies)
    if (equalNoCase(name, len, f.name)) return &f;
  return nullptr;
}

uint32_t numberOfName(const char* name, size_t len) {
  for (const TypeEntry& t : kTypes)
    if (equalNoCase(name, len, t.name)) return t.number;
  return 0;
}

// One piece of a list text (not NUL-terminated).
void parsePiece(const char* piece, size_t len, SecTypeList& out) {
  // A full type name wins over a family; 0 can mean no match because no entry in kTypes has that
  // number.
  if (uint32_t n = numberOfName(piece, len)) {
    out.push_back(n);
    return;
  }
  const char* colon = (const char*)memchr(piece, ':', len);
  size_t nameLen = colon ? (size_t)(colon - piece) : len;
  // A bare family gets "0+", which admits all its members, as their strengths are 128 or 256.
  std::string want = colon ? std::string(colon + 1, piece + len) : std::string("0+");
  if (want.empty()) return;
  const char* cursor = want.c_str();
  int strength;
  if (!plat::parseInt(strength, &cursor, 10)) return;
  bool atLeast = plat::strEndsWith(cursor, "+");
  const Family* family = findFamily(piece, nameLen);
  if (!family) return;
  for (const uint32_t* m = family->members; *m; m++) {
    int s = keyStrength(*m);
    if (s == strength || (atLeast && s > strength)) out.push_back(*m);
  }
}

} // namespace

plat::String secTypeName(uint32_t number) {
  for (const TypeEntry& t : kTypes)
    if (t.number == number) return plat::String(t.name);
  return plat::strFormat("[unknown secType %u]", number);
}

uint32_t secTypeNumber(const char* name) {
  if (!name) return 0;
  return numberOfName(name, strlen(name));
}

int keyStrength(uint32_t number) {
  if (number >= 3 && number <= 14) return 128;
  if (number >= 129 && number <= 134) return 256;
  return 0;
}

int encryptionStrength(uint32_t number) {
  int s = keyStrength(number);
  // Being odd is not enough: 1 and 15 have no key strength, so s is 0 and they count as not
  // encrypting.
  if (s && ((number & 1) || number == 14 || number == 134)) return s;
  return 0;
}

plat::String encryptionLabel(uint32_t number) {
  const char* key;
  switch (encryptionStrength(number)) {
  case 128: key = "fb_security_128_AES"; break;
  case 256: key = "fb_security_256_AES"; break;
  default: key = "fb_security_no_encryption"; break;
  }
  return plat::String(LOC_TRANSLATE(key));
}

bool isNeOrRVariant(uint32_t number) {
  switch (number) {
  case 6: case 12: case 13: case 14: case 130: case 132: case 133: case 134: return true;
  default: return false;
  }
}

const uint32_t* familyTypes(const char* name) {
  if (!name) return nullptr;
  const Family* f = findFamily(name, strlen(name));
  return f ? f->members : nullptr;
}

void parseSecTypes(const char* text, SecTypeList& out) {
  // strToken takes a mutable cursor, so the caller's text is copied first; null becomes an empty
  // text and appends nothing.
  std::string copy = text ? text : "";
  char* cursor = copy.data();
  while (char* piece = plat::strToken(&cursor, ',')) parsePiece(piece, strlen(piece), out);
}

} // namespace secTypes
} // namespace fb
