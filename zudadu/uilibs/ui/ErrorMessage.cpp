/*
 * Hands the text to tx::TXMsgBox::showError, which does the reporting.
 */
#include "zudadu/uilibs/ui/ErrorMessage.h"

#include "zudadu/uilibs/tx/TXMsgBox.h"

namespace ui {

void showErrorMessage(const char* text) { tx::TXMsgBox::showError(text); }

} // namespace ui
