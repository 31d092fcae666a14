#pragma once
// wvw::WEdit: the single-line text entry. UTF-8 text with a cursor and a
// selection, keyboard editing with dead keys, mouse selection with double
// click, copy and paste through the parent's cut text, an optional
// right-click edit menu, an optional input filter, a hint shown while the
// field is empty and a masked mode drawing "*" per character (copies still
// give the clear text). The text never exceeds maxLength bytes and is only
// ever cut at character boundaries. Main thread only.

#include "zudadu/base/fb/DeadKeyUtil.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/uilibs/wvw/WEditMenu.h"
#include "zudadu/uilibs/wvw/Widget.h"

#include <memory>
#include <string>

namespace wvw {

class WEdit : public Widget, public WEditMenu::Callback {
public:
  // Decides whether a change may happen. candidate: the whole text after
  // the change; character: the typed code point, 0 for deletions and paste.
  class Filter {
  public:
    virtual bool accept(WEdit* edit, const char* candidate, uint32_t character) = 0;
    virtual ~Filter();
  };

  // Unparented; contextMenu: the right button opens the edit menu.
  WEdit(int32_t maxLength, const char* text, bool contextMenu);
  ~WEdit() override;

  void setText(const char* text, bool cursorAtEnd);
  const char* text() const { return text_.c_str(); }
  // end -1: the end of the text. The cursor goes to the end of the range.
  void setSelection(int32_t start, int32_t end);
  void setMaxLength(int32_t maxLength);
  int32_t maxLength() const { return maxLength_; }
  void setHint(const char* hint);
  void setMasked(bool masked);
  // Not owned.
  void setFilter(Filter* filter) { filter_ = filter; }
  // h: 0 start, 1 centre, 2 end; v: 0 top, 1 centre, 2 bottom.
  void setAlignment(int32_t h, int32_t v);
  void setFocusable(bool focusable) { focusable_ = focusable; }
  bool isFocusable() const { return focusable_; }
  int32_t cursor() const { return cursor_; }
  // The selection's byte range [lo, hi).
  void selection(int32_t& lo, int32_t& hi) const;
  WEditMenu* editMenu() const { return editMenu_.get(); }

  bool keyEvent(uint32_t keysym, bool down, Widget* target) override;
  bool focusChanged(bool reverse, Widget* target) override;
  bool enabledChanged(Widget* target) override;
  bool paste(Widget* target) override;
  bool copy(Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  fb::Size preferredSize() override;
  bool acceptsFocus() override;
  bool mouseMove(const fb::Point& position, Widget* target) override;
  bool buttonDown(uint8_t button, Widget* target) override;
  bool buttonUp(uint8_t button, Widget* target) override;
  // 1 copy, 2 paste, 4 select all (and take the focus).
  void editMenuCommand(uint32_t command) override;

protected:
  // Replaces the selection with text; false when the filter refused.
  bool replaceSelection(const std::string& text, uint32_t character);

private:
  class ClickTimer : public plat::Timer::Callback {
    bool timerExpired(plat::Timer*) override { return false; }
  };

  void handleKey(uint32_t keysym);
  bool moveTo(int32_t position, bool extend);
  int32_t prevChar(int32_t pos) const;
  int32_t nextChar(int32_t pos) const;
  int32_t wordLeft(int32_t pos) const;
  int32_t wordRight(int32_t pos) const;
  // Byte offset nearest to an x in widget coordinates.
  int32_t offsetAt(int x);
  // The shown text ("*" per character when masked) and the shown offset of
  // a text offset.
  std::string shownText() const;
  int32_t shownOffset(int32_t offset) const;
  void cut(std::string& s) const;

  std::string text_;
  plat::String hint_;
  fb::DeadKeyUtil deadKeys_;
  int32_t maxLength_;
  int32_t cursor_ = 0;
  int32_t selLength_ = 0;
  int32_t scroll_ = 0;
  bool masked_ = false;
  bool focusable_ = true;
  bool selecting_ = false;
  bool contextMenu_;
  Filter* filter_ = nullptr;
  int32_t hAlign_ = 0;
  int32_t vAlign_ = 1;
  std::unique_ptr<WEditMenu> editMenu_;
  ClickTimer clickCallback_;
  plat::Timer clickTimer_{&clickCallback_};
  fb::Point lastClick_;
};

// Accepts the empty text and unsigned decimal numbers up to 2147483647.
class WEditUnsignedNumberFilter : public WEdit::Filter {
public:
  // The one shared instance.
  static WEditUnsignedNumberFilter* instance();
  bool accept(WEdit* edit, const char* candidate, uint32_t character) override;
};

} // namespace wvw
