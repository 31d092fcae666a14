#include "zudadu/uilibs/wvw/WImage.h"

#include "zudadu/base/fb/Compose.h"

namespace wvw {

WImage::WImage(const char* name, const fb::Size& size, WLayout* parentLayout)
    : Widget(parentLayout) {
  if (name) setImage(name, size);
}

bool WImage::setImage(const char* name, const fb::Size& size) {
  if (!name) {
    image_ = nullptr;
    handle_ = nullptr;
    repaint();
    return true;
  }
  handle_ = zududi::getNamedImage(name, size, true);
  image_ = handle_.get();
  std::weak_ptr<int> self = lifeToken();
  if (image_ && width() == 0 && height() == 0) resize(fb::Size(image_->width(), image_->height()));
  if (self.expired()) return false;
  repaint();
  if (!image_) return false;
  return image_->width() != 0 || image_->height() != 0;
}

void WImage::setBuffer(const fb::PixelBuffer* image) {
  handle_ = nullptr;
  image_ = image;
  std::weak_ptr<int> self = lifeToken();
  if (image_ && width() == 0 && height() == 0) resize(fb::Size(image_->width(), image_->height()));
  if (self.expired()) return;
  repaint();
}

void WImage::setAlignment(int hAlign, int vAlign) {
  if (hAlign == hAlign_ && vAlign == vAlign_) return;
  hAlign_ = hAlign;
  vAlign_ = vAlign;
  repaint();
}

void WImage::setTile(bool tile) {
  if (tile == tile_) return;
  tile_ = tile;
  repaint();
}

fb::Size WImage::preferredSize() {
  if (!image_) return fb::Size();
  return fb::Size(image_->width(), image_->height());
}

void WImage::draw(fb::WritablePixelBuffer& pb) {
  if (!image_) return;
  int iw = image_->width(), ih = image_->height();
  if (iw <= 0 || ih <= 0) return;
  fb::ComposeFn blend = isEnabled() ? fb::composeOver : fb::composeGreyOver;
  fb::Point src = image_->getRect().tl();
  if (!tile_) {
    int x = ((width() - iw) * hAlign_) / 2, y = ((height() - ih) * vAlign_) / 2;
    fb::copyRect(*image_, src, pb, fb::Rect(x, y, x + iw, y + ih), blend);
    return;
  }
  if (height() < 1) return;
  for (int y = 0; y < height(); y += ih)
    for (int x = 0; x < width(); x += iw) fb::copyRect(*image_, src, pb, fb::Rect(x, y, x + iw, y + ih), blend);
}

} // namespace wvw
