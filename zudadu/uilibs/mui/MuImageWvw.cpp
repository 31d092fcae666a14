/*
 * Shows a named image or a pixel buffer in the element's own widget. In each setter the widget is
 * pointed at the new picture before the kept buffer is released, so it never refers to a deleted
 * one, and the size change is announced last.
 */
#include "zudadu/uilibs/mui/MuImageWvw.h"

#include "zudadu/uilibs/mui/MuCommonWvw.h"

#include <cstring>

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
  size_ = size;
  setCommon(std::make_unique<MuCommonWvw>(this, &widget_));
}

MuImageWvw::~MuImageWvw() = default;

void MuImageWvw::setImageName(const char* imageName, const fb::Size& size) {
  const char* old = this->imageName();
  // strcmp needs two strings; with a null on either side the names match only when both are null.
  bool sameName = old && imageName ? strcmp(old, imageName) == 0 : old == imageName;
  // After a buffer was shown, showsName_ is false, so even a null name with the old size gets
  // through and replaces the buffer.
  if (showsName_ && sameName && size == size_) return;
  showsName_ = true;
  size_ = size;
  // The name may be the element's own (about to be replaced).
  widget_.setImage(imageName, size);
  storeImageName(imageName);
  owned_.reset();
  preferredSizeChanged();
}

void MuImageWvw::setImage(const fb::PixelBuffer* image) {
  showsName_ = false;
  storeImageName(nullptr);
  widget_.setBuffer(image);
  owned_.reset();
  preferredSizeChanged();
}

void MuImageWvw::takeImage(std::unique_ptr<fb::PixelBuffer> image) {
  showsName_ = false;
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
