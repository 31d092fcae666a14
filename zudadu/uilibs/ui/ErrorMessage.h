#pragma once
// ui::showErrorMessage: the error report of the program entry and the URI
// handler when start-up fails. Shows the text in a modal message box,
// opening the display when needed; when that fails, the failure and the
// text are logged and the failure's own text goes to standard error.
// Never throws plat::Exception. Main thread only.

namespace ui {

void showErrorMessage(const char* text);

} // namespace ui
