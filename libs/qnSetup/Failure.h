#pragma once
// The program's last-resort report of a failure that ends it: a modal
// error box (tx::TXMsgBox::showError) when a display can be opened, else
// the text on standard error followed by a line feed. Main thread only.

namespace qnSetup {

void showFailure(const char* text);

} // namespace qnSetup
