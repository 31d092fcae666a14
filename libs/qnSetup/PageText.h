#pragma once
// The markup of the wizard pages' text blocks: a centred paragraph holding
// a text that is escaped (plainly, or in a span of a size and weight) or
// markup of its own (formatted texts that carry links). Sizes are percent
// of normal text where 120 is normal; weights 400 or 700.

#include "zudadu/base/plat/DString.h"

namespace qnSetup {

// "<div style=\"text-align:center\">" + the escaped text in a span of that
// size and weight (none for 120 and 400) + "</div>".
plat::DString centredText(const char* text, int size = 120, int weight = 400);
// The same around markup that is taken as it is.
plat::DString centredMarkup(const char* markup);

} // namespace qnSetup
