#include "libs/qnSetup/PageText.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qnSetup {

namespace {

// The current language's quotation marks around a name: the text before
// and after "%S" in qnSetup_quoted_name_fmt.
struct Marks {
  std::string open, close;
};

Marks currentMarks() {
  std::string text = loc::translate("qnSetup_quoted_name_fmt", nullptr, 0, true);
  size_t at = text.find("%S");
  if (at == std::string::npos) return {text, ""};
  return {text.substr(0, at), text.substr(at + 2)};
}

// Whether c (one character in UTF-8) is a space of any width.
bool isSpace(std::string_view c) {
  return c == " " || c == "\xC2\xA0" || c == "\xE2\x80\xAF" || c == "\xE2\x80\x89";
}

// shown (escapeForDisplay's output, valid UTF-8) with every character of
// the marks but spaces escaped as escapeForDisplay writes one.
std::string withMarksEscaped(std::string shown, const Marks& marks) {
  const std::string all = marks.open + marks.close;
  for (const char* p = all.c_str(); *p;) {
    const char* start = p;
    unsigned char lead = (unsigned char)*p++;
    uint32_t cp = lead < 0x80 ? lead : plat::utf8Decode(lead, &p, -1);
    if (cp == plat::kInvalidCodePoint || isSpace(std::string_view(start, p - start))) continue;
    const std::string mark(start, p);
    char escape[16];
    snprintf(escape, sizeof escape, cp > 0xFFFF ? "\\U%08X" : "\\u%04X", cp);
    for (size_t at = 0; (at = shown.find(mark, at)) != std::string::npos; at += strlen(escape))
      shown.replace(at, mark.size(), escape);
  }
  return shown;
}

// The escaped path shortened as shortenedPath says.
std::string shortenedShown(const std::string& shown, size_t maxBytes) {
  std::string_view whole(shown);
  if (whole.size() <= maxBytes) return shown;
  std::vector<std::string_view> names;
  for (size_t at = 0;;) {
    size_t slash = whole.find('/', at);
    names.push_back(whole.substr(at, slash == std::string_view::npos ? std::string_view::npos
                                                                      : slash - at));
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  // The first and the last name (a leading or trailing "/" gives an empty
  // one outside them).
  size_t first = 0, last = names.size() - 1;
  while (first < names.size() && names[first].empty()) first++;
  while (last > first && names[last].empty()) last--;
  if (first >= names.size() || last - first < 2) return shown;
  // Names [0, first + kept) and [last + 1 - keptEnd, end) stay.
  auto joined = [&](size_t kept, size_t keptEnd) {
    std::string out;
    for (size_t i = 0; i < first + kept; i++) out.append(names[i]).append("/");
    out.append("\xE2\x80\xA6");
    for (size_t i = last + 1 - keptEnd; i < names.size(); i++) out.append("/").append(names[i]);
    return out;
  };
  size_t kept = 1, keptEnd = 1;
  for (bool grew = true; grew;) {
    grew = false;
    // One name at least goes.
    if (first + kept + keptEnd + 1 <= last && joined(kept, keptEnd + 1).size() <= maxBytes) {
      keptEnd++;
      grew = true;
    }
    if (first + kept + keptEnd + 1 <= last && joined(kept + 1, keptEnd).size() <= maxBytes) {
      kept++;
      grew = true;
    }
  }
  return joined(kept, keptEnd);
}

} // namespace

plat::DString centredText(const char* text, int size, int weight) {
  plat::DString out;
  plat::Markup::appendDivOpen(out, plat::Markup::AlignCenter, nullptr);
  plat::Markup::Style style;
  style.size = size;
  style.weight = weight;
  if (style.isDefault())
    plat::Markup::appendEscaped(out, text);
  else
    plat::Markup::appendStyledEscaped(out, text, style);
  out.append("</div>");
  return out;
}

plat::DString centredMarkup(const char* markup) {
  plat::DString out;
  plat::Markup::appendDivOpen(out, plat::Markup::AlignCenter, nullptr);
  out.append(markup);
  out.append("</div>");
  return out;
}

plat::DString centredPathText(const char* text, int size, int weight) {
  plat::Markup::Style style;
  style.size = size;
  style.weight = weight;
  plat::DString styleText;
  if (!style.isDefault()) plat::Markup::appendStyleText(styleText, style);
  plat::DString out;
  plat::Markup::appendDivOpen(out, plat::Markup::AlignCenter, nullptr);
  // Every piece in a span of its own (a styled one each: spans do not
  // nest), so that the layout sees each as one run.
  auto piece = [&](const char* begin, const char* end) {
    if (begin == end) return;
    out.append("<span");
    if (!style.isDefault()) {
      out.append(" style=\"");
      plat::Markup::appendEscaped(out, styleText.get());
      out.append("\"");
    }
    out.append(">");
    plat::Markup::appendEscaped(out, std::string(begin, end).c_str());
    out.append("</span>");
  };
  const char* p = text ? text : "";
  const char* start = p;
  // Whether the word so far is nothing but "/" (a root's, or a "//"),
  // after the opening mark of a quoted name.
  bool slashesOnly = true, wordStart = true;
  const std::string open = currentMarks().open;
  for (; *p; p++) {
    if (plat::isBlank(*p)) {
      slashesOnly = wordStart = true;
      continue;
    }
    if (wordStart && !open.empty() && strncmp(p, open.c_str(), open.size()) == 0) {
      p += open.size() - 1;
      wordStart = false;
      continue;
    }
    wordStart = false;
    if (*p != '/') {
      slashesOnly = false;
      continue;
    }
    char after = p[1];
    if (slashesOnly || !after || plat::isBlank(after) || after == '/') continue;
    piece(start, p + 1);
    start = p + 1;
  }
  piece(start, p);
  out.append("</div>");
  return out;
}

plat::String shortenedPath(const char* path, size_t maxBytes) {
  if (!path) return plat::String();
  // Escapes hold no "/": names are cut apart after escaping as before.
  return plat::String(shortenedShown(plat::escapeForDisplay(path).get(), maxBytes).c_str());
}

plat::String quotedName(const char* name, size_t maxBytes) {
  const Marks marks = currentMarks();
  std::string shown = withMarksEscaped(plat::escapeForDisplay(name).get(), marks);
  return plat::String((marks.open + shortenedShown(shown, maxBytes) + marks.close).c_str());
}

} // namespace qnSetup
