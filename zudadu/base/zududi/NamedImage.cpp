/*
 * Finds the best stored variant of a named picture for the display density and draws it at the
 * size worked out. NamedImageLoader runs lookupNamedImage from its constructor and serves as the
 * finder itself: each successful find replaces image_, so the last one found is what gets drawn.
 * Its draw goes straight to that image when the sizes match and otherwise through
 * ScaledImageLoader. loadNamedImage wraps all this to fill a whole buffer.
 */
#include "zudadu/base/zududi/NamedImage.h"

#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/zududi/PixelsFile.h"
#include "zudadu/base/zududi/PngFile.h"
#include "zudadu/base/zududi/Scaler.h"

#include <cstdarg>
#include <cstdio>

namespace zududi {

NamedImageNotFound::NamedImageNotFound(const char* fmt, ...) {
  setTypeName("NamedImageNotFound");
  va_list ap;
  va_start(ap, fmt);
  plat::strCatVPrintf(message, sizeof(message), fmt, ap);
  va_end(ap);
}

NamedImageBadSize::NamedImageBadSize(const char* fmt, ...) {
  setTypeName("NamedImageBadSize");
  va_list ap;
  va_start(ap, fmt);
  plat::strCatVPrintf(message, sizeof(message), fmt, ap);
  va_end(ap);
}

NamedImageFinder::~NamedImageFinder() = default;

namespace {

// The display density, read at each lookup.
int displayDensity() { return plat::displayPpmm(); }

// Names stay far below this with their suffixes; longer ones are cut (and
// then simply not found).
enum { NameSize = 256 };

// Pixel buffers hold 16-bit coordinates: a size beyond them is refused
// before any buffer is made.
void checkDrawable(const char* name, const fb::Size& s) {
  const int Max = 32767;
  if (s.width > Max || s.height > Max)
    throw NamedImageBadSize("Image '%s' too large at this density: %dx%d", name, s.width,
                            s.height);
}

} // namespace

// Works in two steps: a size of (0, 0) is first derived from the normal and @2x images, then the
// variant to draw is chosen. Each return must leave the wanted image as the finder's current one,
// so the order of the find calls matters.
void lookupNamedImage(NamedImageFinder& f, const char* name, fb::Size& s) {
  const int d = displayDensity();
  char variant[NameSize];
  if (s.width == 0 && s.height == 0) {
    if (f.find(name)) {
      fb::Size n = f.imageSize();
      // At density 6 a width of 15 gives (180 + 4) / 8 = 23, that is 22.5 rounded up.
      s = fb::Size((2 * d * n.width + 4) / 8, (2 * d * n.height + 4) / 8);
      // At density 4 the normal image already has the right size, so neither @2x nor an exact-size
      // variant is looked up.
      if (d == 4) return;
    }
    snprintf(variant, sizeof variant, "%s@2x", name);
    if (f.find(variant)) {
      fb::Size n = f.imageSize();
      fb::Size s2((d * n.width + 4) / 8, (d * n.height + 4) / 8);
      // An empty s means there was no normal image to compare with.
      if (!(s == fb::Size()) && !(s == s2))
        throw NamedImageBadSize("Badly sized image '%s': @2x/@1x images differ", name);
      s = s2;
      // At density 8 the double image is drawn pixel for pixel.
      if (d == 8) return;
    }
    if (s == fb::Size()) throw NamedImageNotFound("Bad image name '%s'", name);
  }
  checkDrawable(name, s);
  snprintf(variant, sizeof variant, "%s%dx%d", name, s.width, s.height);
  if (f.find(variant)) {
    if (!(f.imageSize() == s))
      throw NamedImageBadSize("Badly sized image '%s%dx%d'", name, s.width, s.height);
    return;
  }
  // A normal image at least as wide as needed is taken, since it only has to shrink. For a width
  // of 24, a normal 16 is passed over and an @2x of 32 is scaled down.
  if (f.find(name) && f.imageSize().width >= s.width) return;
  snprintf(variant, sizeof variant, "%s@2x", name);
  // The result isn't needed: if there is no @2x image, the one found earlier stays current and is
  // scaled up.
  f.find(variant);
  if (!f.hasImage()) throw NamedImageNotFound("Bad image name '%s'", name);
}

NamedImageLoader::NamedImageLoader(const char* name, const fb::Size& size, bool premultiply)
    : size_(size), premultiply_(premultiply) {
  // The lookup writes the natural size into size_ and throws unless an image was found, so the
  // other methods may use image_ without a null check.
  lookupNamedImage(*this, name ? name : "", size_);
}

NamedImageLoader::~NamedImageLoader() = default;

fb::Size NamedImageLoader::size() const { return size_; }

const fb::PixelFormat& NamedImageLoader::pixelFormat() const { return image_->pixelFormat(); }

void NamedImageLoader::draw(fb::WritablePixelBuffer& pb, const fb::Point& pos) {
  if (image_->size() == size_) {
    image_->draw(pb, pos);
    return;
  }
  ScaledImageLoader scaled(image_.get(), size_);
  scaled.draw(pb, pos);
}

bool NamedImageLoader::find(const char* name) {
  char file[NameSize];
  // Pixels made ready at build time hold premultiplied colours.
  if (premultiply_) {
    snprintf(file, sizeof file, "%s.px", name);
    plat::Resource r = plat::getResource(file);
    if (r.data) {
      image_ = std::make_unique<PixelsFile>(r.size, r.data, name);
      return true;
    }
  }
  snprintf(file, sizeof file, "%s.png", name);
  plat::Resource r = plat::getResource(file);
  if (!r.data) return false;
  // image_ is replaced only once the new loader is built, so an exception from decoding leaves the
  // previous image in place.
  image_ = std::make_unique<PngFile>(r.size, r.data, premultiply_, name);
  return true;
}

fb::Size NamedImageLoader::imageSize() const { return image_ ? image_->size() : fb::Size(); }

bool NamedImageLoader::hasImage() const { return image_ != nullptr; }

ScaledImageLoader::ScaledImageLoader(fb::ImageLoader* inner, const fb::Size& size)
    : inner_(inner), size_(size) {}

ScaledImageLoader::~ScaledImageLoader() = default;

fb::Size ScaledImageLoader::size() const { return size_; }

const fb::PixelFormat& ScaledImageLoader::pixelFormat() const { return inner_->pixelFormat(); }

void ScaledImageLoader::draw(fb::WritablePixelBuffer& pb, const fb::Point& pos) {
  if (inner_->size() == size_) {
    inner_->draw(pb, pos);
    return;
  }
  PLAT_ASSERT_TEXT(pb.getPF().equal(inner_->pixelFormat()), "pb->getPf().equal(il->getPf())");
  fb::ManagedPixelBuffer image(inner_);
  int stride = 0;
  uint8_t* dst =
      pb.getPixelsRW(fb::Rect(pos.x, pos.y, pos.x + size_.width, pos.y + size_.height), &stride);
  Scaler scaler;
  scaler.outputFormat = pb.getPF();
  scaler.outputColourMap = pb.getColourMap();
  scaler.coords_.dstSz = fb::Point(size_.width, size_.height);
  scaler.setSource(&image, false);
  // The rectangle is in the scaled image's own coordinates; pos is already accounted for in dst.
  scaler.getImage(dst, fb::Rect(0, 0, size_.width, size_.height), stride);
}

void loadNamedImage(fb::ConfigurablePixelBuffer& pb, const char* name, const fb::Size& size) {
  // Built before pb is touched, so a missing or bad image leaves pb as it was.
  NamedImageLoader loader(name, size, true);
  // The format must be set before drawing, because the scaled path asserts that both formats are
  // equal.
  pb.setPF(loader.pixelFormat());
  fb::Size s = loader.size();
  pb.setSize(s.width, s.height);
  loader.draw(pb, fb::Point(0, 0));
}

} // namespace zududi
