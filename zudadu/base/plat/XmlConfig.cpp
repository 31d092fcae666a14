/*
 * Turns a set of parameters into XML text and rebuilds parameters from such text. Writing gathers
 * the parameters, sorts them and emits one element for each, with the extra details of integers
 * and enumerations found by dynamic_cast. Reading first drops what earlier reads created, then
 * checks each element, asks the filter, constructs the parameter by its type name, hands it to the
 * configuration and only then applies the stored values. A bad element throws without undoing the
 * ones before it.
 */
#include "zudadu/base/plat/XmlConfig.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/xml/Parser.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <strings.h>
#include <string>
#include <vector>

namespace plat {

namespace {

// A null text is written as an empty value, so the attribute is still well formed.
void appendEscaped(DString& out, xml::EscapeBuffer& esc, const char* text) {
  out.append(esc.escape(String(text ? text : "")));
}

[[noreturn]] void incompatible() { throw Exception("Incompatible XML config"); }

// A decimal limit; absent gives def.
int parseLimit(const char* text, int def) {
  if (!text) return def;
  // strtol reports overflow through errno but does not clear it on success, so a stale ERANGE
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  // Rejects empty text, trailing characters as in "5x", and numbers that fit a long but not an
  // int.
  if (end == text || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX) incompatible();
  return (int)v;
}

// Unlike a limit, a priority has no default and may not be negative: "0" passes, "-1" throws. The
// text must not be null, which readXmlConfig checks before the call.
int parsePriority(const char* text) {
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (end == text || *end || errno == ERANGE || v < 0 || v > INT_MAX) incompatible();
  return (int)v;
}

} // namespace

String writeXmlConfig(Configuration* config, bool includeUnderscored, bool useLocDesc) {
  if (!config) config = Configuration::global();
  std::vector<ConfigParameter*> list;
  config->forEachParam(
    [&](ConfigParameter* p) {
      if (includeUnderscored || p->getName()[0] != '_') list.push_back(p);
    },
    true);
  // Stable, so names that differ only in case keep the order in which forEachParam visited them.
  std::stable_sort(list.begin(), list.end(), [](ConfigParameter* a, ConfigParameter* b) {
    return strcasecmp(a->getName(), b->getName()) < 0;
  });

  xml::EscapeBuffer esc;
  DString out;
  out.append("<?xml version=\"1.0\"?>\n<config>\n");
  for (ConfigParameter* p : list) {
    // The bracket, the padded type and the space take 1 + 6 + 1 = 8 columns, the indent of the
    // attribute lines below, so the attributes line up.
    out.format("<%-6s name=\"", p->getTypeName());
    appendEscaped(out, esc, p->getName());
    // One of the two attributes is written for each parameter, because readXmlConfig rejects an
    // element that has neither.
    if (useLocDesc && p->getLocDesc()) {
      out.append("\"\n        locDesc=\"");
      appendEscaped(out, esc, p->getLocDesc());
    } else {
      out.append("\"\n        description=\"");
      appendEscaped(out, esc, p->getDescription());
    }
    out.format("\"\n        advanced=\"%s\"", p->isAdvanced() ? "true" : "false");
    if (!p->getFlags().empty()) {
      std::string flags;
      for (const std::string& f : p->getFlags()) flags += (flags.empty() ? "" : ",") + f;
      out.append("\n        flags=\"");
      appendEscaped(out, esc, flags.c_str());
      out.append("\"");
    }
    if (auto* ip = dynamic_cast<IntParameter*>(p))
      out.format("\n        min=\"%i\"\n        max=\"%i\"", ip->getMin(), ip->getMax());
    out.append(">\n");
    for (const auto& [priority, text] : p->getValueStrs()) {
      out.append("    <value data=\"");
      appendEscaped(out, esc, text.c_str());
      out.format("\" priority=\"%i\"/>\n", priority);
    }
    if (auto* ep = dynamic_cast<EnumParameter*>(p)) {
      // The name table ends with a null entry; a null table writes no choices.
      for (const char* const* n = ep->getNames(); n && *n; n++) {
        out.append("    <opt data=\"");
        appendEscaped(out, esc, *n);
        out.append("\"/>\n");
      }
    }
    out.format("</%s>\n", p->getTypeName());
  }
  out.append("</config>\n");
  return String(out.c_str());
}

void readXmlConfig(Configuration* config, const char* text, XmlConfigFilter* filter) {
  if (!config) config = Configuration::global();
  // This comes before parsing, so the earlier parameters are gone even when the text then fails to
  // parse.
  config->deleteOwnedParams();

  xml::ParseResult result;
  xml::Node root = xml::Node::parseString(text ? text : "", "config", &result);
  if (result.error != 0)
    throw ExceptionFmt("XML error %i:%i %s", result.line, result.column,
                       xml::getErrorText(result.error));

  int n = root.nChildNode();
  for (int i = 0; i < n; i++) {
    xml::Node e = root.getChildNode(i);
    const char* type = e.getName();
    const char* name = e.getAttribute("name");
    const char* desc = e.getAttribute("description");
    const char* locDesc = e.getAttribute("locDesc");
    const char* advancedText = e.getAttribute("advanced");
    const char* flags = e.getAttribute("flags");
    int nValues = e.nChildNode("value");
    // Checked ahead of the filter, so an incomplete element throws even if the filter would have
    // skipped it.
    if (!type || !name || (!desc && !locDesc) || nValues == 0) incompatible();
    bool advanced = advancedText && strcasecmp(advancedText, "true") == 0;
    // An element with a message key shows the filter a null description even if it carries both. A
    // skipped element's type and limits are not looked at, so an unknown type does not throw here.
    if (filter && !filter->acceptParam(name, locDesc ? nullptr : desc, type, advanced)) continue;

    // Storage for an enumeration's names until the parameter owns copies.
    std::vector<String> names;
    std::vector<const char*> table;
    std::unique_ptr<ConfigParameter> param;
    // The values given to the constructors below are only starting values; the element's own
    // values follow through setParam at the end.
    if (strcasecmp(type, "string") == 0) {
      param = locDesc ? std::make_unique<StringParameter>(name, LocDesc(locDesc), "", advanced,
                                                          config)
                      : std::make_unique<StringParameter>(name, desc, "", advanced, config);
    } else if (strcasecmp(type, "bool") == 0) {
      param = locDesc
                ? std::make_unique<BoolParameter>(name, LocDesc(locDesc), false, advanced, config)
                : std::make_unique<BoolParameter>(name, desc, false, advanced, config);
    } else if (strcasecmp(type, "int") == 0) {
      int minValue = parseLimit(e.getAttribute("min"), INT_MIN);
      int maxValue = parseLimit(e.getAttribute("max"), INT_MAX);
      if (minValue > maxValue) incompatible();
      param = locDesc ? std::make_unique<IntParameter>(name, LocDesc(locDesc), 0, advanced,
                                                       config, minValue, maxValue)
                      : std::make_unique<IntParameter>(name, desc, 0, advanced, config,
                                                       minValue, maxValue);
    } else if (strcasecmp(type, "enum") == 0) {
      int it = 0;
      for (xml::Node opt = e.getChildNode("opt", &it); !opt.isEmpty();
           opt = e.getChildNode("opt", &it)) {
        const char* data = opt.getAttribute("data");
        if (data) names.emplace_back(data);
      }
      // Pointers are taken only once names is complete, since a growing vector may move its
      // strings and leave earlier pointers dangling.
      for (const String& s : names) table.push_back(s.c_str());
      table.push_back(nullptr);
      param = locDesc ? std::make_unique<EnumParameter>(name, LocDesc(locDesc), "",
                                                        table.data(), advanced, config)
                      : std::make_unique<EnumParameter>(name, desc, "", table.data(), advanced,
                                                        config);
    } else if (strcasecmp(type, "binary") == 0) {
      param = locDesc ? std::make_unique<BinaryParameter>(name, LocDesc(locDesc), 0, nullptr,
                                                          advanced, config)
                      : std::make_unique<BinaryParameter>(name, desc, 0, nullptr, advanced,
                                                          config);
    } else if (strcasecmp(type, "s64") == 0) {
      param = locDesc
                ? std::make_unique<S64Parameter>(name, LocDesc(locDesc), 0, advanced, config)
                : std::make_unique<S64Parameter>(name, desc, 0, advanced, config);
    } else {
      incompatible();
    }
    if (flags) param->setFlags(flags);
    // The name, the description and the enumeration table come from the parsed tree and from
    // names, which do not outlive this function, so this must happen before they go.
    param->takeOwnershipOfStrings();
    // The move below empties param, so the plain pointer is kept for setting the values.
    ConfigParameter* p = param.get();
    config->adoptParam(std::move(param));

    int it = 0;
    for (xml::Node v = e.getChildNode("value", &it); !v.isEmpty();
         v = e.getChildNode("value", &it)) {
      const char* data = v.getAttribute("data");
      const char* priority = v.getAttribute("priority");
      // The parameter is already adopted here, so a bad value throws but leaves it in the
      // configuration with the values set before.
      if (!data || !priority) incompatible();
      p->setParam(data, parsePriority(priority));
    }
  }
}

} // namespace plat
