/*
 * Holds one process-wide pointer that setMessageBoxHook swaps and showMessageBox calls, so a
 * caller can restore the previous hook.
 */
#include "libs/qnSetup/MessageBoxHook.h"

namespace qnSetup {

namespace {
MessageBoxHook current = nullptr;
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
  MessageBoxHook old = current;
  current = hook;
  return old;
}

int showMessageBox(const char* text, int style) { return current ? current(text, style) : MbNone; }

} // namespace qnSetup
