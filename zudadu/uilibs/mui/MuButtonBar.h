#pragma once
// mui::MuButtonBar: a row of standard buttons (OK, Cancel, Back, Next, ...)
// in a fixed order with translated captions ("ui_button_*"), placed in a
// footer frame at the bottom of a dialog or in a layout of the caller's.
// It knows which button is which and can make them the dialog's Return and
// Escape buttons. Not an element: the buttons belong to the element tree;
// the bar lives as long as its owner keeps it and takes its row out of the
// host when it goes.
//
// The host must outlive the bar. When someone else takes the row out of
// the host first, the bar does nothing more (no buttons, no ids).
//
// Row, left to right: a stretch taking the spare room, the custom buttons
// in the order they were added, Back, Next, a gap (when Cancel, Back or
// Next is there), Apply, Cancel, No, Save, Open, OK, Yes, Continue.
//
// Main thread only.

#include <cstdint>
#include <map>

namespace mui {

class MuButton;
class MuContainer;
class MuDialog;
class MuElement;
class MuFrame;
class MuLayout;
class MuSpacer;

class MuButtonBar {
public:
  // Button ids: a bit mask, several may be combined when the bar is built.
  enum Id : uint32_t {
    Ok = 1,
    Cancel = 2,
    Apply = 4,
    Yes = 8,
    No = 16,
    Back = 32,
    Next = 64,
    Continue = 128,
    Save = 256,
    Open = 512,
    Custom = 4096,  // name and caption given by the caller (addButton only)
  };

  // host a dialog: the row goes into a frame "buttons" of kind Footer made
  // a bottom panel, in a horizontal layout "layout"; any other container:
  // into a horizontal layout "buttons" added to it. Then setButtons.
  // Fatal "!(buttons & Custom)" for Custom in buttons.
  MuButtonBar(MuContainer* host, uint32_t buttons, bool setKeys);
  // Lets go of the dialog's key buttons that are the bar's, then removes
  // the footer frame from the dialog (or the layout from the host).
  ~MuButtonBar();
  MuButtonBar(const MuButtonBar&) = delete;
  MuButtonBar& operator=(const MuButtonBar&) = delete;

  // Replaces the row: the bar's buttons stop being key buttons and go,
  // then the standard buttons of the mask come in the row's order; with
  // setKeys assignKeys follows. Fatal "!(buttons & Custom)" as above.
  void setButtons(uint32_t buttons, bool setKeys);
  // One button: a standard id gets its table name and caption (name and
  // label are not used), Custom the given ones and a place after the
  // custom buttons before it. Null, and nothing added, for an id outside
  // the table (0 included).
  MuButton* addButton(uint32_t id, const char* name, const char* label);
  // The id of one of the bar's buttons; 0 for anything else.
  uint32_t idOf(MuElement* button) const;
  // The bar's button with the id (for Custom also with the name), or null.
  MuButton* buttonFor(uint32_t id, const char* name = nullptr) const;
  // ids: a list ended by 0. The first id with a button becomes the
  // dialog's key button which (MuDialog::defaultButton or cancelButton);
  // nothing when none has one or the host is in no dialog.
  void setKeyButtonFrom(int which, const uint32_t* ids);
  // Default button: OK, Yes, Continue, Next, Save or Open (the first there);
  // cancel button: Cancel or No.
  void assignKeys();
  void setEnabled(bool enabled);

  MuContainer* host() const { return host_; }
  // The footer frame (a dialog host), else null.
  MuFrame* footer() const { return footer_; }
  MuLayout* layout() const { return layout_; }

private:
  // The row's layout while it is still in the host, else null.
  MuLayout* row() const;
  // The dialog of the host's tree, or null.
  MuDialog* dialog() const;
  // Whether the element is one of the bar's buttons still in the row.
  bool isOwnButton(MuElement* element) const;
  // The dialog's key buttons that are the bar's become null.
  void releaseKeys();
  // Takes the bar's buttons, the stretch and the gap out of the row.
  void clearRow();

  MuContainer* host_;
  MuFrame* footer_ = nullptr;
  MuLayout* layout_ = nullptr;
  MuSpacer* stretch_ = nullptr;
  // Custom buttons go right after it: the last one added, else the stretch.
  MuElement* lastCustom_ = nullptr;
  MuSpacer* groupGap_ = nullptr;
  std::map<MuElement*, uint32_t> ids_;
};

} // namespace mui
