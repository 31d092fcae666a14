#pragma once
// The XML form of a configuration: every parameter with its type,
// description, flags, limits, choices and stored values. It is what "-help
// xml" prints, and readXmlConfig builds parameters back from it.
//
//   <?xml version="1.0"?>
//   <config>
//   <int    name="Foo"
//           description="..."
//           advanced="false"
//           min="-2147483648"
//           max="2147483647">
//       <value data="5" priority="0"/>
//       <value data="7" priority="10"/>
//   </int>
//   </config>

#include "zudadu/base/plat/String.h"

namespace plat {

class Configuration;

// Decides which elements readXmlConfig turns into parameters.
class XmlConfigFilter {
public:
  virtual ~XmlConfigFilter() = default;
  // description is null when the element has only a message key; false
  // skips the element.
  virtual bool acceptParam(const char* name, const char* description, const char* typeName,
                           bool advanced) = 0;
};

// The parameters of config and its children, sorted by name (case
// ignored); names beginning with '_' only with includeUnderscored; the
// message key instead of the description text with useLocDesc (when the
// parameter has one).
String writeXmlConfig(Configuration* config, bool includeUnderscored, bool useLocDesc);

// Destroys the parameters config owns from earlier reads, then creates one
// owned parameter per element of text (filtered). Throws plat::Exception
// "XML error %i:%i %s" when the text does not parse cleanly and
// "Incompatible XML config" for an element without name, without
// description or key, without value, with a value lacking data or
// priority, with a bad limit, or of an unknown type (the parameters built
// before it stay).
void readXmlConfig(Configuration* config, const char* text, XmlConfigFilter* filter);

} // namespace plat
