#pragma once
// Named images: user-interface pictures compiled in as embedded resources
// "<name>.png", usually with a double-resolution variant "<name>@2x.png"
// and sometimes one drawn for an exact size, "<name><w>x<h>.png" (such as
// "close16x16.png"). Any of these may instead be stored as ready pixels,
// "<name>.px" (PixelsFile.h), which a premultiplying loader takes first. NamedImageLoader picks the variant for the display
// density (the parameter "ppmm": 4 normal, 8 double, others in
// proportion), works out the size the image is drawn at, checks that the
// variants agree, and draws the chosen PNG at that size, through the
// area-averaging scaler when its own size differs.
//
// Sizes at density d: round(d * W / 4) from a normal image of width W,
// round(d * W2 / 8) from a double one (halves round up); heights alike.

#include "zudadu/base/fb/ImageLoader.h"
#include "zudadu/base/plat/Exception.h"

#include <memory>

namespace fb {
class ConfigurablePixelBuffer;
}

namespace zududi {

class NamedImageNotFound : public plat::Exception {
public:
  explicit NamedImageNotFound(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

class NamedImageBadSize : public plat::Exception {
public:
  explicit NamedImageBadSize(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Where the variant lookup finds images: find decodes the resource of
// exactly that name and keeps it as the current image on success (the
// previous one stays on failure).
class NamedImageFinder {
public:
  virtual ~NamedImageFinder();
  virtual bool find(const char* name) = 0;
  virtual fb::Size imageSize() const = 0;
  virtual bool hasImage() const = 0;
};

// The variant lookup for the bare name, at the density of "ppmm": size
// (0, 0) asks for the natural size and receives it. Throws
// NamedImageNotFound "Bad image name '%s'", NamedImageBadSize "Badly sized
// image '%s': @2x/@1x images differ" or "Badly sized image '%s%dx%d'", and
// whatever find throws.
void lookupNamedImage(NamedImageFinder& finder, const char* name, fb::Size& size);

class NamedImageLoader : public fb::ImageLoader, private NamedImageFinder {
public:
  // size (0, 0): natural size. Runs the lookup; throws what it throws and
  // the PngException (or PixelsFile's exception) of a resource that does
  // not decode.
  NamedImageLoader(const char* name, const fb::Size& size, bool premultiply);
  ~NamedImageLoader() override;

  // The size it draws at.
  fb::Size size() const override;
  const fb::PixelFormat& pixelFormat() const override;
  void draw(fb::WritablePixelBuffer& pb, const fb::Point& pos) override;

private:
  bool find(const char* name) override;
  fb::Size imageSize() const override;
  bool hasImage() const override;

  fb::Size size_;
  std::unique_ptr<fb::ImageLoader> image_;  // a PixelsFile or a PngFile
  bool premultiply_;
};

// Draws another loader's image at a given size.
class ScaledImageLoader : public fb::ImageLoader {
public:
  ScaledImageLoader(fb::ImageLoader* inner, const fb::Size& size);  // inner not owned
  ~ScaledImageLoader() override;

  fb::Size size() const override;
  const fb::PixelFormat& pixelFormat() const override;
  // The inner image decoded at its own size into a temporary buffer, then
  // scaled into pb; the formats must be equal (fatal assertion).
  void draw(fb::WritablePixelBuffer& pb, const fb::Point& pos) override;

private:
  fb::ImageLoader* inner_;
  fb::Size size_;
};

// Gives pb the named image's format and size and draws it, premultiplied,
// at (0, 0). Exceptions pass to the caller.
void loadNamedImage(fb::ConfigurablePixelBuffer& pb, const char* name, const fb::Size& size);

} // namespace zududi
