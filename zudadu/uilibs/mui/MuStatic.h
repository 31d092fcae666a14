#pragma once
// mui::MuStatic: a label of one of seven kinds (plain, aligned, heading,
// detail, selectable) showing the element's text, optionally in bold. The
// text is the element's label; its weight lives in the element's text
// style. How the text is drawn (and whether it is cut to fit) is the
// widget flavour's.

#include "zudadu/uilibs/mui/MuElement.h"

#include <cstdint>

namespace mui {

class MuStatic : public MuElement {
public:
  enum Kind : int32_t {
    Text = 0,
    LeftText = 1,
    CenteredText = 2,
    RightText = 3,
    Heading = 4,
    Detail = 5,
    Selectable = 6,
  };

  // Fatal "muStaticFactory" when the hook is not installed; the new static
  // is added to parent.
  static MuStatic* create(MuContainer* parent, const char* name, const char* text, uint32_t kind);

  // Starts without text and with textFlag 0: the flavour sets the text.
  MuStatic(MuContainer* parent, const char* name, const char* text, uint32_t kind);

  // Replaces the text when it differs (null allowed) and always stores
  // textFlag (non-zero: the flavour cuts the text to its width). bold sets
  // the style weight to 700 on every kind but Heading; false leaves the
  // weight alone.
  virtual void setText(const char* text, bool bold, uint8_t textFlag);

  // "static"
  const char* typeName() override;
  // The element lines, then "element Static", "type" (the kind's name) and
  // "bold" (1 when the effective weight is at least 550).
  plat::DString stateDump() override;

  int32_t kind() const { return kind_; }
  uint8_t textFlag() const { return textFlag_; }
  // Whether the flavour cuts the text to its width.
  bool elides() const { return textFlag_ != 0; }
  const char* text() const { return label(); }
  // "Text", "LeftText", ... ("?" outside the table).
  static const char* kindName(int32_t kind);

protected:
  // Called after setText changed the text, the weight or the flag.
  virtual void textChanged() {}

private:
  int32_t kind_;
  uint8_t textFlag_ = 0;
};

} // namespace mui
