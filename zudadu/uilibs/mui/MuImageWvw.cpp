#include "zudadu/uilibs/mui/MuImageWvw.h"

#include "zudadu/uilibs/mui/MuCommonWvw.h"

namespace mui {

MuImage* MuImageWvw::factory(MuContainer* parent, const char* name, const char* imageName,
                             const fb::Size& size) {
  return new MuImageWvw(parent, name, imageName, size);
}

MuImageWvw::MuImageWvw(MuContainer* parent, const char* name, const char* imageName,
                       const fb::Size& size)
    : MuImage(parent, name) {
  storeImageName(imageName);
  widget_.setImage(imageName, size);
  setCommon(std::make_unique<MuCommonWvw>(this, &widget_));
}

MuImageWvw::~MuImageWvw() = default;

void MuImageWvw::setImageName(const char* imageName, const fb::Size& size) {
  storeImageName(imageName);
  widget_.setImage(imageName, size);
  owned_.reset();
  preferredSizeChanged();
}

void MuImageWvw::setImage(const fb::PixelBuffer* image) {
  storeImageName(nullptr);
  widget_.setBuffer(image);
  owned_.reset();
  preferredSizeChanged();
}

void MuImageWvw::takeImage(std::unique_ptr<fb::PixelBuffer> image) {
  storeImageName(nullptr);
  widget_.setBuffer(image.get());
  owned_ = std::move(image);  // the previous one goes once the widget has let go
  preferredSizeChanged();
}

fb::Size MuImageWvw::imageSize() {
  const fb::PixelBuffer* image = widget_.image();
  return image ? fb::Size(image->width(), image->height()) : fb::Size();
}

} // namespace mui
