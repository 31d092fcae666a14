/*
 * Breaks each paragraph's runs into positioned lines. text() and link() set the callback's style,
 * then layoutText cuts the run at newlines and, through breakLine, fit and findFit, wherever the
 * room ends, handing over each piece with its rectangle. Pen position, line height and counters
 * last between runs, so a run continues on the line the previous one left. startParagraph has to
 * come before a paragraph's texts, since it sets the indents and the line width.
 */
#include "zudadu/base/plat/MarkupLayout.h"

#include "zudadu/base/plat/strUtil.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace plat {
namespace Markup {

namespace {

// Saturates sums made in 64 bits, so a y_ near INT_MAX stays at INT_MAX instead of overflowing.
int clampInt(int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

// Truncating conversion that stays defined for any double.
int truncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return (int)v;
}

// True for the second and later bytes of a UTF-8 character: in C3 A9, A9 & C0 gives 80.
inline bool isContinuation(char c) { return ((unsigned char)c & 0xC0) == 0x80; }

} // namespace

Layout::Callback::~Callback() {}
void Layout::Callback::endParagraph(int, int) {}
void Layout::Callback::endDocument() {}

Layout::Layout(Callback& callback, int maxWidth)
  : cb_(callback), maxWidth_(maxWidth < 1 ? INT_MAX : maxWidth) {}

void Layout::startParagraph(uint32_t alignment, float leftPadding, float rightPadding) {
  cb_.setAlignment(alignment);
  int h = cb_.lineHeight();
  leftIndent_ = truncToInt((double)h * leftPadding);
  rightIndent_ = truncToInt((double)h * rightPadding);
  lineWidth_ = clampInt((int64_t)maxWidth_ - rightIndent_ - leftIndent_);
  x_ = leftIndent_;
  // lineHeight_ still holds the height of the previous paragraph's last line here, so it must be
  // added before the reset below.
  if (paragraphCount_ > 0) y_ = clampInt((int64_t)y_ + lineHeight_ + cb_.paragraphGap());
  paragraphCount_++;
  lineCount_++;
  lineHeight_ = 0;
}

void Layout::endParagraph(bool) { cb_.endParagraph(leftIndent_, rightIndent_); }

void Layout::text(const Style& style, const char* t) {
  cb_.setStyle(style);
  layoutText(t, nullptr);
}

void Layout::link(const Style& style, const char* target, const char* t) {
  cb_.setStyle(style);
  layoutText(t ? t : target, target);
}

void Layout::endDocument() { cb_.endDocument(); }

const char* Layout::newLine(const char* q) {
  lineCount_++;
  y_ = clampInt((int64_t)y_ + lineHeight_);
  x_ = leftIndent_;
  lineHeight_ = 0;
  // A newline is consumed alone, so a second one gives an empty line; after a wrap the blanks go,
  // so they don't indent the next line.
  if (*q == '\n') return q + 1;
  while (isBlank(*q)) q++;
  return q;
}

void Layout::layoutText(const char* text, const char* target) {
  if (!text) return;
  const int h = cb_.lineHeight();
  const char* p = text;
  while (*p) {
    const char* e = strchr(p, '\n');
    if (!e) e = p + strlen(p);
    // x includes the left indent, which the line width already excludes.
    int64_t room = (int64_t)lineWidth_ - x_;
    const char* end;
    int w;
    if (!breakLine(&p, e, room, &end, &w)) return;
    Rect r{x_, y_, clampInt((int64_t)x_ + w), clampInt((int64_t)y_ + h)};
    if (target)
      cb_.drawLink(target, p, end, r, lineCount_ - 1);
    else
      cb_.drawText(p, end, r, lineCount_ - 1);
    x_ = r.x2;
    if (x_ > usedWidth_) usedWidth_ = x_;
    if (r.y2 > usedHeight_) usedHeight_ = r.y2;
    // The tallest piece decides how far the next line moves down, as styles may differ within a
    // line.
    if (h > lineHeight_) lineHeight_ = h;
    if (!*end) return;
    p = newLine(end);
  }
}

// Tries whole words in the room left, then words on a fresh line, then single characters. With a
// line width of 200, no indent and x_ at 150, the room grows from 50 to 200 for the second try.
bool Layout::breakLine(const char** pp, const char* e, int64_t room, const char** end, int* width) {
  const char* p = *pp;
  if (fit(p, e, room, Words, end, width) && *end > p) return true;
  if (x_ != leftIndent_) {
    // Nothing fits after what the line holds: go to a new line first.
    room += (int64_t)x_ - leftIndent_;
    lineCount_++;
    y_ = clampInt((int64_t)y_ + lineHeight_);
    x_ = leftIndent_;
    lineHeight_ = 0;
    while (p < e && isBlank(*p)) p++;
    *pp = p;
    if (fit(p, e, room, Words, end, width) && *end > p) return true;
  }
  return fit(p, e, room, Chars, end, width);
}

bool Layout::fit(const char* p, const char* e, int64_t room, Strategy st, const char** end,
                 int* width) {
  if (p == e) {
    *end = p;
    *width = 0;
    return true;
  }
  int fw = 0;
  const char* f = findFit(p, e, room, st, &fw);
  if (f == e && room >= 0) {
    *end = e;
    *width = fw;
    return true;
  }
  // No progress counts as failure, which lets breakLine move on to its next attempt.
  if (f == p) return false;
  // Step back from the byte before f with the strategy's trim.
  const char* t = f - 1;
  if (st == Words) {
    while (t > p && isBlank(t[-1])) t--;
  } else {
    while (t > p && isContinuation(*t)) t--;
  }
  if (t == p) return false;
  *end = t;
  *width = cb_.textWidth(p, t);
  return true;
}

// Searches by estimate: 90 pixels of room at 3 pixels per byte tries byte 30, widened to the end
// of its word or character. A candidate that fits moves pos past it; one too wide cuts the range
// back to its start.
const char* Layout::findFit(const char* s, const char* e, int64_t room, Strategy st, int* width) {
  int64_t n = e - s;
  if (n <= 0) {
    *width = 0;
    return s;
  }
  const char* pos = s;
  for (;;) {
    // Estimate from the running pixels-per-byte figure, measure one
    // candidate, narrow from there.
    double q = (double)room / pixelsPerByte_;
    int64_t est = q <= 0 ? 0 : q >= 2147483647.0 ? 2147483647 : (int64_t)q;
    int64_t k = est - (pos - s);
    // Keeping k below n makes the range shrink on every pass, so the loop ends.
    if (k > n - 1) k = n - 1;
    if (k < 0) k = 0;
    const char* c = pos + k;
    const char* limit = pos + n;
    const char* b;
    const char* a;
    if (st == Words) {
      b = c;
      while (b < limit && !isBlank(*b)) b++;
      a = c;
      while (a > pos && !isBlank(a[-1])) a--;
    } else {
      b = c + 1;
      while (b < limit && isContinuation(*b)) b++;
      a = c;
      while (a > pos && isContinuation(*a)) a--;
    }
    int w = cb_.textWidth(s, b);
    // A leading blank gives an empty candidate, which must not reach the division.
    if (w > 0 && b > s) {
      double ppb = (double)w / (double)(b - s);
      pixelsPerByte_ = ppb < 0.01 ? 0.01 : ppb;
    }
    if (w <= room) {
      if (b == limit) {
        *width = w;
        return limit;
      }
      n -= (b + 1) - pos;  // the blank after the word is taken too
      pos = b + 1;
      if (n <= 0) break;
    } else {
      n = a - pos;
      if (n > 0) continue;
      break;
    }
  }
  *width = cb_.textWidth(s, pos);
  return pos;
}

} // namespace Markup
} // namespace plat
