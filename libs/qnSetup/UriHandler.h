#pragma once
// qnSetup::runUriHandler: the program's "-uri" mode. The desktop starts
// the program with "-uri <address>" when the browser sign-in ends at an
// address of the program's own scheme; this mode hands the address, byte
// for byte as given, to the running wizard over its single-instance
// channel ("uri") and exits. It sets up no logging, no toolkit and no
// loop, and reads no settings from the command line.
//
// A failure (no wizard, a foreign scheme, a malformed address, a wizard
// that does not answer in time or belongs to another user) is shown as
// "Error contacting <setup title>\n\nDetails: <reason>" with
// showFailure (Failure.h) and gives exit code 1. The reason is escaped
// (plat::escapeForDisplay); a foreign scheme, the handed text's own, is
// named quoted ("Unsupported URI scheme “https”", quotedName).

#include "zudadu/base/plat/DString.h"

namespace qnSetup {

// The text the box shows for a failed hand-over: with foreignScheme (the
// scheme of the text handed over, not ours) that scheme named quoted
// ("Unsupported URI scheme “https”"), else the failure's message escaped
// (it may hold the text handed over, or a path).
plat::DString uriFailureText(const char* message, const char* foreignScheme);

// argv[0] is the program, argv[1] "-uri", argv[2] the address (missing:
// empty). Returns the exit code: 0 when handed over, else 1.
int runUriHandler(int argc, char** argv);

} // namespace qnSetup
