#pragma once
// io::EndpointUri: the parts of "scheme://user:password@host:port/path?query#fragment".

#include "zudadu/base/plat/String.h"

#include <map>
#include <string>

namespace io {

class EndpointUri {
public:
  using Query = std::map<std::string, plat::String>;

  EndpointUri() = default;
  // Parses text (null leaves every part absent). Throws plat::Exception
  // tagged "EndpointInvalid"; nothing is kept on failure.
  explicit EndpointUri(const char* text);

  // "/" before path unless it starts with '/', then "?" and the query when
  // the query is not empty.
  static plat::String makePathAndQuery(const char* path, const char* query);
  // Splits at every '&' and ';' into name=value pairs (percent-decoded); a
  // later name replaces an earlier value. An empty piece, a piece without
  // '=' or an empty name throws plat::Exception tagged "EndpointInvalid".
  static Query parseQuery(const char* text, bool plusIsSpace);

  // Absent parts are null. The scheme is lower-cased; the path has no
  // leading '/'; host-and-port is stored unparsed (see parseEndpointName).
  plat::String scheme;
  plat::String user;
  plat::String password;
  plat::String hostAndPort;
  plat::String path;
  plat::String query;
  plat::String fragment;
};

} // namespace io
