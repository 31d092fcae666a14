#pragma once
// plat::Markup::Layout: a markup handler that breaks the runs of a parsed
// markup into lines no wider than a maximum and hands the positioned
// pieces to a drawing callback (the rich-text widget).
//
// Use: Layout layout(callback, width); ParserHtml::instance().parse(text,
// &layout); then usedWidth()/usedHeight() give the laid-out size.

#include "zudadu/base/plat/Markup.h"

#include <cstdint>

namespace plat {
namespace Markup {

struct Rect {
  int x1, y1, x2, y2;
};

class Layout : public Handler {
public:
  class Callback {
  public:
    virtual ~Callback();
    virtual void setAlignment(uint32_t alignment) = 0;
    virtual void endParagraph(int leftIndent, int rightIndent);
    virtual bool setStyle(const Style& style) = 0;
    virtual int lineHeight() = 0;
    virtual int paragraphGap() = 0;
    // Pixels of the bytes [begin, end) in the current style.
    virtual int textWidth(const char* begin, const char* end) = 0;
    virtual void drawText(const char* begin, const char* end, const Rect& rect, int line) = 0;
    virtual void drawLink(const char* target, const char* begin, const char* end, const Rect& rect,
                          int line) = 0;
    virtual void endDocument();
  };

  // A maximum width below 1 means no limit.
  Layout(Callback& callback, int maxWidth);

  void startParagraph(uint32_t alignment, float leftPadding, float rightPadding) override;
  void endParagraph(bool isLast) override;
  void text(const Style& style, const char* text) override;
  void link(const Style& style, const char* target, const char* text) override;
  void endDocument() override;

  int usedWidth() const { return usedWidth_; }
  int usedHeight() const { return usedHeight_; }
  int paragraphCount() const { return paragraphCount_; }
  int lineCount() const { return lineCount_; }
  double pixelsPerByte() const { return pixelsPerByte_; }

private:
  enum Strategy { Words, Chars };

  void layoutText(const char* text, const char* target);
  // Breaks [*p, e) for the room; may start a new line (moving *p). False
  // when nothing fits.
  bool breakLine(const char** p, const char* e, int64_t room, const char** end, int* width);
  bool fit(const char* p, const char* e, int64_t room, Strategy s, const char** end, int* width);
  const char* findFit(const char* s, const char* e, int64_t room, Strategy st, int* width);
  // Starts a new line; returns where the next piece starts.
  const char* newLine(const char* q);

  Callback& cb_;
  int x_ = 0, y_ = 0;
  int usedWidth_ = 0, usedHeight_ = 0;
  int leftIndent_ = 0, rightIndent_ = 0;
  int lineWidth_ = 0;
  int maxWidth_;
  int paragraphCount_ = 0, lineCount_ = 0;
  int lineHeight_ = 0;
  double pixelsPerByte_ = 3.0;
};

} // namespace Markup
} // namespace plat
