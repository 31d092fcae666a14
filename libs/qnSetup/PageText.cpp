#include "libs/qnSetup/PageText.h"

#include "zudadu/base/plat/Markup.h"

namespace qnSetup {

plat::DString centredText(const char* text, int size, int weight) {
  plat::DString out;
  plat::Markup::appendDivOpen(out, plat::Markup::AlignCenter, nullptr);
  plat::Markup::Style style;
  style.size = size;
  style.weight = weight;
  if (style.isDefault())
    plat::Markup::appendEscaped(out, text);
  else
    plat::Markup::appendStyledEscaped(out, text, style);
  out.append("</div>");
  return out;
}

plat::DString centredMarkup(const char* markup) {
  plat::DString out;
  plat::Markup::appendDivOpen(out, plat::Markup::AlignCenter, nullptr);
  out.append(markup);
  out.append("</div>");
  return out;
}

} // namespace qnSetup
