/*
 * Cuts the image and the target rectangle into matching pieces along the border widths and
 * composes each piece onto the destination. Unstretched corners go straight through fb::copyRect.
 * Each other piece passes through a window on the image and a temporary scaler, whose result is
 * then copied the same way. Nothing is kept between calls.
 */
#include "zudadu/base/zududi/NineSlice.h"

#include "zudadu/base/fb/SubPixelBuffer.h"
#include "zudadu/base/zududi/ScaledPixelBuffer.h"

namespace zududi {

void drawImageNineSlice(const NineSliceBorder& b, const fb::PixelBuffer& image,
                        fb::WritablePixelBuffer& dest, const fb::Rect& d, fb::ComposeFn compose) {
  const fb::Rect& i = image.getRect();
  if (i.isEmpty()) return;

  // Corners at their own size: top-left, top-right, bottom-left,
  // bottom-right.
  const struct {
    fb::Point src;
    fb::Rect dst;
  } corners[] = {
      {fb::Point(i.x1, i.y1), fb::Rect(d.x1, d.y1, d.x1 + b.left, d.y1 + b.top)},
      {fb::Point(i.x2 - b.right, i.y1), fb::Rect(d.x2 - b.right, d.y1, d.x2, d.y1 + b.top)},
      {fb::Point(i.x1, i.y2 - b.bottom), fb::Rect(d.x1, d.y2 - b.bottom, d.x1 + b.left, d.y2)},
      {fb::Point(i.x2 - b.right, i.y2 - b.bottom),
       fb::Rect(d.x2 - b.right, d.y2 - b.bottom, d.x2, d.y2)},
  };
  for (const auto& c : corners) {
    if (!c.dst.isEmpty()) fb::copyRect(image, c.src, dest, c.dst, compose);
  }

  // Edges and centre, stretched: top, left, right, bottom, centre.
  const struct {
    fb::Rect src, dst;
  } pieces[] = {
      {fb::Rect(i.x1 + b.left, i.y1, i.x2 - b.right, i.y1 + b.top),
       fb::Rect(d.x1 + b.left, d.y1, d.x2 - b.right, d.y1 + b.top)},
      {fb::Rect(i.x1, i.y1 + b.top, i.x1 + b.left, i.y2 - b.bottom),
       fb::Rect(d.x1, d.y1 + b.top, d.x1 + b.left, d.y2 - b.bottom)},
      {fb::Rect(i.x2 - b.right, i.y1 + b.top, i.x2, i.y2 - b.bottom),
       fb::Rect(d.x2 - b.right, d.y1 + b.top, d.x2, d.y2 - b.bottom)},
      {fb::Rect(i.x1 + b.left, i.y2 - b.bottom, i.x2 - b.right, i.y2),
       fb::Rect(d.x1 + b.left, d.y2 - b.bottom, d.x2 - b.right, d.y2)},
      {fb::Rect(i.x1 + b.left, i.y1 + b.top, i.x2 - b.right, i.y2 - b.bottom),
       fb::Rect(d.x1 + b.left, d.y1 + b.top, d.x2 - b.right, d.y2 - b.bottom)},
  };
  // With a 30x30 image, borders of 10 and a 100x50 target at (0, 0), the centre goes from
  // (10,10)-(20,20) to (10,10)-(90,40).
  for (const auto& p : pieces) {
    // Nothing to stretch from or onto.
    if (p.src.isEmpty() || p.dst.isEmpty()) continue;
    // The window limits the averaging to this piece, so border pixels do not bleed into the
    // stretched area.
    fb::SubPixelBuffer window(image, p.src);
    if (window.getRect().isEmpty()) continue;
    ScaledPixelBuffer scaled;
    scaled.setSize(fb::Size(p.dst.width(), p.dst.height()));
    // The size is already set, so the source does not replace it. The scaler keeps a bare pointer,
    // hence the window is declared first and destroyed last.
    scaled.setSource(&window, true);
    // Must precede the copy: scaled pixels exist only once prepared.
    scaled.prepareAll();
    fb::copyRect(scaled, fb::Point(0, 0), dest, p.dst, compose);
  }
}

} // namespace zududi
