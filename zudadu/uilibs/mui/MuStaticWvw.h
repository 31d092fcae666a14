#pragma once
// mui::MuStaticWvw: the static text shown by a wvw::WRichText. The text is
// turned into markup (a division aligned by the kind holding the text in
// the element's effective style) on every change of text, style or flag,
// and on resize while the text is cut to fit (then with an ellipsis and
// without wrapping). The preferred width is that of the whole text, uncut,
// measured on a second rich text kept until the text or the style change.

#include "zudadu/uilibs/mui/MuStatic.h"
#include "zudadu/uilibs/wvw/WRichText.h"

#include <memory>

namespace mui {

class MuStaticWvw : public MuStatic {
public:
  // The factory hook's function (muStaticFactory): a new static, not yet
  // added to parent.
  static MuStatic* factory(MuContainer* parent, const char* name, const char* text, uint32_t kind);

  // Heading makes the own style bold, Selectable the text selectable. The
  // widget is opaque unless "_DebugLayout" is on.
  MuStaticWvw(MuContainer* parent, const char* name, const char* text, uint32_t kind);
  ~MuStaticWvw() override;

  void resize(const fb::Size& size) override;
  // Without alignment and without cutting.
  int preferredWidth(int height) override;
  void styleChanged() override;

  wvw::WRichText& widget() { return *widget_; }
  // How many measuring texts were built so far.
  int measureBuilds() const { return measureBuilds_; }

protected:
  void textChanged() override;

private:
  // Turns the text into the widget's markup.
  void updateMarkup();

  std::unique_ptr<wvw::WRichText> widget_;
  // The text in the effective style, for measuring; null until needed.
  std::unique_ptr<wvw::WRichText> measure_;
  int measureBuilds_ = 0;
};

} // namespace mui
