#pragma once
// Query strings: name=value pairs, each part percent-encoded (everything
// but A-Z a-z 0-9 * - . _ becomes "%XY"), joined with "&".

#include "zudadu/base/plat/DString.h"

namespace http {

// A plain parameter list: "a=1&b=2".
class UriParamAdder {
public:
  UriParamAdder() = default;
  virtual ~UriParamAdder();

  // Appends "&" (or, for a UriBuilder's first parameter, "?"), then the
  // encoded name, "=" and the encoded value (null reads as "").
  void addParam(const char* name, const char* value);

  plat::DString text;
  bool hasParams = false;
  bool addQuestionMark = false;

protected:
  UriParamAdder(const char* start, bool questionMark);
};

// A whole URI that has no query yet: "https://host/path?a=1&b=2".
class UriBuilder : public UriParamAdder {
public:
  explicit UriBuilder(const char* uri);
  ~UriBuilder() override;
};

} // namespace http
