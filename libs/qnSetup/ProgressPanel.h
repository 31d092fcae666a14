#pragma once
// qnSetup::ProgressPanel: the body of the download and install pages. A
// frame with side margins of 100 eighths of a millimetre holding the status
// text "text" and the bar "progress", then the secondary button "cancel"
// centred below it (spacers 60 above, 30 between).

#include "libs/qnSetup/PageButton.h"

#include <memory>

namespace mui {
class MuText;
}
namespace muimisc {
class ProgressBar;
}

namespace qnSetup {

class Page;

class ProgressPanel {
public:
  explicit ProgressPanel(Page* page);

  // "text" = the escaped text, then the page laid out again.
  void setStatus(const char* text);

  mui::MuText* text() const { return text_; }
  muimisc::ProgressBar* progress() const { return progress_; }
  PageButton* cancel() const { return cancel_.get(); }

private:
  Page* page_;
  mui::MuText* text_;
  muimisc::ProgressBar* progress_;
  std::unique_ptr<PageButton> cancel_;
};

} // namespace qnSetup
