// Turning a node tree back into text or a file.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/xml/NodeData.h"
#include "zudadu/base/xml/Parser.h"

#include <cstdio>
#include <cstring>

namespace xml {

namespace {

// Writes into out when it is not null; always counts.
class Emitter {
public:
  // Nothing here checks bounds, so a non-null out must have room for what a counting pass over the
  // same tree measured.
  explicit Emitter(char* out) : out_(out), n_(0) {}
  void raw(const char* s, size_t len) {
    if (out_) memcpy(out_ + n_, s, len);
    n_ += len;
  }
  void str(const char* s) { raw(s, strlen(s)); }
  void ch(char c) {
    if (out_) out_[n_] = c;
    n_++;
  }
  void tabs(int level) {
    for (int i = 0; i < level; i++) ch('\t');
  }
  // Both branches must agree on the length: escapedLength sizes the buffer that escapeInto later
  // fills.
  void escaped(const char* s) {
    if (out_)
      n_ += escapeInto(out_ + n_, s);
    else
      n_ += escapedLength(s);
  }
  size_t size() const { return n_; }

private:
  char* out_;
  size_t n_;
};

// Leaves the tag open so that the caller can end it as a start, empty or declaration tag. An
// attribute with a null value is written as its bare name, one with an empty value as name="".
void startTag(Emitter& e, const NodeData* d) {
  e.ch('<');
  if (d->isDeclaration) e.ch('?');
  e.str(d->name.get());
  for (const AttrRec& a : d->attributes) {
    if (!a.name || !*a.name) continue;
    e.ch(' ');
    e.str(a.name.get());
    if (a.value) {
      e.str("=\"");
      e.escaped(a.value.get());
      e.ch('"');
    }
  }
}

// level >= 0: formatted at that indentation; level < 0: compact.
void writeNode(Emitter& e, const NodeData* d, int level, int depth) {
  // Trees never nest deeper than MaxDepth (parser and editing refuse it).
  PLAT_ASSERT(depth <= MaxDepth + 1);
  const bool formatted = level >= 0;
  const bool hasContent = !d->order.empty();
  // An element holding just one text goes on a single line, so no indentation or line end gets
  // into the text.
  if (formatted && d->name && !d->isDeclaration && d->order.size() == 1 &&
      d->order[0] % 4 == ContentText) {
    e.tabs(level);
    startTag(e, d);
    e.ch('>');
    e.escaped(d->texts[d->order[0] / 4].get());
    e.str("</");
    e.str(d->name.get());
    e.str(">\n");
    return;
  }
  if (d->name) {
    e.tabs(level);
    startTag(e, d);
    if (d->isDeclaration) {
      e.str("?>");
      if (formatted) e.ch('\n');
    } else if (hasContent) {
      e.ch('>');
      if (formatted) e.ch('\n');
    } else {
      e.str("/>");
      if (formatted) e.ch('\n');
    }
  }
  // A nameless root and a declaration don't enclose their content in the output, so it stays at
  // their own level. Compact mode keeps the negative level, for which tabs() writes nothing.
  const int inner = formatted && d->name && !d->isDeclaration ? level + 1 : level;
  // An entry packs the kind into its remainder by 4 and the index into the quotient: 4 * 2 +
  // ContentText stands for texts[2].
  for (int entry : d->order) {
    int i = entry / 4;
    switch (entry % 4) {
    case ContentChild:
      writeNode(e, d->children[i].data(), inner, depth + 1);
      break;
    case ContentText:
      e.tabs(inner);
      e.escaped(d->texts[i].get());
      if (formatted) e.ch('\n');
      break;
    case ContentClear: {
      const ClearRec& c = d->clears[i];
      e.tabs(inner);
      // Clear sections go out unescaped between their own delimiters; a null value leaves just the
      // delimiters.
      e.str(c.openTag);
      if (c.value) e.str(c.value.get());
      e.str(c.closeTag);
      if (formatted) e.ch('\n');
      break;
    }
    default:
      break;
    }
  }
  if (d->name && !d->isDeclaration && hasContent) {
    e.tabs(level);
    e.str("</");
    e.str(d->name.get());
    e.ch('>');
    if (formatted) e.ch('\n');
  }
}

} // namespace

plat::String Node::createString(bool format, int* outLen) const {
  plat::String s;
  if (outLen) *outLen = 0;
  if (!d_) return s;
  // Indentation would come back as text from a parse that keeps white space, so format counts only
  // when white space is dropped.
  int level = format && options().dropWhiteSpace ? 0 : -1;
  Emitter counter(nullptr);
  writeNode(counter, d_, level, 0);
  // The first pass measures and the second fills, so both need the same tree and level. n leaves
  // out the terminator, hence the extra byte.
  size_t n = counter.size();
  PLAT_ASSERT(n < 0x7fffffff);
  char* buf = (char*)malloc(n + 1);
  PLAT_ASSERT_TEXT(buf, "p");
  Emitter writer(buf);
  writeNode(writer, d_, level, 0);
  buf[n] = 0;
  s.replaceBuf(buf);
  if (outLen) *outLen = (int)n;
  return s;
}

int Node::writeToFile(const char* path, const char* encoding, bool format) const {
  // An empty node succeeds before anything is opened, so no file is created or truncated.
  if (!d_) return ErrorNone;
  FILE* f = path ? fopen(path, "wb") : nullptr;
  if (!f) return ErrorCannotOpenWriteFile;
  bool ok = true;
  CharEncoding enc = options().encoding;
  if (enc == CharEncodingUTF8) ok = fwrite("\xEF\xBB\xBF", 1, 3, f) == 3;
  // Under a nameless root the declaration is the first child; finding it there avoids a second
  // header.
  bool hasDeclaration =
    d_->isDeclaration || (!d_->name && !d_->children.empty() && d_->children[0].isDeclaration());
  if (ok && !hasDeclaration) {
    const char* name = enc == CharEncodingUTF8       ? "utf-8"
                       : enc == CharEncodingShiftJIS ? "SHIFT-JIS"
                       : encoding                    ? encoding
                                                     : "ISO-8859-1";
    ok = fprintf(f, "<?xml version=\"1.0\" encoding=\"%s\"?>\n", name) > 0;
  }
  if (ok) {
    int n = 0;
    plat::String s = createString(format, &n);
    ok = fwrite(s.c_str(), 1, (size_t)n, f) == (size_t)n;
  }
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
  if (fclose(f) != 0) ok = false;
  return ok ? ErrorNone : ErrorCannotWriteFile;
}

} // namespace xml
