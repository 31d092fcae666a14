#pragma once
// Element dialogs on X for the muimisc X tests (the element toolkit's
// dialog scene) and the clipboard as another client sees it (xclip reads
// it while runServing keeps this process serving X).
//
// Include <gtest/gtest.h> and MuXFixture.h first.

#include "zudadu/uilibs/mui/tests/MuDialogScene.h"

namespace muimiscxtest {

// The element toolkit's dialog scene (tests/MuDialogScene.h).
using muxtest::clickMiddle;
using muxtest::DialogHooks;
using muxtest::makeDialog;
using muxtest::runServing;
using muxtest::showFocused;
using muxtest::windowRect;
using muxtest::xid;

inline Atom clipboardAtom() { return XInternAtom(xtest::client(), "CLIPBOARD", False); }

// Takes CLIPBOARD from whoever has it and leaves it without owner.
inline void releaseClipboard() {
  Display* c = xtest::client();
  Window w = XCreateSimpleWindow(c, DefaultRootWindow(c), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(c, clipboardAtom(), w, CurrentTime);
  XDestroyWindow(c, w);
  XSync(c, False);
}

inline Window clipboardOwner() { return XGetSelectionOwner(xtest::client(), clipboardAtom()); }

} // namespace muimiscxtest
