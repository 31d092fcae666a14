#include "libs/qnSetup/UriHandler.h"

#include "libs/qnSetup/Failure.h"
#include "libs/qnSetup/SetupCommsClient.h"
#include "libs/qnSetup/SetupDlg.h"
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

void handOver(const char* program, const char* text) {
  product::initAppInfo(program, kProgramName, kDisplayNameKey);
  io::EndpointUri uri(text);
  // The parser lower-cases the scheme; ours is compared exactly as written.
  plat::String scheme(text ? text : "", uri.scheme.get() ? uri.scheme.length() : 0);
  if (strcmp(scheme.get(), kUriScheme) != 0)
    throw plat::ExceptionFmt("Unsupported URI scheme %s", scheme.get());
  SetupCommsClient client;
  rdr::FramedOutStream* out = client.channel().writeMsg("uri");
  out->writeString(text);
  out->endMsg(true);
}

} // namespace

int runUriHandler(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] ? argv[0] : kProgramName;
  const char* text = argc > 2 ? argv[2] : nullptr;
  try {
    handOver(program, text);
    return 0;
  } catch (plat::Exception& e) {
    // The message may hold the text handed over, or a path.
    plat::DString message = loc::translateFormat("qnSetup_urihandler_error_fmt",
                                                 plat::escapeForDisplay(e.message).get());
    showFailure(message.c_str());
    return 1;
  }
}

} // namespace qnSetup
