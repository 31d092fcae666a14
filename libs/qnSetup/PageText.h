#pragma once
// The wizard's text blocks: rich texts whose markup is one centred
// paragraph, the translated message either escaped in a styled span or
// given as markup.

#include "zudadu/base/plat/DString.h"

namespace mui {
class MuContainer;
class MuText;
} // namespace mui

namespace qnSetup {

// "<div style="text-align:center">" + the escaped text in a span of size
// and weight + "</div>".
plat::DString centredMarkup(const char* text, int size, int weight);
// A selectable rich text named name in parent showing the translated key
// as centredMarkup (size in percent of normal text, where 120 is normal).
mui::MuText* centredText(mui::MuContainer* parent, const char* name, const char* key, int size,
                         int weight);

} // namespace qnSetup
