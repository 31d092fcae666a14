/*
 * Splits a marked text into the shown string and the place of its marked character, then
 * underlines that character when drawing. setText keeps mnemonic and mnemonicOffset in step with
 * the string handed to WLabel, and draw measures that string again each time.
 */
#include "zudadu/uilibs/wvw/WLabelWithMnemonic.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/plat/TextUtil.h"

#include <cstring>

namespace wvw {

namespace {

// Bytes of the UTF-8 sequence that starts with lead (1 for a stray byte).
int sequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  return 1;
}

} // namespace

WLabelWithMnemonic::WLabelWithMnemonic(const char* text, int hAlign) : WLabel(nullptr, hAlign) {
  setText(text);
}

void WLabelWithMnemonic::setText(const char* text) {
  if (!text) {
    mnemonic = 0;
    mnemonicOffset = noOffset;
    WLabel::setText(nullptr);
    return;
  }
  plat::String copy(text);
  char* mark = nullptr;
  // The copy is edited in place, so mark points into the stripped text and the difference is a
  // byte offset, as draw needs.
  mnemonic = plat::stripMnemonic(copy.buf(), &mark);
  mnemonicOffset = mark ? (uint32_t)(mark - copy.buf()) : noOffset;
  WLabel::setText(copy.get());
}

void WLabelWithMnemonic::draw(fb::WritablePixelBuffer& pb) {
  WLabel::draw(pb);
  const char* shown = text();
  if (!showMnemonic || mnemonicOffset == noOffset || !shown || lines().empty()) return;
  size_t len = strlen(shown);
  if (mnemonicOffset >= len) return;
  const WColours& c = colours();
  const zududi::Font& f = *c.font;
  const char* at = shown + mnemonicOffset;
  const char* after = at + sequenceLength((unsigned char)*at);
  // A sequence cut short at the end of the text must not be measured past its terminator.
  if (after > shown + len) after = shown + len;
  int x1 = f.textWidth(shown, at), x2 = f.textWidth(shown, after);
  fb::Point origin = linePosition(0);
  int lh = f.getLineHeight();
  fb::fillRect(pb, fb::Rect(origin.x + x1, origin.y + lh - 2, origin.x + x2, origin.y + lh - 1),
               pixel(pb, isEnabled() ? c.text : c.disabledText));
}

} // namespace wvw
