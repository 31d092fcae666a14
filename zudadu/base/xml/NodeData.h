#pragma once
// The shared record behind xml::Node handles; private to the xml module.

#include "zudadu/base/plat/NodeArena.h"
#include "zudadu/base/xml/Parser.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace xml {

// Texts held by nodes come from nodeText: inside the parser's arena while
// a parse runs on this thread, else from the heap.
struct NodeTextDeleter {
  void operator()(char* p) const { plat::nodeFree(p); }
};
using OwnedText = std::unique_ptr<char, NodeTextDeleter>;

// Heap copy (malloc) of len bytes, or of the whole text when len < 0; a
// null text gives null. Exhaustion is fatal.
char* dupText(const char* text, int len = -1);
// The same as a node's text (freed by OwnedText).
char* nodeText(const char* text, int len = -1);

template <typename T>
using NodeVector = std::vector<T, plat::NodeAllocator<T>>;

struct AttrRec {
  OwnedText name;
  OwnedText value;
};

struct ClearRec {
  OwnedText value;
  const char* openTag;
  const char* closeTag;
};

struct NodeData {
  OwnedText name;  // null for the nameless document root
  bool isDeclaration = false;
  NodeData* parent = nullptr;  // not owning
  NodeVector<Node> children;
  NodeVector<OwnedText> texts;
  NodeVector<ClearRec> clears;
  NodeVector<AttrRec> attributes;
  NodeVector<int> order;  // index * 4 + kind (0 child, 2 text, 3 clear)
  int refCount = 0;

  // Records are placed like their texts (see nodeText).
  static void* operator new(size_t size) { return plat::nodeAllocate(size); }
  static void operator delete(void* p) noexcept { plat::nodeFree(p); }

  // Drops all content: children lose their parent link and the reference
  // this record held.
  void clearContent();
  // Nesting below this record (0 for a leaf); stops counting at limit.
  int height(int limit) const;
  // Levels above this record (0 for a root).
  int depth() const;
};

// Frees the record when its count reaches zero.
void releaseNodeData(NodeData* d);

// Inserts an order entry for a new item of that kind at position; returns
// the index in the kind's array at which the item must be inserted.
int insertOrderEntry(NodeData* d, int kind, int count, int position);
// Removes the order entry of item index of that kind and renumbers.
void removeOrderEntry(NodeData* d, int kind, int index);

// Process-wide options.
struct GlobalOptions {
  CharEncoding encoding = CharEncodingUTF8;
  bool utf8BomOnly = true;
  bool dropWhiteSpace = true;
  bool removeCommentsInMiddleOfText = true;
  const unsigned char* lengthTable;  // of the encoding
};
GlobalOptions& options();

// Advances over one character of the current encoding without passing the
// terminating NUL: a multi-byte character cut short by the end stops at
// the NUL.
inline const char* nextChar(const char* p, const unsigned char* table) {
  int n = table[(unsigned char)*p];
  for (int k = 1; k < n; k++)
    if (!p[k]) return p + k;
  return p + n;
}

} // namespace xml
