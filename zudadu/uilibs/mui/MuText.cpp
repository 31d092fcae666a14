/*
 * Builds marked-up text elements and keeps a numbered list of their links. setText stores the
 * markup as the element's label and runs the HTML parser over it with the element as handler, so
 * links come back through link and addLink into links_. A link's index there is the number
 * stateDump prints and automationAction accepts. The static makers go through the muTextFactory
 * hook, so the flavour chooses the concrete class.
 */
#include "zudadu/uilibs/mui/MuText.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <cstring>
#include <memory>

namespace mui {

MuText* MuText::create(MuContainer* parent, const char* name, const char* text,
                       plat::Markup::LinkCallback* linkCallback, bool selectable) {
  PLAT_ASSERT_TEXT(muTextFactory, "muTextFactory");
  PLAT_ASSERT(parent);
  MuText* t = muTextFactory(parent, name, text, linkCallback, selectable);
  parent->addChild(std::unique_ptr<MuElement>(t));
  return t;
}

MuText* MuText::createWithText(MuContainer* parent, const char* name, const char* text) {
  // Created empty because create treats its text as plain and the flavour would escape the tags;
  // the finished markup goes in through setText.
  MuText* t = create(parent, name, nullptr, nullptr, true);
  plat::DString markup;
  plat::Markup::appendBold(markup, text, nullptr, 120);
  t->setText(markup.get());
  return t;
}

MuText* MuText::createRightAligned(MuContainer* parent, const char* name, const char* text) {
  MuText* t = create(parent, name, nullptr, nullptr, true);
  plat::DString markup;
  plat::Markup::appendDivOpen(markup, plat::Markup::AlignRight, nullptr);
  plat::Markup::appendEscaped(markup, text);
  markup.append("</div>");
  t->setText(markup.get());
  return t;
}

// The text parameter is ignored here; the derived constructor sets it, since a virtual call from
// this one could not reach the flavour's setText.
MuText::MuText(MuContainer* parent, const char* name, const char*,
               plat::Markup::LinkCallback* linkCallback, bool selectable)
    : MuElement(parent, name, nullptr), linkCallback_(linkCallback), selectable_(selectable) {}

MuText::~MuText() = default;

void MuText::setText(const char* markup) {
  if (!plat::sameText(label(), markup)) {
    setLabel(markup);
    preferredSizeChanged();
  }
  // The parser appends through addLink, so old targets must go first or the link numbers would
  // shift.
  links_.clear();
  if (label()) plat::Markup::ParserHtml::instance().parse(label(), this);
}

void MuText::addLink(const char*, const char* href) { links_.emplace_back(href); }

void MuText::link(const plat::Markup::Style&, const char* target, const char* text) {
  addLink(text, target);
}

const char* MuText::typeName() { return "text"; }

plat::DString MuText::stateDump() {
  plat::DString out = MuElement::stateDump();
  out.append("element Text\n");
  for (size_t i = 0; i < links_.size(); i++)
    out.format("%d %s\n", (int)i, links_[i].get() ? links_[i].get() : "");
  return out;
}

bool MuText::automationAction(const char* action, const char* argument) {
  if (!action || strcmp(action, "click") != 0 || disabled() != 0) return false;
  int n;
  const char* end = argument;
  // The whole argument must be a number: "2" passes, "2x" stops at the x and is refused.
  if (!linkCallback_ || !argument || !plat::parseInt(n, &end, 10) || *end) return false;
  if (n < 0 || n >= (int)links_.size()) return false;
  // Copy: the callback may replace the text and with it the links.
  plat::String href(links_[n].get());
  linkCallback_->linkActivated(href.get());
  return true;
}

} // namespace mui
