#pragma once
// wvw::WRichText: a label showing marked-up text (paragraphs, alignment,
// bold, colour, underline, links). The label keeps the markup as its text
// and its margin, wrap, transparency and selection; the markup layout
// breaks it into runs. Links are hovered, focused with Tab and activated
// with the pointer, Space or Return; activations go to the link callback
// (borrowed; null: links do nothing).
//
// Preferred sizes lay the text out again at another width; they are
// remembered until the text, margin, wrapping or style change. Main
// thread only.

#include "zudadu/base/plat/MarkupLayout.h"
#include "zudadu/uilibs/wvw/WLabel.h"

#include <map>
#include <string>
#include <vector>

namespace wvw {

class WRichText : public WLabel, public plat::Markup::Layout::Callback {
public:
  // One piece of text on one line in one style.
  struct Run {
    WColours colours;  // font, text and disabled-text colours
    uint32_t align = 0;
    int32_t left = 0, right = 0;  // the paragraph's indents
    bool underline = false;
    std::string text;
    std::string link;  // the address; empty for plain text
    bool isLink = false;
    fb::Rect rect;  // widget coordinates
  };

  WRichText(plat::Markup::LinkCallback* linkCallback, const char* markup);
  ~WRichText() override;

  void setLinkCallback(plat::Markup::LinkCallback* cb) { linkCallback_ = cb; }
  const std::vector<Run>& runs() const { return runs_; }
  int laidOutWidth() const { return laidOutWidth_; }
  int laidOutHeight() const { return laidOutHeight_; }
  int hoverLink() const { return hoverLink_; }
  int focusLink() const { return focusLink_; }

  // ---- The label's operations, over runs.
  void rewrap() override;
  int textOffsetAt(const fb::Point& point) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  // The runs' box.
  fb::Rect textBounds() override;
  void glyphBoxes(std::vector<fb::Rect>& out) override;
  fb::Size preferredSize() override;
  int preferredWidth() override;
  int preferredHeight(int width) override;
  // Also with links to visit.
  bool acceptsFocus() override;
  bool keyEvent(uint32_t keysym, bool down, Widget* target) override;
  bool focusChanged(bool reverse, Widget* target) override;
  bool copy(Widget* target) override;
  bool mouseMove(const fb::Point& position, Widget* target) override;
  bool buttonDown(uint8_t button, Widget* target) override;
  bool buttonUp(uint8_t button, Widget* target) override;
  bool mouseLeave(Widget* target) override;

  // ---- The markup layout's callback.
  using WLabel::setAlignment;
  void setAlignment(uint32_t alignment) override;
  void endParagraph(int leftIndent, int rightIndent) override;
  bool setStyle(const plat::Markup::Style& style) override;
  int lineHeight() override;
  int paragraphGap() override;
  int textWidth(const char* begin, const char* end) override;
  void drawText(const char* begin, const char* end, const plat::Markup::Rect& rect,
                int line) override;
  void drawLink(const char* target, const char* begin, const char* end,
                const plat::Markup::Rect& rect, int line) override;

private:
  void addRun(const char* link, const char* begin, const char* end,
              const plat::Markup::Rect& rect);
  // Moves the runs into place for the label's size, margin and alignment.
  void placeRuns();
  // The link run under a point; -1 for none.
  int linkAt(const fb::Point& p) const;
  bool sameLink(int a, int b) const;
  // The first run of each link, in the order Tab visits them.
  std::vector<int> linkStarts() const;
  void setHover(int run);
  void activate(int run);
  // Whether the memoised preferred sizes still hold for the current text,
  // margin, wrapping and style; drops them when not.
  void checkMemo();

  plat::Markup::LinkCallback* linkCallback_;
  std::vector<Run> runs_;
  int laidOutWidth_ = 0, laidOutHeight_ = 0;
  int hoverLink_ = -1, pressLink_ = -1, focusLink_ = -1;
  uint32_t paragraphAlign_ = 0;
  size_t paragraphFirstRun_ = 0;
  WColours style_;
  bool underlineRun_ = false;
  bool hasLinks_ = false;

  struct Memo {
    std::string text;
    bool textNull = true;
    int margin = 0;
    bool wrap = false;
    const WColours* colours = nullptr;
    const zududi::Font* font = nullptr;
    int preferredWidth = -1;
    std::map<int, int> heights;
  } memo_;
};

} // namespace wvw
