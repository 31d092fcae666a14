#pragma once
// mui::MuImageWvw: the image element shown by a wvw::WImage (centred in
// the element's rectangle, greyed while disabled). Named images come
// through the shared named-image cache; a buffer handed over with
// takeImage is kept here for the widget.

#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/wvw/WImage.h"

#include <memory>

namespace mui {

class MuImageWvw : public MuImage {
public:
  // The factory hook's function (muImageFactory): a new image showing
  // imageName, not yet added to parent.
  static MuImage* factory(MuContainer* parent, const char* name, const char* imageName,
                          const fb::Size& size);

  MuImageWvw(MuContainer* parent, const char* name, const char* imageName,
             const fb::Size& size);
  ~MuImageWvw() override;

  // Each changes what the element wants (preferredSizeChanged) and
  // repaints; a kept buffer is dropped once the widget no longer shows it.
  // The name and size shown already change nothing.
  void setImageName(const char* imageName, const fb::Size& size) override;
  void setImage(const fb::PixelBuffer* image) override;
  void takeImage(std::unique_ptr<fb::PixelBuffer> image) override;
  fb::Size imageSize() override;

  wvw::WImage& widget() { return widget_; }

private:
  wvw::WImage widget_;
  std::unique_ptr<fb::PixelBuffer> owned_;
  // What setImageName last showed; false while a buffer is shown.
  bool showsName_ = true;
  fb::Size size_;
};

} // namespace mui
