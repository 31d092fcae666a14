/*
 * Draws the push button on a wvw widget and turns mouse and key input into evActivated. Icon,
 * label and arrow are child widgets that layoutContent places by hand, so changes to caption,
 * image, style, insets or widget size all lead back to it. Normal buttons get a gradient face and
 * links only coloured text, while Custom ones stretch one of three state images behind the label.
 * The over and pressed bits in pointer_ drive the look; mouse input changes them through
 * setPointerState, which decides what to repaint.
 */
#include "zudadu/uilibs/mui/MuButtonWvw.h"

#include "zudadu/base/fb/Compose.h"
#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/plat/Colours.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/zududi/Font.h"
#include "zudadu/base/zududi/NineSlice.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuiWvw.h"

#include <algorithm>
#include <vector>

namespace mui {

namespace {

constexpr uint32_t keySpace = 0x20, keyReturn = 0xFF0D;
const plat::Colour linkColour{56, 56, 200}, linkHotColour{200, 0, 0};

// A length at 8 pixels per millimetre scaled to "ppmm".
int scaled(int v) { return (v * plat::displayPpmm() + 4) / 8; }

bool hasPixels(const fb::PixelBuffer* image) {
  return image && image->width() > 0 && image->height() > 0;
}

void channels(const plat::Colour& c, uint32_t out[3]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
}

} // namespace

MuButton* MuButtonWvw::factory(MuContainer* parent, const char* name, const char* label,
                               uint32_t type, uint32_t flags) {
  return new MuButtonWvw(parent, name, label, type, flags);
}

MuButtonWvw::MuButtonWvw(MuContainer* parent, const char* name, const char* label, uint32_t type,
                         uint32_t flags)
    : MuButton(parent, name, label, type, flags) {
  auto* root = dynamic_cast<MuiWvw*>(Mui::current());
  // A copy, because each button changes the text colour and font of its own table. The defaults
  // serve when the current root is absent or of another kind.
  colours_ = root ? *root->layoutColours() : wvw::WColours::defaults();
  // Kept apart as the fallback for applyStyle, which overwrites colours_.text.
  textColour_ = colours_.text;
  if (type == Hyperlink) colours_.text = linkColour;
  widget_.setColours(&colours_);

  if (type != Custom) label_.setMargin(0);
  label_.setTransparent(true);
  label_.setWrap(false);
  if (type == Hyperlink) label_.setUnderline(true);
  // Custom buttons paint their images in draw, as a stretched background, so there the image is no
  // child.
  if (type != Custom) widget_.addChild(&images_[0]);
  widget_.addChild(&label_);
  if (flags & downArrow) widget_.addChild(&arrow_);
  applyStyle();
  applyText();

  widget_.setInputHandler(this);
  setCommon(std::make_unique<MuCommonWvw>(this, &widget_));
}

MuButtonWvw::~MuButtonWvw() {
  // The bridge refers to the widget: it goes first.
  setCommon(nullptr);
  // Keeps input from reaching this object while its members are being destroyed.
  widget_.setInputHandler(nullptr);
}

void MuButtonWvw::labelChanged() { applyText(); }

void MuButtonWvw::applyText() {
  label_.setText(label() ? label() : "");
  label_.stripMnemonic();
  layoutContent();
}

// Slots 0 to 2 are the normal, over and pressed states; others are ignored. An owned buffer is
// deleted only after the image widget has switched to the named image.
void MuButtonWvw::setImageName(const char* name, const fb::Size& size, int slot) {
  if (slot < 0 || slot > 2) return;
  images_[slot].setImage(name, size);
  ownedImages_[slot].reset();
  preferredSizeChanged();
  layoutContent();
  widget_.repaint();
}

// Passing the buffer already owned does not delete it: with takeOwnership it stays owned, without
// it ownership goes back to the caller.
void MuButtonWvw::setImage(const fb::PixelBuffer* image, bool takeOwnership, int slot) {
  if (slot < 0 || slot > 2) return;
  images_[slot].setBuffer(image);
  // The widget lets go of the old image before it is deleted.
  if (ownedImages_[slot].get() != image)
    ownedImages_[slot].reset(takeOwnership ? image : nullptr);
  else if (!takeOwnership)
    (void)ownedImages_[slot].release();
  preferredSizeChanged();
  layoutContent();
  widget_.repaint();
}

void MuButtonWvw::setStateImage(const char* imageName, const fb::Size& size, int state) {
  setImageName(imageName, size, state);
}

void MuButtonWvw::setStateContent(const fb::PixelBuffer* image, bool takeOwnership, int state) {
  setImage(image, takeOwnership, state);
}

// The base call stores the values first, because for Custom buttons the size and layout below are
// worked out from the insets held in them.
void MuButtonWvw::setDrawParams(int64_t first, int64_t second) {
  MuButton::setDrawParams(first, second);
  preferredSizeChanged();
  layoutContent();
}

const fb::PixelBuffer* MuButtonWvw::slotImage(int slot) const {
  if (slot < 0 || slot > 2) return nullptr;
  const fb::PixelBuffer* image = images_[slot].image();
  return hasPixels(image) ? image : nullptr;
}

// ---- Style and state

void MuButtonWvw::applyStyle() {
  // The nearest record up the tree; the defaults when there is none yet.
  const plat::Markup::Style* style = nullptr;
  for (MuElement* e = this; e && !style; e = e->parent()) style = e->ownStyle();
  plat::Markup::Style plain;
  if (!style) style = &plain;
  zududi::FontDesc desc;
  desc.size = style->size;
  desc.weight = style->weight;
  colours_.font = zududi::Font::getFont(desc);
  // Links keep their own colours whatever the style says; other kinds fall back to the scheme's
  // text colour.
  if (type() != Hyperlink) colours_.text = plat::getColor(style->color.get(), textColour_);
  widget_.coloursChanged();
}

void MuButtonWvw::styleChanged() {
  applyStyle();
  layoutContent();
  MuButton::styleChanged();
}

void MuButtonWvw::enabledChanged() {
  const bool enabled = disabled() == 0;
  if (type() != Custom) images_[0].setEnabled(enabled);
  label_.setEnabled(enabled);
  arrow_.setEnabled(enabled);
  // Pointer reports are ignored from now on: no press survives.
  if (!enabled) pointer_ = 0;
  widget_.repaint();
}

// A Custom button repaints only when the chosen image changes. Pressing one without a pressed
// image, for example, shows the over image before and after, so nothing is redrawn.
void MuButtonWvw::setPointerState(uint8_t state) {
  if (state == pointer_) return;
  const fb::PixelBuffer* before = type() == Custom ? background() : nullptr;
  const bool wasHot = pointer_ != 0;
  pointer_ = state;
  if (type() == Custom) {
    if (background() != before) widget_.repaint();
    return;
  }
  if (type() == Hyperlink && wasHot != (pointer_ != 0)) {
    colours_.text = pointer_ != 0 ? linkHotColour : linkColour;
    widget_.coloursChanged();
  }
  widget_.repaint();
}

// The pressed image needs both bits, so dragging off a held button shows the normal image again. A
// missing image falls back from pressed to over to normal, and the result is null when there is no
// normal one either.
const fb::PixelBuffer* MuButtonWvw::background() const {
  const bool isOver = pointer_ & over, isPressed = pointer_ & pressed;
  if (isOver && isPressed) {
    if (const fb::PixelBuffer* i = slotImage(2)) return i;
    if (const fb::PixelBuffer* i = slotImage(1)) return i;
  } else if (isOver) {
    if (const fb::PixelBuffer* i = slotImage(1)) return i;
  }
  return slotImage(0);
}

// The right and bottom edges are outside: at width 80, x = 79 counts and x = 80 does not.
bool MuButtonWvw::inside(int x, int y) const {
  return x >= 0 && x < widget_.width() && y >= 0 && y < widget_.height();
}

// ---- Sizes and placement

fb::Size MuButtonWvw::contentSize() {
  fb::Size content;
  auto add = [&content](fb::Size part) {
    if (content.width != 0) content.width += scaled(12);
    content.width += part.width;
    content.height = std::max(content.height, part.height);
  };
  if (const fb::PixelBuffer* icon = slotImage(0)) add(fb::Size(icon->width(), icon->height()));
  if (label_.text() && *label_.text()) add(label_.preferredSize());
  if (flags() & downArrow) add(fb::Size(scaled(14), scaled(14)));
  return content;
}

void MuButtonWvw::layoutContent() {
  const int w = widget_.width(), h = widget_.height();
  if (type() == Custom) {
    // The max calls keep the rectangle from turning inside out when the insets exceed the widget:
    // at width 20 with left 15 and right 10, the right edge becomes 15 instead of 10.
    Insets in = insets();
    widget_.setChildRect(&label_, fb::Rect(in.left, in.top, std::max(in.left, w - in.right),
                                           std::max(in.top, h - in.bottom)));
    return;
  }
  const fb::Size content = contentSize();
  // Centres the content as one block. For a 100x30 widget and 68x16 content x starts at 16 and y
  // is 7; a 16-pixel icon takes 16 to 32 and the label starts at 44 after the 12-pixel gap.
  int x = (w - content.width) / 2;
  const int y = (h - content.height) / 2;
  auto place = [&](wvw::Widget* part, bool present, int partWidth) {
    if (!present) {
      // An absent part gets an empty rectangle, or it would stay where an earlier layout put it.
      widget_.setChildRect(part, fb::Rect());
      return;
    }
    widget_.setChildRect(part, fb::Rect(x, y, x + partWidth, y + content.height));
    x += partWidth + scaled(12);
  };
  const fb::PixelBuffer* icon = slotImage(0);
  place(&images_[0], icon, icon ? icon->width() : 0);
  const bool hasText = label_.text() && *label_.text();
  place(&label_, hasText, hasText ? label_.preferredSize().width : 0);
  if (flags() & downArrow) place(&arrow_, true, scaled(14));
}

// A Custom button is as large as its insets plus text or its normal image, whichever is larger in
// each direction: insets of 6 and 6 with a 40-pixel text need 52, but a 64-pixel image makes it
// 64. Otherwise the content is padded, for a Normal face by scaled(8) on each side.
fb::Size MuButtonWvw::preferredSize(wvw::WCustom*) {
  if (type() == Custom) {
    Insets in = insets();
    fb::Size text = label_.preferredSize();
    fb::Size size(in.left + in.right + text.width, in.top + in.bottom + text.height);
    if (const fb::PixelBuffer* image = slotImage(0)) {
      size.width = std::max(size.width, image->width());
      size.height = std::max(size.height, image->height());
    }
    return size;
  }
  fb::Size size = contentSize();
  if (type() == Normal && !(flags() & noFace)) {
    size.width += 2 * scaled(8);
    size.height += 2 * scaled(8);
  } else if (type() == Hyperlink && label_.text() && *label_.text()) {
    int room = linkFocusRoom();
    size.width += 2 * room;
    size.height += 2 * room;
  }
  return size;
}

// Finds how far glyphs stick out of the text's nominal box on any side, so that the focus box does
// not cut through them. A glyph starting at x = -1 with no larger overhang gives 2 + 1 = 3;
// without overhang the result is 2.
int MuButtonWvw::linkFocusRoom() {
  const zududi::Font& font = *colours_.font;
  const char* text = label_.text();
  std::vector<fb::Rect> glyphs;
  font.glyphBoxes(text, fb::Point(), glyphs);
  const fb::Rect box(0, 0, font.textWidth(text), font.getLineHeight());
  int beyond = 0;
  for (const fb::Rect& g : glyphs)
    beyond = std::max({beyond, box.x1 - g.x1, g.x2 - box.x2, box.y1 - g.y1, g.y2 - box.y2});
  return 2 + beyond;
}

// The metric is only a lower bound, and only for a Normal button with a face and a caption; one
// with just an icon keeps its natural width.
int MuButtonWvw::preferredWidth(int height) {
  int w = MuButton::preferredWidth(height);
  if (type() == Normal && !(flags() & noFace) && label() && *label())
    w = std::max(w, Mui::metric(5));
  return w;
}

int MuButtonWvw::preferredHeight(int width) {
  int h = MuButton::preferredHeight(width);
  if (type() == Normal && !(flags() & noFace) && label() && *label())
    h = std::max(h, Mui::metric(4));
  return h;
}

bool MuButtonWvw::acceptsFocus(wvw::WCustom*) {
  if (flags() & noFocus) return false;
  return widget_.isVisible() && widget_.isEnabled();
}

// ---- Drawing

void MuButtonWvw::draw(wvw::WCustom* widget, fb::WritablePixelBuffer& pb) {
  const fb::Rect whole(0, 0, widget_.width(), widget_.height());
  // Looks pressed only while the pointer is also over the button, in step with where a release
  // would count as a click.
  const bool hot = (pointer_ & over) && (pointer_ & pressed);
  if (type() == Custom) {
    if (const fb::PixelBuffer* image = background()) {
      // The insets also serve as the nine-slice border, so the corners of the image are not
      // stretched.
      Insets in = insets();
      zududi::NineSliceBorder border;
      border.left = in.left;
      border.top = in.top;
      border.right = in.right;
      border.bottom = in.bottom;
      zududi::drawImageNineSlice(border, *image, pb, whole, fb::composeOver);
    }
  } else if (type() == Normal && !(flags() & noFace) &&
             (!(flags() & faceOnHover) || (pointer_ & over))) {
    uint32_t top[3], bottom[3];
    if (disabled() != 0 || !widget_.isEnabled()) {
      // The same colour at both ends makes a disabled face flat.
      channels(colours_.bevelLight, top);
      channels(colours_.bevelLight, bottom);
    } else if (hot) {
      channels(colours_.faceShadow, top);
      channels(colours_.facePressed, bottom);
    } else {
      channels(colours_.bevelLight, top);
      channels(colours_.faceShadow, bottom);
    }
    // Stops two pixels short of each edge, leaving that rim to the bevel.
    fb::fillRectGradient(pb, wvw::Widget::grow(whole, -2), top, bottom);
    // The light outline inside, or outside while pressed.
    widget_.drawBevel(pb, whole, !hot, false);
  }
  if (widget_.hasFocus()) widget_.drawBox(pb, whole, type() != Custom);
  // The children come last, or the face would cover the icon and label.
  widget->drawLayout(pb);
}

// ---- Input

bool MuButtonWvw::mouseEvent(const zududi::MouseEvent& event) {
  if (disabled() != 0) return false;
  using zududi::MouseEventType;
  switch (event.type) {
  case MouseEventType::press:
    setPointerState(pointer_ | pressed);
    break;
  case MouseEventType::click: {
    // Read before the bit is cleared. Activation needs a press that began on this button and a
    // release inside it, and the state is settled before notify because the button may be gone
    // afterwards.
    const bool wasPressed = pointer_ & pressed;
    setPointerState(pointer_ & ~pressed);
    if (wasPressed && inside(event.x, event.y)) {
      // Taken; an observer may have deleted the button: nothing of it
      // is touched after this.
      notify(this, evActivated);
      return true;
    }
    break;
  }
  case MouseEventType::contextClick:
    // A release that is no click ends the press as well.
    setPointerState(pointer_ & ~pressed);
    break;
  case MouseEventType::move:
    // Only the over bit changes, so a held button dragged out and back looks pressed again and can
    // still be clicked.
    setPointerState(inside(event.x, event.y) ? pointer_ | over : pointer_ & ~over);
    break;
  case MouseEventType::leave:
    setPointerState(pointer_ & ~over);
    break;
  default:
    break;
  }
  return MuButton::mouseEvent(event);
}

// Acts on the key going down, so releasing it does not activate a second time. As with a click, no
// member is touched after notify.
bool MuButtonWvw::keyEvent(uint32_t keysym, bool down, wvw::Widget* target) {
  if (target != &widget_ || !down || (keysym != keySpace && keysym != keyReturn)) return false;
  if (disabled() != 0) return false;
  notify(this, evActivated);
  return true;
}

bool MuButtonWvw::focusChanged(bool, wvw::Widget* target) {
  if (target == &widget_) widget_.repaint();
  return false;
}

// The children are placed from the widget's width and height, so a new size means placing them
// again.
bool MuButtonWvw::resized(wvw::Widget* target) {
  if (target == &widget_) layoutContent();
  return false;
}

} // namespace mui
