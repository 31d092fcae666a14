#pragma once
// mui::MuAboutDialog: the program's about box ("aboutdlg"): the
// application's image on the left, the product's version line and legal
// texts on the right, and an OK button that Return and Escape press too.
// OK hides the box; it stays for the next showing. With darkVariant set,
// the image follows the desktop's dark theme each time the dialog is told
// the theme changed (evThemeChanged).
//
// The caller shows it (dialog()->setShown(true)) and deletes it when done.
// Main thread only; needs the dialog, layout, image, text and button
// hooks and the product's version texts.

#include "zudadu/base/plat/String.h"
#include "zudadu/uilibs/mui/MuObserver.h"

#include <memory>

namespace mui {

class MuButtonBar;
class MuDialog;
class MuImage;
class MuLayout;
class MuText;

class MuAboutDialog : public MuObserver {
public:
  // parentDialog or parentWindow (0 for none) owns the box's window.
  // imageName: the base name of the image; null: the application's name.
  MuAboutDialog(MuDialog* parentDialog, unsigned long parentWindow, const char* imageName);
  // Leaves the dialog, deletes the buttons, then the dialog with its tree.
  ~MuAboutDialog() override;
  MuAboutDialog(const MuAboutDialog&) = delete;
  MuAboutDialog& operator=(const MuAboutDialog&) = delete;

  // Takes effect at the next evThemeChanged.
  void setDarkVariant(bool on) { darkVariant_ = on; }
  bool darkVariant() const { return darkVariant_; }

  MuDialog* dialog() const { return dialog_.get(); }
  MuImage* image() const { return image_; }
  MuText* text() const { return text_; }
  MuButtonBar* buttons() const { return buttons_.get(); }

  // ---- Observer of the dialog: a button of the box hides it;
  // evThemeChanged sets the image again while darkVariant is set.
  void notify(MuElement* element, uint32_t code) override;

private:
  // The image, "_darkbg" added for a dark desktop when darkVariant is set.
  void setImage();

  std::unique_ptr<MuDialog> dialog_;
  MuLayout* outer_ = nullptr;
  MuLayout* row_ = nullptr;
  plat::String imageName_;
  MuImage* image_ = nullptr;
  MuText* text_ = nullptr;
  std::unique_ptr<MuButtonBar> buttons_;
  bool darkVariant_ = false;
};

} // namespace mui
