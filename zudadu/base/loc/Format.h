#pragma once
// loc::format: expands a message text with arguments.
//
// Directives: "%%" writes one '%'; "%S" a string, "%D" a signed or unsigned
// number in decimal, "%X" an unsigned number in lower-case hexadecimal.
// Modifiers (any order, each at most once) go between the '%' and the
// letter: '+' (signed "%D" only: always show the sign), ".N" (strings only:
// at most N bytes of whole characters) and "N$" (use argument N, counted
// from 1). Without "N$" the list must hold exactly one argument; texts with
// several arguments use positional directives only ("%1$S, %2$S").
// A bad directive is written as "%%" followed by the rest of the directive
// as plain text, and "Bad loc string for args - <text>" is logged.
//
// Arguments are a list built by the caller, first argument first:
//
//   loc::FormatArg second("b");
//   loc::FormatArg first("a", &second);
//   plat::DString out;
//   loc::format(out, "%1$S and %2$S", &first);   // "a and b"

#include "zudadu/base/plat/DString.h"

#include <cstdint>

namespace loc {

struct FormatArg {
  enum Type { Signed = 0, Unsigned = 1, Str = 2 };

  FormatArg(int32_t v, const FormatArg* nextArg = nullptr)
    : type(Signed), s32(v), u32(0), str(nullptr), next(nextArg) {}
  FormatArg(uint32_t v, const FormatArg* nextArg = nullptr)
    : type(Unsigned), s32(0), u32(v), str(nullptr), next(nextArg) {}
  FormatArg(const char* v, const FormatArg* nextArg = nullptr)
    : type(Str), s32(0), u32(0), str(v), next(nextArg) {}

  Type type;
  int32_t s32;
  uint32_t u32;
  const char* str;  // a null string is written as nothing
  const FormatArg* next;
};

// Puts the expansion of text into out (replacing its contents) and returns
// out. A null text expands to nothing.
plat::DString& format(plat::DString& out, const char* text, const FormatArg* args);

} // namespace loc
