#pragma once
// The wizard's answer to the packages' message-box hook: an
// application-modal mui::MuMessageBox without owner showing the text in the
// hook's style (16: OK with the error icon; 36: Yes and No with the
// question icon), run until answered. Needs the element toolkit's dialog,
// layout, frame, text, button and image hooks. Main thread only.

namespace qnSetup {

// (text, style) -> 1 OK, 6 Yes, 7 No (see MessageBoxHook.h).
int showMuMessageBox(const char* text, int style);

} // namespace qnSetup
