#pragma once
// wvw::WLabel: shows a text of one or more lines with alignment, a margin,
// optional word wrapping, underline and background fill. A selectable
// label lets the user select text with the pointer and copy it
// (Control+C); it reports nothing else. A selectable label is a stop for
// Tab; with the focus it shows a dotted frame round its text.
//
// Offsets in the selection count bytes through the displayed lines. The
// base of the rich text; embedded in compound widgets. Main thread only.

#include "zudadu/uilibs/wvw/WEditMenu.h"
#include "zudadu/uilibs/wvw/Widget.h"

#include <memory>
#include <vector>

namespace wvw {

class WLabel : public Widget, public WEditMenu::Callback {
public:
  // hAlign 0 start, 1 centre, 2 end. Unparented.
  explicit WLabel(const char* text = nullptr, int hAlign = 0);
  ~WLabel() override;

  // Setters do nothing when the value is unchanged.
  void setText(const char* text);
  const char* text() const { return text_.get(); }
  // Removes the "&" mnemonic markers ("&&" stands for "&").
  void stripMnemonic();
  // vAlign 0 top, 1 centre, 2 bottom.
  void setAlignment(int hAlign, int vAlign);
  void setMargin(int margin);
  void setWrap(bool wrap);
  void setTransparent(bool transparent);
  void setUnderline(bool underline);
  void setSelectable(bool selectable);
  // The whole text, with the focus (selectable labels only).
  void selectAll();
  void selectionRange(int& lo, int& hi) const;
  // Top-left corner of a line.
  fb::Point linePosition(int index);
  // The box the lines take (each line's width, one line height each);
  // empty without lines.
  virtual fb::Rect textBounds();
  // The box of every glyph of the text as drawn, in the label's
  // coordinates, appended to out.
  virtual void glyphBoxes(std::vector<fb::Rect>& out);

  const std::vector<plat::String>& lines() const { return lines_; }
  int margin() const { return margin_; }
  bool wrap() const { return wrap_; }
  bool isSelectable() const { return selectable_; }
  int totalLength() const { return totalLength_; }

  // 1 copies, 4 selects everything.
  void editMenuCommand(uint32_t command) override;
  // Splits the text into lines for the width; runs on every change of
  // text, margin, wrapping, style or size.
  virtual void rewrap();
  // The byte offset in the text nearest to a point.
  virtual int textOffsetAt(const fb::Point& point);

  bool enabledChanged(Widget* target) override;
  bool resized(Widget* target) override;
  // The selected parts of the lines, joined by "\n", become the cut text;
  // without a selection nothing changes (still handled).
  bool copy(Widget* target) override;
  bool focusChanged(bool reverse, Widget* target) override;
  void coloursChanged() override;
  void draw(fb::WritablePixelBuffer& pb) override;
  // The whole label when it fills its background.
  fb::Rect opaqueRect() const override;
  // (widest line + 2 x margin, lines x line height).
  fb::Size preferredSize() override;
  // The text on one line, without the margin.
  int preferredWidth() override;
  int preferredHeight(int width) override;
  // Selectable, enabled and visible.
  bool acceptsFocus() override;
  bool mouseMove(const fb::Point& position, Widget* target) override;
  bool buttonDown(uint8_t button, Widget* target) override;
  bool buttonUp(uint8_t button, Widget* target) override;

protected:
  // Whether draw fills the label with its background colour: unless it is
  // transparent or lies on a layout that fills that very colour beneath
  // it (a page's background), where the fill would paint the same pixels
  // twice.
  bool fillsOwnBackground() const;
  // The keyboard focus round a box of the text (the whole text, a link's
  // run): a dotted frame two pixels beside it and one above and below,
  // inside the part of the label in view, its dots kept a pixel clear of
  // every glyph.
  void drawTextFocus(fb::WritablePixelBuffer& pb, const fb::Rect& box,
                     const std::vector<fb::Rect>& glyphs);
  // Whether the scroll view showing the label draws its focus round the
  // viewport (then the label draws none).
  bool framedByScrollView() const;
  // Each glyph box grown by the pixel the focus frame keeps clear of it.
  static std::vector<fb::Rect> focusClearance(const std::vector<fb::Rect>& glyphs);
  // Hands text to the parent as the cut text when there is any.
  void giveCutText(const std::string& text);
  const zududi::Font& font() const { return *colours().font; }

  plat::String text_;
  std::vector<plat::String> lines_;
  int hAlign_;
  int vAlign_ = 1;
  int margin_ = 4;
  bool wrap_ = true;
  bool transparent_ = false;
  bool underline_ = false;
  bool selectable_ = false;
  bool selecting_ = false;
  int selStart_ = 0;
  int selLength_ = 0;
  int totalLength_ = 0;
  // The right-click menu of a selectable label, made on first use.
  std::unique_ptr<WEditMenu> editMenu_;
};

} // namespace wvw
