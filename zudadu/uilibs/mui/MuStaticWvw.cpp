/*
 * Shows a label through a rich text widget whose markup is rebuilt when something it depends on
 * changes. Text and style changes drop the cached measuring widget as well as rebuilding the
 * markup. A resize rebuilds the markup of cut text only and keeps the measurement, which does not
 * depend on the current width.
 */
#include "zudadu/uilibs/mui/MuStaticWvw.h"

#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/zududi/Font.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/Mui.h"

namespace mui {

MuStatic* MuStaticWvw::factory(MuContainer* parent, const char* name, const char* text,
                            uint32_t kind) {
  return new MuStaticWvw(parent, name, text, kind);
}

MuStaticWvw::MuStaticWvw(MuContainer* parent, const char* name, const char* text, uint32_t kind)
    : MuStatic(parent, name, text, kind),
      widget_(std::make_unique<wvw::WRichText>(nullptr, nullptr)) {
  widget_->setAlignment(0, 0);
  widget_->setMargin(0);
  if (kind == Selectable) widget_->setSelectable(true);
  // Set here because setText leaves the weight of a Heading alone.
  if (kind == Heading) style().weight = 700;
  MuStatic::setText(text, false, 0);
  // setText calls textChanged only on a difference, so a text that matches the initial label would
  // otherwise leave the widget without markup.
  updateMarkup();
  widget_->setTransparent(Mui::debugLayout());
  setCommon(std::make_unique<MuCommonWvw>(this, widget_.get()));
}

MuStaticWvw::~MuStaticWvw() {
  // The bridge refers to the widget: it goes first.
  setCommon(nullptr);
}

void MuStaticWvw::textChanged() {
  measure_.reset();
  updateMarkup();
}

void MuStaticWvw::styleChanged() {
  MuStatic::styleChanged();
  measure_.reset();
  updateMarkup();
}

void MuStaticWvw::resize(const fb::Size& size) {
  MuStatic::resize(size);
  if (elides()) updateMarkup();
}

int MuStaticWvw::preferredWidth(int) {
  if (!measure_) {
    measure_ = std::make_unique<wvw::WRichText>(nullptr, nullptr);
    measure_->setMargin(0);
    plat::DString markup;
    plat::Markup::appendStyledEscaped(markup, text() ? text() : "", effectiveStyle());
    measure_->setText(markup.get());
    measureBuilds_++;
  }
  return measure_->preferredWidth();
}

void MuStaticWvw::updateMarkup() {
  const plat::Markup::Style& st = effectiveStyle();
  const char* shown = text() ? text() : "";
  // Declared outside the branch because shown may point into it until the markup is built.
  plat::String cut;
  if (elides()) {
    widget_->setWrap(false);
    zududi::FontDesc desc;
    desc.style = (int)st.flags;
    desc.size = st.size;
    desc.weight = st.weight;
    int width = widget_->width();
    cut = zududi::Font::getFont(desc)->elide(shown, &width);
    // When elide gives no string, the whole text is shown.
    if (cut.get()) shown = cut.get();
  } else {
    widget_->setWrap(true);
  }
  // Heading, Detail and Selectable end up left-aligned, like Text and LeftText.
  uint32_t align = kind() == CenteredText ? plat::Markup::AlignCenter
                   : kind() == RightText  ? plat::Markup::AlignRight
                                          : plat::Markup::AlignLeft;
  plat::DString markup;
  plat::Markup::appendDivOpen(markup, align, nullptr);
  plat::Markup::appendStyledEscaped(markup, shown, st);
  markup.append("</div>");
  widget_->setText(markup.get());
}

} // namespace mui
