#pragma once
// mui::MuEdit: the text-entry element: single-line text, password (shown
// masked, never in the state dump) or multi-line text. An optional input
// filter (borrowed) accepts or rejects each candidate text; the widget
// flavour asks it on every edit and notifies evChanged when the user
// changes the text, never when the program does.
//
// mui::MuEdit::NumericFilter accepts well-formed decimal integers within
// an inclusive range (and the intermediate texts "" and, when negative
// values are allowed, "-"). setNumericFilter uses the process-wide one
// for any 32-bit integer.

#include "zudadu/uilibs/mui/MuElement.h"

#include <cstdint>

namespace mui {

class MuEdit : public MuElement {
public:
  enum Type : uint32_t { Text = 0, Password = 1, Multiline = 2 };

  class Filter {
  public:
    virtual ~Filter();
    // text: the whole text as it would be after the edit.
    virtual bool accept(const char* text) = 0;
  };

  class NumericFilter : public Filter {
  public:
    NumericFilter(int32_t min, int32_t max) : min_(min), max_(max) {}
    // The process-wide filter, -2147483648 to 2147483647.
    static NumericFilter& anyInteger();

    // In this order: "" (or null) is accepted; "-" is accepted when min is
    // negative; anything but a whole decimal integer of 32 bits (optional
    // sign, no blanks) is rejected; so are "-0" and leading zeros after
    // the sign ("007", "+01", "-05"; "0" alone is fine); the value must lie
    // within [min, max].
    bool accept(const char* text) override;

    int32_t min() const { return min_; }
    int32_t max() const { return max_; }

  private:
    int32_t min_, max_;
  };

  // Fatal "muEditFactory" when the hook is not installed; the new edit is
  // added to parent.
  static MuEdit* create(MuContainer* parent, const char* name, const char* label, uint32_t type,
                        uint32_t flags);

  MuEdit(MuContainer* parent, const char* name, const char* label, uint32_t type,
         uint32_t flags);

  // ---- Edit operations.
  virtual void setText(const char* text) = 0;
  // Never null; valid until the next change.
  virtual const char* text() = 0;
  // Nothing here.
  virtual void setAuxiliaryText(const char* text);
  // start < 0 removes the selection; length < 0 selects to the end.
  virtual void setSelection(int start, int length) = 0;
  // The selection's smaller end; length gets its extent (0 for none).
  virtual int selection(int& length) = 0;
  // Borrowed; null removes the filter.
  virtual void setFilter(Filter* filter);
  // 0 start, 1 centre, 2 end; nothing here.
  virtual void setAlignment(int horizontal, int vertical);

  // setFilter with the process-wide numeric filter.
  void setNumericFilter() { setFilter(&NumericFilter::anyInteger()); }

  // ---- Element operations.
  // "edit"
  const char* typeName() override;
  // The element lines, then "element Edit", the type's name ("Text",
  // "Password", "Multiline") and value: "<hidden>" for a password edit,
  // else the text with line breaks and backslashes escaped.
  plat::DString stateDump() override;
  // "settext" with an argument sets the text (the rest of the automation
  // line) and notifies evChanged. Refused (false) while disabled or
  // locked, without an argument, and for any other action.
  bool automationAction(const char* action, const char* argument) override;

  uint32_t editType() const { return type_; }
  uint32_t flags() const { return flags_; }
  Filter* filter() const { return filter_; }

private:
  uint32_t type_;
  uint32_t flags_;
  Filter* filter_ = nullptr;
};

} // namespace mui
