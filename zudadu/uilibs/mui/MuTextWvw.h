#pragma once
// mui::MuTextWvw: the rich text element shown by a wvw::WRichText whose
// link callback is the element: an activated link goes to the element's
// link callback. The widget draws with a colour record of its own, a copy
// of the toolkit root's layout colours (the default record while no widget
// root is installed), rebuilt from the element's style on
// every style change; a style that names a background leaves the widget
// transparent.

#include "zudadu/uilibs/mui/MuText.h"
#include "zudadu/uilibs/wvw/WColours.h"
#include "zudadu/uilibs/wvw/WRichText.h"

#include <memory>

namespace mui {

class MuTextWvw : public MuText, public plat::Markup::LinkCallback {
public:
  // The factory hook's function (muTextFactory): a new text, not yet
  // added to parent.
  static MuText* factory(MuContainer* parent, const char* name, const char* text,
                      plat::Markup::LinkCallback* linkCallback, bool selectable);

  // text is plain: it is escaped and shown as the first markup.
  MuTextWvw(MuContainer* parent, const char* name, const char* text,
            plat::Markup::LinkCallback* linkCallback, bool selectable);
  ~MuTextWvw() override;

  // The element's operation, then the widget's text.
  void setText(const char* markup) override;
  void styleChanged() override;
  // Passed to the element's link callback; false without one.
  bool linkActivated(const char* url) override;

  wvw::WRichText& widget() { return *widget_; }
  const wvw::WColours& colours() const { return colours_; }

private:
  wvw::WColours colours_;
  std::unique_ptr<wvw::WRichText> widget_;
};

} // namespace mui
