/*
 * Creates image elements through an installed factory hook and reports their state. The static
 * create gives the new element to the parent and returns a borrowed pointer; the stored name
 * serves the state dump, while loading and showing are left to a subclass.
 */
#include "zudadu/uilibs/mui/MuImage.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuFactories.h"

namespace mui {

MuImage* MuImage::create(MuContainer* parent, const char* name, const char* imageName,
                         const fb::Size& size) {
  PLAT_ASSERT_TEXT(muImageFactory, "muImageFactory");
  PLAT_ASSERT(parent);
  MuImage* image = muImageFactory(parent, name, imageName, size);
  parent->addChild(std::unique_ptr<MuElement>(image));
  return image;
}

MuImage::MuImage(MuContainer* parent, const char* name) : MuElement(parent, name, nullptr) {}

MuImage::~MuImage() = default;

const char* MuImage::typeName() { return "image"; }

plat::DString MuImage::stateDump() {
  plat::DString out = MuElement::stateDump();
  fb::Size sz = size();
  // A null name, as after a pixel buffer was set, prints "<unknown>".
  out.format("element Image\nvalue %s\nimSize %d%s%d\n",
             imageName_.get() ? plat::escapeLineBreaks(imageName_.get()).c_str() : "<unknown>",
             sz.width, ",", sz.height);
  return out;
}

} // namespace mui
