/*
 * Passes a sign-in address from a short-lived process to the wizard already running. runUriHandler
 * picks the address from the arguments and handOver checks its scheme and sends it; a refused
 * scheme or an exception becomes one text, shown in a single place before exit code 1.
 */
#include "libs/qnSetup/UriHandler.h"

#include "libs/qnSetup/Failure.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupCommsClient.h"
#include "libs/qnSetup/SetupDlg.h"
#include "libs/qnSetup/SignInAdvice.h"
#include "zudadu/base/io/Uri.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/libs/product/Product.h"

#include <cstring>

namespace qnSetup {

namespace {

const char kProgramName[] = "ravazidedoraror";
const char kDisplayNameKey[] = "qnSetup_setupapp_name_r";

// Hands text over to the running wizard; false (nothing sent) when its
// scheme, returned in scheme, is not ours.
bool handOver(const char* program, const char* text, plat::String& scheme) {
  product::initAppInfo(program, kProgramName, kDisplayNameKey);
  // Parsed before the client is made, so a foreign scheme is refused without contacting the
  // wizard.
  io::EndpointUri uri(text);
  // The parser lower-cases the scheme; ours is compared exactly as written.
  scheme = plat::String(text ? text : "", uri.scheme.get() ? uri.scheme.length() : 0);
  if (strcmp(scheme.get(), kUriScheme) != 0) return false;
  SetupCommsClient client;
  rdr::FramedOutStream* out = client.channel().writeMsg("uri");
  out->writeString(text);
  out->endMsg(true);
  return true;
}

} // namespace

// A non-null foreignScheme decides the wording and message is then ignored; callers may pass null
// for the one not used.
plat::DString uriFailureText(const char* message, const char* foreignScheme) {
  plat::DString details;
  if (foreignScheme)
    details = loc::translateFormat("qnSetup_urihandler_unsupported_fmt",
                                   quotedName(foreignScheme, kAdvicePathBytes).get());
  else
    details.append(plat::escapeForDisplay(message).get());
  return loc::translateFormat("qnSetup_urihandler_error_fmt", details.get());
}

int runUriHandler(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] ? argv[0] : kProgramName;
  const char* text = argc > 2 ? argv[2] : nullptr;
  plat::DString shown;
  try {
    plat::String scheme;
    if (handOver(program, text, scheme)) return 0;
    shown = uriFailureText(nullptr, scheme.get());
  } catch (plat::Exception& e) {
    // The text is built while the exception is alive, and shown outlives the try block.
    shown = uriFailureText(e.message, nullptr);
  }
  showFailure(shown.c_str());
  return 1;
}

} // namespace qnSetup
