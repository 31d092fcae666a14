#pragma once
// Fixtures of the tests of the boxes built on dialogs (message box, about
// box) without a window:
//   RecordingDialog  a TestDialog made by the dialog hook: it keeps what it
//                    was created with, the element that last took the
//                    focus, and runs onShow (the user, as during a modal
//                    run) each time it is shown
//   BoxHooks         for its life, the dialog hook makes RecordingDialogs
//                    and the layout, frame, image, text and button hooks
//                    the widget flavours (drawn nowhere); "ppmm" is 4

#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuFrameWvw.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <functional>
#include <string>

namespace mutest {

class RecordingDialog : public TestDialog {
public:
  RecordingDialog(const char* name, const char* title, const fb::Size& size, uint32_t flags,
                  mui::MuDialog* parentDialog, unsigned long parentWindow)
      : TestDialog(name, flags, size, parentDialog),
        createdSize(size),
        parentWindow(parentWindow) {
    this->title = title ? title : "";
    resize(size);
  }
  static mui::MuDialog* make(const char* name, const char* title, const fb::Size& size,
                             uint32_t flags, mui::MuDialog* parentDialog,
                             unsigned long parentWindow) {
    return new RecordingDialog(name, title, size, flags, parentDialog, parentWindow);
  }
  void setShown(bool shown) override {
    TestDialog::setShown(shown);
    shows += shown ? 1 : 0;
    if (shown && onShow) {
      std::function<void()> user = onShow;  // may replace onShow
      user();
    }
  }
  void focusChanged(mui::MuElement* element) override { focused = element; }

  fb::Size createdSize;
  unsigned long parentWindow;
  mui::MuElement* focused = nullptr;
  int shows = 0;
  std::function<void()> onShow;
};

inline RecordingDialog* recording(mui::MuDialog* dialog) {
  return static_cast<RecordingDialog*>(dialog);
}

struct BoxHooks {
  BoxHooks() {
    installedRoot();
    mui::muDialogFactory = RecordingDialog::make;
    mui::muLayoutFactory = mui::MuLayoutWvw::factory;
    mui::muFrameFactory = mui::MuFrameWvw::factory;
    mui::muImageFactory = mui::MuImageWvw::factory;
    mui::muTextFactory = mui::MuTextWvw::factory;
    mui::muButtonFactory = mui::MuButtonWvw::factory;
  }
  ~BoxHooks() {
    mui::muDialogFactory = dialog;
    mui::muLayoutFactory = layout;
    mui::muFrameFactory = frame;
    mui::muImageFactory = image;
    mui::muTextFactory = text;
    mui::muButtonFactory = button;
  }
  filetest::ParamScope ppmm{"ppmm", "4"};
  mui::MuDialogFactory dialog = mui::muDialogFactory;
  mui::MuLayoutFactory layout = mui::muLayoutFactory;
  mui::MuFrameFactory frame = mui::muFrameFactory;
  mui::MuImageFactory image = mui::muImageFactory;
  mui::MuTextFactory text = mui::muTextFactory;
  mui::MuButtonFactory button = mui::muButtonFactory;
};

} // namespace mutest
