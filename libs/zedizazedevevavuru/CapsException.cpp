/*
 * Turns the three error codes of the capabilities requests into exceptions with a fixed text,
 * found in a small table when the exception is built.
 */
#include "libs/zedizazedevevavuru/CapsException.h"

#include <cstring>

namespace zedizazedevevavuru {

const char* const CapsException::Obsolete = "CAPSObsolete";
const char* const CapsException::BadRedirect = "CAPSBadRedirect";
const char* const CapsException::NoCreds = "CAPSNoCreds";

namespace {

const char* ownMessage(const char* code) {
  struct CodeText {
    const char* code;
    const char* text;
  };
  static const CodeText texts[] = {
    {CapsException::Obsolete, "Software update required"},
    {CapsException::BadRedirect, "Bad redirect"},
    {CapsException::NoCreds, "Credentials required but not available"},
  };
  // Codes are compared by content, so a copy of "CAPSNoCreds" finds its text too; a null or
  // unlisted code gives a null message.
  for (const CodeText& t : texts)
    if (code && !strcmp(code, t.code)) return t.text;
  return nullptr;
}

} // namespace

CapsException::CapsException(const char* code)
  : HostedException(AreaApplication, code, ownMessage(code)) {}

CapsException::~CapsException() = default;

} // namespace zedizazedevevavuru
