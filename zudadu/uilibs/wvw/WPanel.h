#pragma once
// wvw::WPanel: a titled group frame - an etched rounded frame with a
// caption set into its top edge and a content layout inside, into which
// the owner puts and positions the grouped widgets. Reports nothing of
// its own. The grouped widgets are borrowed; caption and content are
// members.

#include "zudadu/uilibs/wvw/WLabel.h"
#include "zudadu/uilibs/wvw/WLayout.h"

namespace wvw {

class WPanel : public WLayout {
public:
  explicit WPanel(const char* title, WLayout* parentLayout = nullptr);
  ~WPanel() override;

  WLayout& content() { return content_; }
  WLabel& caption() { return caption_; }
  int inset() const { return inset_; }
  int frameTop() const { return frameTop_; }

  // The caption takes the flag (drawn in the disabled-text colour while the
  // panel is disabled); the content and the grouped widgets keep theirs.
  void setEnabled(bool enabled) override;
  bool resized(Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  // (max(caption, content) + 2 x inset, 2 x inset + content + caption).
  fb::Size preferredSize() override;

private:
  WLayout content_;
  WLabel caption_;
  int inset_ = 6;
  int frameTop_;
};

} // namespace wvw
