#pragma once
// A small, forgiving DOM parser for XML in 8-bit encodings, its node tree,
// the writer and the tree-editing operations.
//
// Parsing never throws: failures are small integer codes (xml::ErrorCode)
// with a position. Nodes are reference-counted handles; a handle to nothing
// is the empty node, on which every query returns null, zero or the empty
// node. The component is used from one thread at a time.

#include "zudadu/base/plat/String.h"

#include <cstdint>

namespace xml {

enum CharEncoding {
  CharEncodingError = 0,  // only as a result of guessCharEncoding
  CharEncodingUTF8 = 1,
  CharEncodingAscii = 2,  // ISO-8859-1 and any other single-byte encoding
  CharEncodingShiftJIS = 3,
  CharEncodingGB2312 = 4,
  CharEncodingBig5 = 5,
  CharEncodingGBK = 6,
};

enum ErrorCode {
  ErrorNone = 0,
  ErrorMissingEndTag = 1,  // warning: unmatched end tag
  ErrorNoXMLTagFound = 2,  // warning
  ErrorEmpty = 3,
  ErrorMissingTagName = 4,
  ErrorMissingEndTagName = 5,
  ErrorUnmatchedEndTag = 6,
  ErrorUnmatchedEndClearTag = 7,
  ErrorUnexpectedToken = 8,
  ErrorNoElements = 9,
  ErrorFileNotFound = 10,
  ErrorFirstTagNotFound = 11,
  ErrorUnknownCharacterEntity = 12,
  ErrorCharCodeAbove255 = 13,
  ErrorCharConversionError = 14,
  ErrorCannotOpenWriteFile = 15,
  ErrorCannotWriteFile = 16,
  ErrorBase64DataSizeIsNotMultipleOf4 = 17,  // warning
  ErrorBase64DecodeIllegalCharacter = 18,
  ErrorBase64DecodeTruncatedData = 19,  // warning
  ErrorBase64DecodeBufferTooSmall = 20,
  ErrorTooDeep = 21,  // elements nested deeper than MaxDepth
};

// Deepest element nesting the parser accepts (the document root is level
// 0) and the editing operations build (MaxDepth levels in all, the top
// node included), so that whatever is built can be written, read back,
// copied and freed.
constexpr int MaxDepth = 256;

struct ParseResult {
  int error = 0;
  int line = 0;    // from 1; 0 when the code carries no position
  int column = 0;  // from 1
};

// Views into a node's storage, valid while the node is unchanged.
struct Attribute {
  const char* name = nullptr;
  const char* value = nullptr;  // null for an attribute written without '='
};

struct ClearSection {
  const char* value = nullptr;     // null when empty
  const char* openTag = nullptr;   // one of the built-in delimiters
  const char* closeTag = nullptr;
};

// Built-in clear-section delimiters.
extern const char* const ClearCDataOpen;    // "<![CDATA["
extern const char* const ClearCDataClose;   // "]]>"
extern const char* const ClearDocTypeOpen;  // "<!DOCTYPE"
extern const char* const ClearCommentOpen;  // "<!--"
extern const char* const ClearCommentClose; // "-->"
extern const char* const ClearPreOpen;      // "<PRE>"
extern const char* const ClearPreClose;     // "</PRE>"

struct NodeData;
class Node;

enum ContentKind {
  ContentChild = 0,
  ContentAttribute = 1,
  ContentText = 2,
  ContentClear = 3,
  ContentNone = 4,
};

struct ContentItem;

class Node {
public:
  Node() : d_(nullptr) {}
  Node(const Node& other);
  Node(Node&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }
  Node& operator=(const Node& other);
  Node& operator=(Node&& other) noexcept;
  ~Node();

  static Node emptyNode() { return Node(); }

  // ---- Parsing ----
  // text must be NUL-terminated. firstTag (may be null or empty) selects the
  // returned element by name. result may be null.
  static Node parseString(const char* text, const char* firstTag = nullptr,
                          ParseResult* result = nullptr);
  static Node parseFile(const char* path, const char* firstTag = nullptr,
                        ParseResult* result = nullptr);
  // Guesses and sets the global encoding from the file's start, parses it,
  // and on any non-zero code prints a report and ends the process (255).
  static Node openFileHelper(const char* path, const char* firstTag = nullptr);

  // ---- Queries (names compare case-insensitively) ----
  const char* getName() const;
  bool isEmpty() const { return d_ == nullptr; }
  bool isDeclaration() const;
  Node getParentNode() const;

  int nChildNode() const;
  int nChildNode(const char* name) const;
  int nText() const;
  int nClear() const;
  int nAttribute() const;
  int nElement() const;

  Node getChildNode(int i) const;
  // First child of that name at or after *iterator (0 when null), and sets
  // *iterator past it.
  Node getChildNode(const char* name, int* iterator) const;
  // The i-th child of that name; i < 0 gives the last one.
  Node getChildNode(const char* name, int i) const;
  Node getChildNodeWithAttribute(const char* tagName, const char* attributeName,
                                 const char* attributeValue = nullptr,
                                 int* iterator = nullptr) const;
  // Walks the components of path; a missing one gives the empty node, or
  // with createMissing a new child of that name. Null or empty: this node.
  Node getChildNodeByPath(const char* path, bool createMissing = false,
                          char separator = '/');

  Attribute getAttribute(int i) const;
  const char* getAttribute(const char* name, int* iterator = nullptr) const;
  const char* getAttribute(const char* name, int j) const;
  const char* getAttributeName(int i) const;
  const char* getAttributeValue(int i) const;
  bool isAttributeSet(const char* name) const;

  const char* getText(int i = 0) const;
  ClearSection getClear(int i = 0) const;

  // Items 0 .. nAttribute()-1 are the attributes, the rest follow the
  // document order of children, texts and clear sections.
  ContentItem enumContents(int i) const;

  // Position in the document order, -1 when absent; an index at or beyond
  // the count means the last item of that kind.
  int positionOfText(int i = 0) const;
  int positionOfText(const char* text) const;
  int positionOfClear(int i = 0) const;
  int positionOfClear(const char* value) const;
  int positionOfChildNode(int i = 0) const;
  int positionOfChildNode(const Node& child) const;
  int positionOfChildNode(const char* name, int i = 0) const;

  // ---- Editing ----
  // Variants taking plat::String&& take ownership of the text; the others
  // copy it. On the empty node nothing happens (the handed-over texts are
  // released). A position counts places in the content order; negative or
  // past the end appends. An addition that would nest elements deeper than
  // MaxDepth is refused and returns the empty node.
  Node addChild(const char* name, bool isDeclaration = false, int position = -1);
  Node addChild(plat::String&& name, bool isDeclaration = false, int position = -1);
  // Re-parents an existing node (detached from its old parent first); a
  // nameless node instead has each of its children added in turn.
  Node addChild(Node child, int position = -1);
  Attribute addAttribute(const char* name, const char* value);
  Attribute addAttribute(plat::String&& name, plat::String&& value);
  const char* addText(const char* text, int position = -1);
  const char* addText(plat::String&& text, int position = -1);
  // Null tags mean the CDATA delimiters.
  ClearSection addClear(const char* value, const char* openTag = nullptr,
                        const char* closeTag = nullptr, int position = -1);
  ClearSection addClear(plat::String&& value, const char* openTag = nullptr,
                        const char* closeTag = nullptr, int position = -1);

  const char* updateName(const char* name);
  const char* updateName(plat::String&& name);
  // Replaces the value (and, when newName is not null, the name) of the
  // first attribute named oldName (or newName when oldName is null); adds
  // the attribute when absent.
  Attribute updateAttribute(const char* newValue, const char* newName, const char* oldName);
  Attribute updateAttribute(plat::String&& newValue, plat::String&& newName, const char* oldName);
  Attribute updateAttribute(const char* newValue, const char* newName, int i);
  Attribute updateAttribute(plat::String&& newValue, plat::String&& newName, int i);
  const char* updateText(const char* newText, const char* oldText);
  const char* updateText(plat::String&& newText, const char* oldText);
  const char* updateText(const char* newText, int i = 0);
  const char* updateText(plat::String&& newText, int i = 0);
  ClearSection updateClear(const char* newValue, const char* oldValue);
  ClearSection updateClear(plat::String&& newValue, const char* oldValue);
  ClearSection updateClear(const char* newValue, int i = 0);
  ClearSection updateClear(plat::String&& newValue, int i = 0);

  void deleteAttribute(const char* name);
  void deleteAttribute(int i = 0);
  void deleteText(const char* text);
  void deleteText(int i = 0);
  void deleteClear(const char* value);
  void deleteClear(int i = 0);
  // Detaches the node from its parent and frees all its content at once,
  // whatever other handles hold; the record goes with its last handle.
  void deleteNodeContent();

  // Independent copy of the subtree (clear-section delimiters shared).
  Node deepCopy() const;

  // ---- Writing ----
  // Formatted (tabs and line breaks) only when format is set and the
  // global dropWhiteSpace option is on. outLen may be null.
  plat::String createString(bool format = true, int* outLen = nullptr) const;
  // Returns an ErrorCode (0, 15 or 16).
  int writeToFile(const char* path, const char* encoding = nullptr, bool format = true) const;

  bool operator==(const Node& o) const { return d_ == o.d_; }
  bool operator!=(const Node& o) const { return d_ != o.d_; }

  // For the implementation.
  explicit Node(NodeData* d);  // takes one new reference
  NodeData* data() const { return d_; }

private:
  NodeData* d_;
};

struct ContentItem {
  ContentKind kind = ContentNone;
  Node child;
  Attribute attribute;
  const char* text = nullptr;
  ClearSection clear;
};

// ---- Process-wide options ----
// Returns 0, or 1 when the encoding is not one of 1-6 (the flags are
// stored even then, the encoding only when valid).
int setGlobalOptions(CharEncoding encoding = CharEncodingUTF8, bool utf8BomOnly = true,
                     bool dropWhiteSpace = true, bool removeCommentsInMiddleOfText = true);
CharEncoding getCharEncoding();
bool getDropWhiteSpace();

CharEncoding guessCharEncoding(const void* buffer, int length, bool useEncodingAttribute = true);

const char* getErrorText(int code);
const char* getVersion();

// Length in bytes of the character starting with this lead byte under the
// current encoding (0 for NUL).
int charLength(unsigned char leadByte);

// Decodes entities and character references of at most len bytes (len < 0:
// to the NUL). Null result with *error set to 12 or 13 on failure.
plat::String unescape(const char* text, int len, int* error);

// The text with '&', '<', '>', '"' and '\'' replaced by entities.
int escapedLength(const char* text);
// Writes the escaped text and a NUL; dst holds escapedLength(text) + 1.
// Returns the number of bytes written without the NUL.
int escapeInto(char* dst, const char* text);

class EscapeBuffer {
public:
  EscapeBuffer() : buf_(nullptr), capacity_(0) {}
  EscapeBuffer(const EscapeBuffer&) = delete;
  EscapeBuffer& operator=(const EscapeBuffer&) = delete;
  ~EscapeBuffer();

  // Pointer into the buffer, valid until the next call; null gives "".
  const char* escape(const char* text);
  // Invalid UTF-8 is first replaced by U+FFFD.
  const char* escape(const plat::String& text);

private:
  char* buf_;
  int capacity_;
};

// Text-to-value conversions; null or empty text gives the default.
char toInt8(const char* text, char def = 0);
int toInt(const char* text, int def = 0);
long toLong(const char* text, long def = 0);
double toDouble(const char* text, double def = 0);
const char* toString(const char* text, const char* def = nullptr);  // only null gives def
char toChar(const char* text, char def = 0);

// Copy of len bytes (-1: the whole text); null stays null.
plat::String stringDup(const char* text, int len = -1);

} // namespace xml
