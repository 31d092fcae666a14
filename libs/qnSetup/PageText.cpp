#include "libs/qnSetup/PageText.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/uilibs/mui/MuText.h"

namespace qnSetup {

plat::DString centredMarkup(const char* text, int size, int weight) {
  plat::Markup::Style style;
  style.size = size;
  style.weight = weight;
  plat::DString out;
  plat::Markup::appendDivOpen(out, plat::Markup::AlignCenter, nullptr);
  plat::Markup::appendStyledEscaped(out, text, style);
  out.append("</div>");
  return out;
}

mui::MuText* centredText(mui::MuContainer* parent, const char* name, const char* key, int size,
                         int weight) {
  mui::MuText* t = mui::MuText::create(parent, name, nullptr, nullptr, true);
  t->setText(centredMarkup(loc::translate(key), size, weight).c_str());
  return t;
}

} // namespace qnSetup
