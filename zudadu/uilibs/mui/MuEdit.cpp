/*
 * Implements the parts of a text entry that need no widget: the integer filter, creation through
 * the factory hook, the state dump and the automation entry. The concrete edit supplies setText
 * and text, and the dump and automationAction work through those two. The base only keeps the
 * filter pointer; asking it about an edit is left to the concrete class.
 */
#include "zudadu/uilibs/mui/MuEdit.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <cstring>

namespace mui {

MuEdit::Filter::~Filter() = default;

MuEdit::NumericFilter& MuEdit::NumericFilter::anyInteger() {
  static NumericFilter filter(INT32_MIN, INT32_MAX);
  return filter;
}

bool MuEdit::NumericFilter::accept(const char* text) {
  if (!text || !*text) return true;
  if (min_ < 0 && strcmp(text, "-") == 0) return true;
  const char* digits = text;
  bool negative = false;
  // Steps over one sign and remembers whether it was a minus: "+5" reads as 5, while a lone "+"
  // leaves no digits and fails the next check.
  if (*digits == '+' || *digits == '-') negative = *digits++ == '-';
  if (!*digits) return false;
  int64_t value = 0;
  for (const char* p = digits; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Checked after each digit, so the int64_t cannot overflow however long the text is.
    // 2147483648 must pass here, because the minus sign that turns it into INT32_MIN is applied
    // only after the loop.
    if (value > (int64_t)INT32_MAX + 1) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return false;
  if (negative && strcmp(digits, "0") == 0) return false;
  if (digits[0] == '0' && digits[1]) return false;
  return value >= min_ && value <= max_;
}

MuEdit* MuEdit::create(MuContainer* parent, const char* name, const char* label, uint32_t type,
                       uint32_t flags) {
  PLAT_ASSERT_TEXT(muEditFactory, "muEditFactory");
  PLAT_ASSERT(parent);
  MuEdit* edit = muEditFactory(parent, name, label, type, flags);
  // The parent takes ownership here, so the returned pointer is borrowed and the factory must not
  // have added the edit itself.
  parent->addChild(std::unique_ptr<MuElement>(edit));
  return edit;
}

MuEdit::MuEdit(MuContainer* parent, const char* name, const char* label, uint32_t type,
               uint32_t flags)
    : MuElement(parent, name, label), type_(type), flags_(flags) {}

void MuEdit::setAuxiliaryText(const char*) {}

void MuEdit::setFilter(Filter* filter) { filter_ = filter; }

void MuEdit::setAlignment(int, int) {}

const char* MuEdit::typeName() { return "edit"; }

plat::DString MuEdit::stateDump() {
  static const char* const typeNames[] = {"Text", "Password", "Multiline"};
  plat::DString out = MuElement::stateDump();
  out.format("element Edit\ntype %s\nvalue %s\n", type_ < 3 ? typeNames[type_] : "Text",
             type_ == Password ? "<hidden>" : plat::escapeLineBreaks(text()).c_str());
  return out;
}

bool MuEdit::automationAction(const char* action, const char* argument) {
  if (!action || strcmp(action, "settext") != 0 || !argument || disabled() != 0) return false;
  setText(argument);
  // Sent after setText, so observers that read the text see the new one.
  notify(this, evChanged);
  return true;
}

} // namespace mui
