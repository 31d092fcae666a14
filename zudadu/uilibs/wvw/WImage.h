#pragma once
// wvw::WImage: one named embedded image, aligned in the widget or tiled
// over it, greyed while disabled. Images are shared through the named
// image cache; a buffer of the owner's can be shown instead.

#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/uilibs/wvw/Widget.h"

namespace wvw {

class WImage : public Widget {
public:
  // size (0, 0): the image's own size.
  explicit WImage(const char* name = nullptr, const fb::Size& size = fb::Size(),
                  WLayout* parentLayout = nullptr);

  // A null name empties the widget (true). Otherwise false when no image
  // could be had, else whether it has a size. A widget still 0 x 0 takes
  // the image's size.
  bool setImage(const char* name, const fb::Size& size = fb::Size());
  // Shows a buffer of the caller's, which must outlive its use here (null
  // empties the widget); the named image's handle is dropped. A widget
  // still 0 x 0 takes the buffer's size.
  void setBuffer(const fb::PixelBuffer* image);
  // 0 start, 1 centre (default), 2 end.
  void setAlignment(int hAlign, int vAlign);
  void setTile(bool tile);
  const fb::PixelBuffer* image() const { return image_; }

  void draw(fb::WritablePixelBuffer& pb) override;
  fb::Size preferredSize() override;
  bool acceptsFocus() override { return false; }

private:
  const fb::PixelBuffer* image_ = nullptr;
  zududi::NamedImageRef handle_;
  int hAlign_ = 1, vAlign_ = 1;
  bool tile_ = false;
};

} // namespace wvw
