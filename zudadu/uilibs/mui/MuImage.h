#pragma once
// mui::MuImage: shows one picture, a named image of the program's image
// resources (at its own size or at a size asked for) or a pixel buffer
// handed in. Reports nothing. Loading and drawing are the widget
// flavour's (MuImageWvw); this class keeps the name for the state dump.

#include "zudadu/base/fb/PixelBuffer.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/uilibs/mui/MuElement.h"

#include <memory>

namespace mui {

class MuImage : public MuElement {
public:
  // Fatal "muImageFactory" when the hook is not installed; the new image
  // is added to parent. size (0, 0) asks for the image's own size.
  static MuImage* create(MuContainer* parent, const char* name, const char* imageName,
                         const fb::Size& size);

  // Starts without a name; the label stays null.
  MuImage(MuContainer* parent, const char* name);
  ~MuImage() override;

  // The named image at size ((0, 0): its own size); null shows nothing. A
  // name that names no image shows nothing either.
  virtual void setImageName(const char* imageName, const fb::Size& size) = 0;
  // A buffer of the caller's, which must outlive its use here (null shows
  // nothing); the name is cleared.
  virtual void setImage(const fb::PixelBuffer* image) = 0;
  // A buffer the element keeps from now on (deleting the one it kept
  // before); the name is cleared.
  virtual void takeImage(std::unique_ptr<fb::PixelBuffer> image) = 0;
  // The shown picture's width and height; (0, 0) without one.
  virtual fb::Size imageSize() = 0;

  // "image"
  const char* typeName() override;
  // The element lines, then "element Image", "value" (the name with line
  // breaks and backslashes escaped, or "<unknown>") and "imSize" (the
  // element's size).
  plat::DString stateDump() override;

  const char* imageName() const { return imageName_.get(); }

protected:
  void storeImageName(const char* imageName) { imageName_.assign(imageName); }

private:
  plat::String imageName_;
};

} // namespace mui
