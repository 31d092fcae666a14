#pragma once
// mui::MuText: marked-up text (the markup of plat::Markup) with links. It
// remembers the targets of the links of its current text in document
// order, so a link can be activated by number (automation "click"), and
// hands activated links to its link callback (borrowed; may be null).
// Whether the user may select the text is the widget flavour's to apply.

#include "zudadu/base/plat/Markup.h"
#include "zudadu/uilibs/mui/MuElement.h"

#include <vector>

namespace mui {

class MuText : public MuElement, public plat::Markup::Handler {
public:
  // Fatal "muTextFactory" when the hook is not installed; the new text is
  // added to parent. text is plain: the flavour escapes it.
  static MuText* create(MuContainer* parent, const char* name, const char* text,
                        plat::Markup::LinkCallback* linkCallback, bool selectable);
  // A selectable text without link callback showing text in bold.
  static MuText* createWithText(MuContainer* parent, const char* name, const char* text);
  // A selectable text without link callback showing text aligned right.
  static MuText* createRightAligned(MuContainer* parent, const char* name, const char* text);

  // Starts without text and without links.
  MuText(MuContainer* parent, const char* name, const char* text,
         plat::Markup::LinkCallback* linkCallback, bool selectable);
  ~MuText() override;

  // Replaces the markup when it differs, then collects the links again
  // (also for the same markup). Invalid markup is logged by the parser and
  // leaves the links found before the error.
  virtual void setText(const char* markup);
  virtual void addLink(const char* text, const char* href);

  // ---- Markup handler: only links matter.
  void startParagraph(uint32_t, float, float) override {}
  void text(const plat::Markup::Style&, const char*) override {}
  void link(const plat::Markup::Style& style, const char* target, const char* text) override;

  // "text"
  const char* typeName() override;
  // The element lines, then "element Text" and "%d %s" per link.
  plat::DString stateDump() override;
  // "click" with a link number activates that link through the callback;
  // anything else (no callback, a number out of range or not a number, a
  // disabled or locked text) is not handled.
  bool automationAction(const char* action, const char* argument) override;

  const char* markup() const { return label(); }
  const std::vector<plat::String>& links() const { return links_; }
  plat::Markup::LinkCallback* linkCallback() const { return linkCallback_; }
  // Borrowed; null: links are not handled.
  void setLinkCallback(plat::Markup::LinkCallback* callback) { linkCallback_ = callback; }
  bool selectable() const { return selectable_; }

private:
  std::vector<plat::String> links_;
  plat::Markup::LinkCallback* linkCallback_;
  bool selectable_;
};

} // namespace mui
