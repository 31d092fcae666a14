/*
 * Shows a text element through a rich text widget. A new text travels through MuText::setText,
 * which stores it and collects its links, and then from the stored markup to the widget. Activated
 * links come back from the widget through linkActivated to the element's callback.
 */
#include "zudadu/uilibs/mui/MuTextWvw.h"

#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/MuiWvw.h"

namespace mui {

MuText* MuTextWvw::factory(MuContainer* parent, const char* name, const char* text,
                        plat::Markup::LinkCallback* linkCallback, bool selectable) {
  return new MuTextWvw(parent, name, text, linkCallback, selectable);
}

MuTextWvw::MuTextWvw(MuContainer* parent, const char* name, const char* text,
                     plat::Markup::LinkCallback* linkCallback, bool selectable)
    : MuText(parent, name, text, linkCallback, selectable) {
  auto* root = dynamic_cast<MuiWvw*>(Mui::current());
  colours_ = root ? *root->layoutColours() : wvw::WColours::defaults();
  widget_ = std::make_unique<wvw::WRichText>(this, nullptr);
  widget_->setColours(&colours_);
  widget_->setAlignment(0, 0);
  widget_->setSelectable(selectable);
  widget_->setMargin(0);
  widget_->setTransparent(false);
  plat::DString markup;
  plat::Markup::appendEscaped(markup, text ? text : "");
  // Needs widget_ to exist already: inside this constructor the call runs MuTextWvw::setText,
  // which writes to the widget.
  setText(markup.get());
  setCommon(std::make_unique<MuCommonWvw>(this, widget_.get()));
}

// The common part was given a plain pointer to the widget, so it is dropped before the members,
// widget_ among them, are destroyed.
MuTextWvw::~MuTextWvw() { setCommon(nullptr); }

void MuTextWvw::setText(const char* markup) {
  MuText::setText(markup);
  widget_->setText(this->markup());
}

void MuTextWvw::styleChanged() {
  MuText::styleChanged();
  const plat::Markup::Style& st = effectiveStyle();
  widget_->setTransparent(!st.background.isNull());
  wvw::WColours::fromSpec(colours_, st);
  // Handed over again after each rebuild of the record.
  widget_->setColours(&colours_);
}

bool MuTextWvw::linkActivated(const char* url) {
  return linkCallback() && linkCallback()->linkActivated(url);
}

} // namespace mui
