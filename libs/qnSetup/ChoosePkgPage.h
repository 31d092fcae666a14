#pragma once
// qnSetup::ChoosePkgPage: the component choice (id "choosePkg"): rows "vwr"
// and "svr" with a check "chk" each (both set at first), "back" and
// "install"; "install" is enabled while at least one check is set.

#include "libs/qnSetup/Page.h"

#include <memory>

namespace mui {
class MuCheck;
class MuImage;
class MuLayout;
class MuSpacer;
class MuStatic;
class MuText;
} // namespace mui

namespace qnSetup {

class PageButton;

class ChoosePkgPage : public Page {
public:
  // One component: a horizontal layout named id holding an indent, the
  // check "chk", the picture "img" and, one above the other, the name
  // "name" and the help text "text".
  class Row {
  public:
    Row(mui::MuContainer* parent, const char* id, const char* image, const char* name,
        const char* helpKey);

    mui::MuLayout* layout() const { return layout_; }
    mui::MuCheck* check() const { return check_; }

  private:
    mui::MuLayout* layout_;
    mui::MuSpacer* spacer_;
    mui::MuCheck* check_;
    mui::MuImage* image_;
    mui::MuLayout* inner_;
    mui::MuStatic* name_;
    mui::MuText* text_;
  };

  explicit ChoosePkgPage(SetupDlg* dlg);
  ~ChoosePkgPage() override;

  void notify(mui::MuElement* element, uint32_t code) override;
  mui::MuElement* defaultFocus() const override;

  const Row& viewer() const;
  const Row& server() const;
  PageButton& install() const;

private:
  // "install" enabled exactly when a check is set.
  void applyEnableRule();

  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
