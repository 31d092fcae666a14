#pragma once
// mui::MuDialog: the root of an element tree, a top-level window's
// content. Its children are panels stacked in the window: top panels (menu
// bar, headers) from the top down, bottom panels (button bars, footers)
// from the bottom up, and content panels sharing the rest inside a margin
// (pages overlap: one is shown at a time). It can fit its height to the
// content, turns Return and Escape into activations of a default and a
// cancel button, asks a close callback before it closes, and tells its
// observers when it closed (evDialogClosed) and each time it laid its
// panels out (evDialogLaidOut).
//
// Abstract: the window flavour supplies the window (title, work area, menu
// bar, clipboard). Every dialog registers itself with the toolkit root
// (which must be installed) for as long as it lives, and owns its panels.
// Main thread only.

#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/ui/Menu.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tx {
class TXDialog;
}
namespace ui {
class MenuBar;
}

namespace mui {

class MuDialog : public MuContainer {
public:
  // Creation flags (the window flavour reads most of them).
  enum Flags : uint32_t {
    fixedSize = 0x1,          // the height is refitted on every layout update
    noHide = 0x2,
    disableClose = 0x4,
    modal = 0x8,
    modalLoop = 0x10,
    overrideRedirect = 0x20,
    fitContent = 0x40,        // fit to the content's preferred height
    stayAbove = 0x80,
    noDecorations = 0x100,
    framed = 0x200,
    noFocusOnMap = 0x400,
    autoHiding = 0x800,
    absFixedSize = 0x1000,    // never refit the height
    popup = 0x2000,
  };
  // Kinds of panel.
  enum PanelKind : uint32_t { content = 0, top = 1, bottom = 2 };
  // Entries of the key buttons.
  enum KeyButton : int { defaultButton = 0, cancelButton = 1 };

  class CloseCallback {
  public:
    virtual ~CloseCallback() = default;
    // False vetoes the close.
    virtual bool closeRequested(MuDialog* dialog) = 0;
  };
  class MoveCallback {
  public:
    virtual ~MoveCallback() = default;
    // Whether a press on element at position (inside its widget) may drag
    // the window.
    virtual bool canMove(MuDialog* dialog, MuElement* element, fb::Point& position) = 0;
  };
  class KeyCallback {
  public:
    virtual ~KeyCallback() = default;
    // which: defaultButton (Return) or cancelButton (Escape); true when
    // handled.
    virtual bool keyPressed(int which, MuDialog* dialog) = 0;
  };
  class PressCallback {
  public:
    virtual ~PressCallback() = default;
    // The mouse was pressed on the dialog's background; true when handled.
    virtual bool backgroundPressed(MuDialog* dialog) = 0;
  };

  // Fatal "muDialogFactory" when the hook is not installed. size: the
  // width and the content height. parentWindow: the platform window to
  // attach to without a parent dialog (0 for none).
  static std::unique_ptr<MuDialog> create(const char* name, const char* title,
                                          const fb::Size& size, uint32_t flags,
                                          MuDialog* parentDialog, unsigned long parentWindow);

  // Registers with the toolkit root (Mui::instance) and makes the own
  // style record. The margin is the toolkit's metric 2.
  MuDialog(const char* name, const char* title, const fb::Size& size, uint32_t flags,
           MuDialog* parentDialog);
  // Deletes the panels, last to first, then leaves the toolkit root.
  ~MuDialog() override;

  // Asks closeCallback (false: nothing happens, false returned); then hides
  // the dialog, sends evDialogClosed and returns true. The dialog stays.
  bool close();
  // Return and Escape act as pressKeyButton(defaultButton / cancelButton);
  // other keys are not handled.
  bool handleKey(uint32_t keysym);
  // keyCallback first; else an enabled key button sends evActivated and the
  // key is handled.
  bool pressKeyButton(int which);
  // Fatal "i != panels.end()" when child is no panel.
  void setPanelValue(MuElement* child, uint32_t kind);
  // The height fit: the sum over shown panels of the top and bottom
  // panels' preferred heights and, for content panels, the content's
  // preferred height plus the margins (fitContent) or the content height;
  // then resized to it (which lays out again).
  void fitHeight();

  uint32_t flags() const { return flags_; }
  int32_t number() const { return registration_.number(); }
  int32_t margin() const { return margin_; }
  // The space around the content panels from the next layout on.
  void setMargin(int32_t margin);
  int32_t contentHeight() const { return contentHeight_; }
  MuDialog* parentDialog() const { return parentDialog_; }
  bool placed() const { return placed_; }
  MuElement* keyButton(int which) const;
  uint32_t panelKind(int index) const { return panels_.at(index).kind; }

  // Set by the dialog's owner; none is owned.
  KeyCallback* keyCallback = nullptr;
  PressCallback* pressCallback = nullptr;
  MoveCallback* moveCallback = nullptr;
  CloseCallback* closeCallback = nullptr;

  // ---- Element and container operations.
  // Sets placed, then moves.
  void move(const fb::Point& point) override;
  // The dialog's own position.
  fb::Point absolutePosition() override;
  const char* typeName() override;
  // The element lines, then "element Dialog" and the flags fixedsize,
  // disableclose, nohide, modal and absfixedsize as 0 or 1.
  plat::DString stateDump() override;
  // Negative indexes count from the end; out of range gives null.
  MuElement* childAt(int index) override;
  int childCount() override;
  // A content panel; fatal "element" for null.
  void addChild(std::unique_ptr<MuElement> child) override;
  // A child that is no panel is left alone.
  void removeChild(MuElement* child) override;
  // Places the panels (nothing while the width or height is 0), then sends
  // evDialogLaidOut.
  void layoutChildren() override;
  void deleteChildren() override;
  // layoutChildren, then the height fit unless absFixedSize is set, when
  // fixedSize or fitContent is.
  void updateLayout() override;

  // ---- Added operations (the window flavour's).
  virtual void setMinimumSize(const fb::Size& size);
  // Null here.
  virtual tx::TXDialog* window();
  // Whether someone else destroyed the dialog's window (another X client):
  // nothing of the dialog shows again. False here.
  virtual bool windowDestroyed();
  // which: defaultButton or cancelButton (fatal otherwise); null clears.
  virtual void setKeyButton(int which, MuElement* element);
  virtual void setTitle(const char* text) = 0;
  virtual fb::Size workAreaSize() = 0;
  // Null here; the window flavour makes the menu bar panel on first use.
  virtual ui::MenuBar* menuBar(ui::Menu::ActionCallback* callback);
  // Nothing here.
  virtual void setClipboardText(const char* text);

protected:
  // For the window flavour: flags the window cannot honour are cleared.
  void setFlags(uint32_t flags) { flags_ = flags; }
  // For flavours that move their window themselves: the dialog counts as
  // placed from now on.
  void setPlaced() { placed_ = true; }

private:
  friend class MuElement;

  struct Panel {
    std::unique_ptr<MuElement> child;
    uint32_t kind;
  };

  // Registered with the toolkit root from construction to destruction.
  class Registration {
  public:
    explicit Registration(MuDialog* dialog);
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    int32_t number() const { return number_; }

  private:
    MuDialog* dialog_;
    int32_t number_;
  };

  std::vector<Panel>::iterator find(MuElement* child);
  // An element of the tree is being destroyed: it is no key button any
  // more.
  void elementGone(MuElement* element);

  std::vector<Panel> panels_;
  uint32_t flags_;
  int32_t contentHeight_;
  int32_t margin_;
  MuDialog* parentDialog_;
  bool placed_ = false;
  MuElement* keyButtons_[2] = {nullptr, nullptr};
  Registration registration_;
};

} // namespace mui
