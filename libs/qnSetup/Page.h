#pragma once
// qnSetup::Page: one step of the setup wizard. The page owns nothing of its
// elements: its root, a vertical layout named by the page id, lives in the
// wizard's pager; the page observes that root, so every event of every
// element on the page reaches notify. The destructor detaches; the root
// stays in the pager.
//
// Lengths of the wizard are in eighths of a millimetre (see eighths).
// Main thread only.

#include "zudadu/uilibs/mui/MuObserver.h"

#include "zudadu/base/fb/Rect.h"

namespace mui {
class MuContainer;
class MuElement;
class MuLayout;
class MuSpacer;
} // namespace mui

namespace qnSetup {

class SetupDlg;

// n eighths of a millimetre in pixels: round(n * ppmm / 8), halves away
// from zero ("ppmm" setting).
int eighths(int n);
// The wizard dialog's size: round((TextSizeFactor * 1020 / 100) * ppmm / 8)
// by the same of 720, the factor division truncating ("TextSizeFactor").
fb::Size wizardSize();
// The banner across the top of the dialog: the dialog's width by the same
// rule applied to 120 (510 by 60 at the normal density and text size).
fb::Size bannerSize();

class Page : public mui::MuObserver {
public:
  // Centring of a child in the vertical root (setChildLayout): natural
  // size, centred horizontally.
  enum : uint32_t { centreChild = 48 };

  // Creates the root in pager (a vertical layout named id) and observes it.
  Page(SetupDlg* dlg, mui::MuContainer* pager, const char* id);
  ~Page() override;
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  mui::MuLayout* root() const { return root_; }

  // The element that takes the keyboard focus whenever the wizard shows
  // the page: its primary button, else its first element that takes the
  // focus; null for a page without one (the wizard's banner takes it).
  virtual mui::MuElement* defaultFocus() const { return nullptr; }
  SetupDlg* dlg() const { return dlg_; }

  // A spacer of w by h eighths of a millimetre in parent.
  static mui::MuSpacer* spacer(mui::MuContainer* parent, int w, int h);

private:
  SetupDlg* dlg_;
  mui::MuLayout* root_;
};

} // namespace qnSetup
