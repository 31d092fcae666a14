#pragma once
// The process-wide hook through which the package objects ask the user:
// (text, style) -> answer. Styles: 16 an OK box with the error icon, 36 Yes
// and No with the question icon. Answers: 1 OK, 6 Yes, 7 No. The wizard
// points it at its message box; without a hook the answer is 0 (nothing
// shown, no choice made).

namespace qnSetup {

enum MessageBoxStyle { MbOkError = 16, MbYesNoQuestion = 36 };
enum MessageBoxAnswer { MbNone = 0, MbOk = 1, MbYes = 6, MbNo = 7 };

using MessageBoxHook = int (*)(const char* text, int style);

// Installs the hook (null: none); returns the previous one.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);
int showMessageBox(const char* text, int style);

} // namespace qnSetup
