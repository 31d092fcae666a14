#pragma once
// qnSetup::PageButton: the wizard's button, an image button of the element
// toolkit with the wizard's look: background "bluebtnbg" (primary, white
// bold label) or "whitebtnbg" (secondary, "#288cf4" label) while enabled,
// "graybtnbg" while disabled; label size 140, weight 700; content inset 30
// by 10 eighths of a millimetre. It reports evActivated as any button.

#include "zudadu/uilibs/mui/MuButton.h"

namespace mui {
class MuContainer;
}

namespace qnSetup {

class PageButton {
public:
  enum Kind : int { primary = 0, secondary = 1 };

  // Adds the button to parent; the element tree owns it.
  PageButton(mui::MuContainer* parent, const char* name, const char* label, Kind kind);

  // Changes the background image first, then enables or disables the
  // element; nothing when unchanged.
  void setEnabled(bool on);
  bool enabled() const { return enabled_; }

  mui::MuButton* button() const { return button_; }
  // The background image shown now.
  const char* background() const;

private:
  void setBackground(const char* image);

  mui::MuButton* button_;
  Kind kind_;
  bool enabled_ = true;
};

} // namespace qnSetup
