/*
 * Keeps the panels in one vector whose order is the stacking order, and sizes them in both
 * directions: layoutChildren divides the dialog's present height among them, while fitHeight adds
 * up their heights and resizes the dialog to the sum. A key runs from handleKey to pressKeyButton,
 * which tries the callback before the borrowed button. Panels leave the vector before they are
 * destroyed, so calls made during their destruction find a tree without them.
 */
#include "zudadu/uilibs/mui/MuDialog.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/Mui.h"

#include <algorithm>

namespace mui {

namespace {

// X11's XK_Return and XK_Escape; the keypad's Enter is a keysym of its own and is not matched.
constexpr uint32_t keysymReturn = 0xFF0D, keysymEscape = 0xFF1B;

} // namespace

MuDialog::Registration::Registration(MuDialog* dialog)
    : dialog_(dialog), number_(Mui::instance().registerDialog(dialog, true)) {}

MuDialog::Registration::~Registration() { Mui::instance().registerDialog(dialog_, false); }

std::unique_ptr<MuDialog> MuDialog::create(const char* name, const char* title,
                                           const fb::Size& size, uint32_t flags,
                                           MuDialog* parentDialog, unsigned long parentWindow) {
  PLAT_ASSERT_TEXT(muDialogFactory, "muDialogFactory");
  return std::unique_ptr<MuDialog>(
      muDialogFactory(name, title, size, flags, parentDialog, parentWindow));
}

// registration_ is the last member, so the other fields of MuDialog are set when the root receives
// the pointer. The derived class is not built yet at that point, so virtual calls would not reach
// it.
MuDialog::MuDialog(const char* name, const char*, const fb::Size& size, uint32_t flags,
                   MuDialog* parentDialog)
    : MuContainer(nullptr, name),
      flags_(flags),
      contentHeight_(size.height),
      margin_(Mui::metric(2)),
      parentDialog_(parentDialog),
      registration_(this) {
  style();
}

// The body runs while all members still exist; elements being destroyed need keyButtons_ for
// elementGone.
MuDialog::~MuDialog() { deleteChildren(); }

bool MuDialog::close() {
  if (closeCallback && !closeCallback->closeRequested(this)) return false;
  setShown(false);
  // Nothing of the dialog is read after its observers have run.
  notify(this, evDialogClosed);
  return true;
}

bool MuDialog::handleKey(uint32_t keysym) {
  if (keysym == keysymReturn) return pressKeyButton(defaultButton);
  if (keysym == keysymEscape) return pressKeyButton(cancelButton);
  return false;
}

bool MuDialog::pressKeyButton(int which) {
  if (keyCallback && keyCallback->keyPressed(which, this)) return true;
  MuElement* button = keyButton(which);
  if (!button || button->disabled() != 0) return false;
  button->notify(button, evActivated);
  return true;
}

MuElement* MuDialog::keyButton(int which) const {
  return which == defaultButton || which == cancelButton ? keyButtons_[which] : nullptr;
}

void MuDialog::setPanelValue(MuElement* child, uint32_t kind) {
  auto i = find(child);
  PLAT_ASSERT_TEXT(i != panels_.end(), "i != panels.end()");
  // addChild starts every panel as content; layoutChildren treats a kind other than content and
  // top as bottom.
  i->kind = kind;
  preferredSizeChanged();
}

void MuDialog::setMargin(int32_t margin) { margin_ = margin; }

// With a width of 400, a margin of 6, bars of 24 and 40 and a content panel that prefers 200 at
// width 388, fitContent gives 24 + 40 + 200 + 12 = 276. Without it the margins come out of
// contentHeight_. Each shown content panel adds its share, though layoutChildren puts them on the
// same spot, so the sum suits one shown page.
void MuDialog::fitHeight() {
  const int w = size().width;
  int64_t height = 0;
  for (Panel& p : panels_) {
    if (!p.child->isShown()) continue;
    if (p.kind != content)
      height += p.child->cachedPreferredHeight(w);
    else if (flags_ & fitContent)
      height += p.child->cachedPreferredHeight(w - 2 * margin_) + 2 * margin_;
    else
      height += contentHeight_;
  }
  // Summed in 64 bits and clamped, so that large heights cannot overflow the int.
  resize(fb::Size(w, (int)std::clamp<int64_t>(height, 0, INT32_MAX)));
}

void MuDialog::move(const fb::Point& point) {
  placed_ = true;
  MuContainer::move(point);
}

fb::Point MuDialog::absolutePosition() { return position(); }

const char* MuDialog::typeName() { return "dialog"; }

plat::DString MuDialog::stateDump() {
  plat::DString out = MuContainer::stateDump();
  auto bit = [this](uint32_t mask) { return (flags_ & mask) ? 1 : 0; };
  out.format("element Dialog\nfixedsize %d\ndisableclose %d\nnohide %d\nmodal %d\n"
             "absfixedsize %d\n",
             bit(fixedSize), bit(disableClose), bit(noHide), bit(modal | modalLoop),
             bit(absFixedSize));
  return out;
}

MuElement* MuDialog::childAt(int index) {
  int n = (int)panels_.size();
  // With three panels, -1 becomes 2, while -4 becomes -1 and gives null.
  if (index < 0) index += n;
  return index >= 0 && index < n ? panels_[index].child.get() : nullptr;
}

int MuDialog::childCount() { return (int)panels_.size(); }

void MuDialog::addChild(std::unique_ptr<MuElement> child) {
  PLAT_ASSERT_TEXT(child, "element");
  panels_.push_back(Panel{std::move(child), content});
  preferredSizeChanged();
}

void MuDialog::removeChild(MuElement* child) {
  auto i = find(child);
  if (i == panels_.end()) return;
  std::unique_ptr<MuElement> gone = std::move(i->child);
  panels_.erase(i);
  preferredSizeChanged();
  gone.reset();
}

void MuDialog::layoutChildren() {
  const fb::Size own = size();
  const int w = own.width, h = own.height;
  if (w <= 0 || h <= 0) return;
  // In a height of 300 with a top bar of 24 and a bottom bar of 40, upper ends at 24 and lower at
  // 260; a margin of 6 leaves the content 224 high at y 30. The first bottom panel sits lowest.
  int upper = 0, lower = h;
  // By index: a panel's layout may add or remove panels.
  for (size_t i = 0; i < panels_.size(); i++) {
    MuElement* c = panels_[i].child.get();
    if (!c || !c->isShown() || panels_[i].kind == content) continue;
    int ph = c->cachedPreferredHeight(w);
    if (panels_[i].kind == top) {
      c->move(fb::Point(0, upper));
      c->resize(fb::Size(w, ph));
      upper += ph;
    } else {
      lower -= ph;
      c->move(fb::Point(0, lower));
      c->resize(fb::Size(w, ph));
    }
  }
  // What is left between the bars, inside the margin; never below nothing.
  const fb::Size inner(std::max(0, w - 2 * margin_), std::max(0, lower - upper - 2 * margin_));
  for (size_t i = 0; i < panels_.size(); i++) {
    MuElement* c = panels_[i].child.get();
    if (!c || !c->isShown() || panels_[i].kind != content) continue;
    c->move(fb::Point(margin_, upper + margin_));
    c->resize(inner);
  }
  notify(this, evDialogLaidOut);
}

void MuDialog::deleteChildren() {
  while (!panels_.empty()) {
    std::unique_ptr<MuElement> gone = std::move(panels_.back().child);
    panels_.pop_back();
    gone.reset();
  }
  preferredSizeChanged();
}

void MuDialog::updateLayout() {
  layoutChildren();
  if (!(flags_ & absFixedSize) && (flags_ & (fixedSize | fitContent))) fitHeight();
}

void MuDialog::setMinimumSize(const fb::Size&) {}

tx::TXDialog* MuDialog::window() { return nullptr; }

bool MuDialog::windowDestroyed() { return false; }

void MuDialog::setKeyButton(int which, MuElement* element) {
  PLAT_ASSERT(which == defaultButton || which == cancelButton);
  keyButtons_[which] = element;
}

ui::MenuBar* MuDialog::menuBar(ui::Menu::ActionCallback*) { return nullptr; }

void MuDialog::setClipboardText(const char*) {}

std::vector<MuDialog::Panel>::iterator MuDialog::find(MuElement* child) {
  return std::find_if(panels_.begin(), panels_.end(),
                      [child](const Panel& p) { return p.child.get() == child; });
}

void MuDialog::elementGone(MuElement* element) {
  // No early stop: one element may be both default and cancel button.
  for (MuElement*& b : keyButtons_)
    if (b == element) b = nullptr;
}

} // namespace mui
