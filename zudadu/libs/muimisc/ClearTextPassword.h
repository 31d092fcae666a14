#pragma once
// muimisc::ClearTextPassword: a password entry that can show its text. In
// a horizontal row: a masked edit "hidden" and a plain edit "clear" (one
// of them shown at a time, both stretching), an eye button "clearObsBtn"
// that switches between them keeping the text, the selection and the
// focus, and optionally a button "clipboardBtn" that puts the password
// (the real text, never the mask) on the enclosing dialog's clipboard.
// The buttons' images are square, as high as the masked edit wants to be.
//
// Not an element: it builds its elements in the given container (the tree
// owns them) and observes its row. It must go before the row does.
// Main thread only.

#include "zudadu/uilibs/mui/MuObserver.h"

#include <cstdint>

namespace mui {
class MuButton;
class MuContainer;
class MuEdit;
class MuElement;
class MuLayout;
}

namespace muimisc {

class ClearTextPassword : public mui::MuObserver {
public:
  // The row is named name; both edits carry label. The button images are
  // the named images "eyeClosed" / "eyeOpen", "copyToClipboard" and
  // "copiedToClipboard". Needs the layout, edit and button hooks.
  ClearTextPassword(mui::MuContainer* parent, const char* name, const char* label,
                    bool withClipboard);
  // Stops observing the row.
  ~ClearTextPassword() override;
  ClearTextPassword(const ClearTextPassword&) = delete;
  ClearTextPassword& operator=(const ClearTextPassword&) = delete;

  // Shows the plain edit (true) or the masked one, which takes the text of
  // the one shown before; the eye image follows.
  void setClearText(bool clear);
  // Both edits and the eye button; the clipboard button stays as it is.
  void setEnabled(bool enabled);
  void setWidths(int labelWidth, int fieldWidth);
  void setAuxiliaryText(const char* text);

  // Activation of the eye button switches the edits (the newly shown one
  // gets the focus and the selection of the other); of the clipboard
  // button copies the shown edit's text to the dialog's clipboard and
  // shows "copiedToClipboard" from then on. Other events are ignored.
  void notify(mui::MuElement* element, uint32_t code) override;

  bool isClearText() const;
  // The edit on show.
  mui::MuEdit* shownEdit() const;
  // The side of the button images: the masked edit's preferred height.
  int iconSize() const;

  mui::MuLayout* row() const { return row_; }
  mui::MuEdit* hiddenEdit() const { return hiddenEdit_; }
  mui::MuEdit* clearEdit() const { return clearEdit_; }
  mui::MuButton* eyeButton() const { return eyeButton_; }
  // Null without one.
  mui::MuButton* clipboardButton() const { return clipboardButton_; }

private:
  void setEyeImage();
  void copyToClipboard();
  void toggle();

  mui::MuLayout* row_;
  mui::MuEdit* hiddenEdit_;
  mui::MuEdit* clearEdit_;
  mui::MuButton* eyeButton_;
  mui::MuButton* clipboardButton_ = nullptr;
};

} // namespace muimisc
