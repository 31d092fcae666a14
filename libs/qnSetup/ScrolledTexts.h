#pragma once
// qnSetup::ScrolledTexts: the texts of a page that may be too long for its
// window (a long path, a long reason): they scroll in an area of their
// own, limited to the room the rest of the page leaves it, so that the
// page's button below them stays in view. Where the page does not fit
// whole, its gaps narrow first, each to a tight height of its own. The
// pages of failures use it (SignInFailedPage, ErrorPage).

#include <vector>

namespace mui {
class MuElement;
class MuLayout;
class MuScroll;
class MuSpacer;
} // namespace mui

namespace qnSetup {

class Page;

class ScrolledTexts {
public:
  explicit ScrolledTexts(Page* page);
  ScrolledTexts(const ScrolledTexts&) = delete;
  ScrolledTexts& operator=(const ScrolledTexts&) = delete;

  // A gap in layout of height eighths of a millimetre, tight where room is
  // short; the element to hide it with (hidden, it takes no room).
  mui::MuElement* gap(mui::MuLayout* layout, int height, int tight);
  // The scrolled area, added at the end of the page's root (once); the
  // vertical layout the texts go in. Neither is named, so that the texts
  // keep the page's paths ("<page>.<text>").
  mui::MuLayout* addArea();
  // Fits the page to the pager's size: once the texts are set, and again
  // whenever they change.
  void fit();

  mui::MuScroll* area() const { return scroll_; }

private:
  Page* page_;
  mui::MuScroll* scroll_ = nullptr;
  // The part of each gap above its tight height.
  std::vector<mui::MuSpacer*> rests_;
};

} // namespace qnSetup
