#pragma once
// mui::MuButton: the push button. It sends evActivated when clicked (by
// the user, or by the automation action "click" while enabled). Its kind
// picks the look: a plain button, one drawn from images, or a link. The
// drawing, and what the per-state images and the drawing parameters mean,
// is the widget flavour's.

#include "zudadu/uilibs/mui/MuElement.h"

#include <cstdint>

namespace fb {
class PixelBuffer;
}

namespace mui {

class MuButton : public MuElement {
public:
  enum Type : uint32_t { Normal = 0, Custom = 1, Hyperlink = 2 };
  // States that can have an image of their own.
  enum State : int { normalState = 0, overState = 1, pressedState = 2 };

  // Fatal "muButtonFactory" when the hook is not installed; the new button
  // is added to parent.
  static MuButton* create(MuContainer* parent, const char* name, const char* label,
                          uint32_t type, uint32_t flags);

  // flags: passed to the widget flavour. Both drawing parameters start at 0.
  MuButton(MuContainer* parent, const char* name, const char* label, uint32_t type,
           uint32_t flags);

  // Stores the caption when it differs (null allowed).
  virtual void setLabel(const char* text);
  // The named image shown in one state (size (0, 0): its own size).
  virtual void setStateImage(const char* imageName, const fb::Size& size, int state) = 0;
  // An image shown in one state; with takeOwnership the button deletes it
  // when it is replaced or the button goes, else the caller keeps it alive
  // as long as the button shows it.
  virtual void setStateContent(const fb::PixelBuffer* image, bool takeOwnership, int state) = 0;
  // Stores both values and repaints the whole button.
  virtual void setDrawParams(int64_t first, int64_t second);

  // The insets of the content from the edges (used by Custom buttons),
  // kept in the drawing parameters: the first holds left and top, the
  // second right and bottom (low and high 32 bits).
  struct Insets {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  };
  void setInsets(const Insets& insets);
  Insets insets() const;

  // "button"
  const char* typeName() override;
  // The element lines, then "element Button" and "type" (the kind's name).
  plat::DString stateDump() override;
  // "click" while the disable word is 0: evActivated from the button, true.
  // Anything else: false.
  bool automationAction(const char* action, const char* argument) override;

  uint32_t type() const { return type_; }
  uint32_t flags() const { return flags_; }
  int64_t drawParam(int index) const { return drawParams_[index & 1]; }
  // "Normal", "Custom", "Hyperlink" ("?" outside the table).
  static const char* kindName(uint32_t type);

protected:
  // Called after setLabel changed the caption.
  virtual void labelChanged() {}

private:
  uint32_t type_;
  uint32_t flags_;
  int64_t drawParams_[2] = {0, 0};
};

} // namespace mui
