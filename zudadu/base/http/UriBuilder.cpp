/*
 * Grows a query string in place: each pair is appended already encoded, so the text is complete
 * after every call.
 */
#include "zudadu/base/http/UriBuilder.h"

#include "zudadu/base/io/PercentCoding.h"
#include "zudadu/base/plat/String.h"

namespace http {

UriParamAdder::UriParamAdder(const char* start, bool questionMark) : addQuestionMark(questionMark) {
  text.append(start);
}

UriParamAdder::~UriParamAdder() = default;

void UriParamAdder::addParam(const char* name, const char* value) {
  // Only the first pair can get "?", and a plain list starts bare: "a=1", then "&b=2".
  if (hasParams) text.append("&");
  else if (addQuestionMark) text.append("?");
  text.append(io::percentEncodeComponent(name ? name : "", true).c_str());
  text.append("=");
  text.append(io::percentEncodeComponent(value ? value : "", true).c_str());
  hasParams = true;
}

UriBuilder::UriBuilder(const char* uri) : UriParamAdder(uri, true) {}

UriBuilder::~UriBuilder() = default;

} // namespace http
