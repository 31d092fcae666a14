#pragma once
// mui::MuButtonWvw: the button drawn by the element itself on a
// wvw::WCustom. The content is a row of an icon (image slot 0), the
// caption (without its "&" markers) and, with flag downArrow, an arrow
// pointing down, centred in the button. A Normal button draws a gradient
// face with a rounded bevel, a Custom one a background image per pointer
// state stretched over it (its insets keep the image's borders and frame
// the caption), a Hyperlink only its underlined caption in link colours.
//
// Reports evActivated for a mouse button released inside after being
// pressed on it, and for Space or Return while it has the focus. A
// disabled button ignores the pointer and draws a flat face.

#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/wvw/WArrow.h"
#include "zudadu/uilibs/wvw/WColours.h"
#include "zudadu/uilibs/wvw/WCustom.h"
#include "zudadu/uilibs/wvw/WImage.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WLabel.h"

#include <cstdint>
#include <memory>

namespace mui {

class MuButtonWvw : public MuButton, public wvw::WInputHandler, public wvw::WCustom::Callback {
public:
  enum Flags : uint32_t {
    downArrow = 0x1,    // shows an arrow pointing down after the caption
    noFocus = 0x2,      // never takes the keyboard focus
    faceOnHover = 0x4,  // the face is drawn only while the pointer is over it
    noFace = 0x8,       // no face and no minimum size
  };
  // Bits of the pointer state.
  enum Pointer : uint8_t { over = 0x1, pressed = 0x2 };

  // The factory hook's function (muButtonFactory): a new button, not yet
  // added to parent.
  static MuButton* factory(MuContainer* parent, const char* name, const char* label,
                           uint32_t type, uint32_t flags);

  MuButtonWvw(MuContainer* parent, const char* name, const char* label, uint32_t type,
              uint32_t flags);
  ~MuButtonWvw() override;

  // The caption: the element's label; the widget shows it without "&"
  // markers.
  void setText(const char* text) { setLabel(text); }
  // Slot 0 the icon (for Custom: the normal background), 1 the background
  // while the pointer is over, 2 while pressed. A missing image draws
  // nothing. Other slots are ignored.
  void setImageName(const char* name, const fb::Size& size, int slot);
  void setImage(const fb::PixelBuffer* image, bool takeOwnership, int slot);

  // ---- Button operations.
  void setStateImage(const char* imageName, const fb::Size& size, int state) override;
  void setStateContent(const fb::PixelBuffer* image, bool takeOwnership, int state) override;
  // The insets changed: lays the content out again.
  void setDrawParams(int64_t first, int64_t second) override;

  // ---- Element operations.
  // Font from the style's size and weight; text colour (not for
  // Hyperlink) from the style's colour name, else the toolkit's text.
  void styleChanged() override;
  void enabledChanged() override;
  // A Normal button with a caption and without noFace is at least the
  // toolkit's metric 5 wide and metric 4 high.
  int preferredWidth(int height) override;
  int preferredHeight(int width) override;
  bool mouseEvent(const zududi::MouseEvent& event) override;

  // ---- wvw::WInputHandler (of the own widget).
  // Space and Return pressed: evActivated, taken.
  bool keyEvent(uint32_t keysym, bool down, wvw::Widget* target) override;
  bool focusChanged(bool reverse, wvw::Widget* target) override;
  bool resized(wvw::Widget* target) override;

  // ---- wvw::WCustom::Callback.
  void draw(wvw::WCustom* widget, fb::WritablePixelBuffer& pb) override;
  fb::Size preferredSize(wvw::WCustom* widget) override;
  bool acceptsFocus(wvw::WCustom* widget) override;

  wvw::WCustom& widget() { return widget_; }
  wvw::WLabel& labelWidget() { return label_; }
  uint8_t pointerState() const { return pointer_; }
  // The image of a slot, or null (also for an empty one).
  const fb::PixelBuffer* slotImage(int slot) const;

protected:
  void labelChanged() override;

private:
  // The caption into the label, then the content laid out.
  void applyText();
  void applyStyle();
  // Places the icon, caption and arrow (Custom: the caption inside the
  // insets).
  void layoutContent();
  fb::Size contentSize();
  // The pixels a link button keeps free round its text for the focus
  // outline: the outline, a pixel of gap, and whatever of the glyphs
  // reaches beyond the text's box.
  int linkFocusRoom();
  // The background image of a Custom button for the pointer state.
  const fb::PixelBuffer* background() const;
  void setPointerState(uint8_t state);
  bool inside(int x, int y) const;

  wvw::WColours colours_;
  // The toolkit's text colour, used when the style names none.
  plat::Colour textColour_;
  wvw::WCustom widget_{this, false};
  wvw::WImage images_[3];
  std::unique_ptr<const fb::PixelBuffer> ownedImages_[3];
  wvw::WLabel label_{nullptr, 1};
  wvw::WArrow arrow_{wvw::WArrow::down};
  uint8_t pointer_ = 0;
};

} // namespace mui
