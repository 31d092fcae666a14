/*
 * Converts lengths in eighths of a millimetre to pixels and keeps a page observing its root from
 * construction to destruction. The two dialog sizes read the text size setting afresh at each
 * call.
 */
#include "libs/qnSetup/Page.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuSpacer.h"

#include <cstdlib>

namespace qnSetup {

namespace {
int textSizeFactor() {
  return plat::Configuration::global()->getIntParam("TextSizeFactor")->getValue();
}
} // namespace

// Widens to long long so the product cannot overflow int, and rounds the absolute value because
// division truncates towards zero. At 4 pixels per millimetre, 3 gives (12 + 4) / 8 = 2 and -3
// gives -2.
int eighths(int n) {
  long long v = static_cast<long long>(n) * plat::displayPpmm();
  long long r = (std::llabs(v) + 4) / 8;
  return static_cast<int>(v < 0 ? -r : r);
}

fb::Size wizardSize() {
  int factor = textSizeFactor();
  return fb::Size(eighths(factor * 1020 / 100), eighths(factor * 720 / 100));
}

fb::Size bannerSize() {
  int factor = textSizeFactor();
  return fb::Size(eighths(factor * 1020 / 100), eighths(factor * 120 / 100));
}

Page::Page(SetupDlg* dlg, mui::MuContainer* pager, const char* id)
    : dlg_(dlg), root_(mui::MuLayout::create(pager, id, mui::MuLayout::Vertical)) {
  root_->attachObserver(this, true);
}

Page::~Page() { root_->attachObserver(this, false); }

mui::MuSpacer* Page::spacer(mui::MuContainer* parent, int w, int h) {
  return mui::MuSpacer::create(parent, eighths(w), eighths(h));
}

} // namespace qnSetup
