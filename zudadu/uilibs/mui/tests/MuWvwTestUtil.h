#pragma once
// Fixtures of the widget-flavour tests (off-screen and on X):
//   CountingBox  a one-colour box widget that counts the preferred-size
//                questions it gets
//   BoxElement   a leaf element over a CountingBox, built as the widget
//                flavours build theirs (widget member, bridge last)
//   addTo        (MuTestUtil.h) makes a child of any kind and adds it to a
//                container

#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuElement.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <memory>

namespace mutest {

class CountingBox : public wvwtest::Box {
public:
  using Box::Box;
  int preferredWidth() override {
    questions++;
    return Box::preferredWidth();
  }
  int preferredHeight(int width) override {
    questions++;
    return Box::preferredHeight(width);
  }
  int questions = 0;
};

class BoxElement : public mui::MuElement {
public:
  BoxElement(mui::MuContainer* parent, const char* name, plat::Colour colour = {255, 0, 0},
             fb::Size preferred = fb::Size(10, 10))
      : MuElement(parent, name, nullptr), box(nullptr, colour, preferred) {
    setCommon(std::make_unique<mui::MuCommonWvw>(this, &box));
  }
  // Changes what the box wants, as a text change would.
  void setPreferred(fb::Size size) {
    box.preferred = size;
    preferredSizeChanged();
  }
  CountingBox box;
};

} // namespace mutest
