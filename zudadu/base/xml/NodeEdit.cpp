// Tree editing, deep copies and lookup by path.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/xml/NodeData.h"
#include "zudadu/base/xml/Parser.h"

#include <cstring>
#include <strings.h>

namespace xml {

// Order entries hold index * 4 + kind, so the order of the entries is the document order and each
// kind's array is sorted the same way. With child 0, text 0, child 1 stored as 0, 2, 4, a child
// put at position 1 gets index 1, the old child 1 becomes 8, and the result is 0, 4, 2, 8.
int insertOrderEntry(NodeData* d, int kind, int count, int position) {
  int n = (int)d->order.size();
  // A negative position, or one at or past the end, appends.
  if (position < 0 || position >= n) {
    d->order.push_back(count * 4 + kind);
    return count;
  }
  // Before the first item of this kind at or after the place.
  int idx = count;
  for (int j = position; j < n; j++) {
    if (d->order[j] % 4 == kind) {
      idx = d->order[j] / 4;
      break;
    }
  }
  // Adding 4 raises the index by one and leaves the kind alone. This has to come before the
  // insert, or the new entry would be raised as well.
  for (int& e : d->order)
    if (e % 4 == kind && e / 4 >= idx) e += 4;
  d->order.insert(d->order.begin() + position, idx * 4 + kind);
  return idx;
}

// Call this once for each item taken out of a kind's array, with the index it had there. Removing
// child 0 from 0, 4, 2, 8 leaves 4, 2, 8, which is renumbered to 0, 2, 4.
void removeOrderEntry(NodeData* d, int kind, int index) {
  int want = index * 4 + kind;
  for (size_t j = 0; j < d->order.size(); j++) {
    if (d->order[j] == want) {
      d->order.erase(d->order.begin() + j);
      break;
    }
  }
  for (int& e : d->order)
    if (e % 4 == kind && e / 4 > index) e -= 4;
}

namespace {

// A handed-over text is moved into a node's storage and released.
OwnedText take(plat::String&& s) {
  plat::String gone(std::move(s));
  // The text is copied rather than adopted, because the deleter of OwnedText reads the word that
  // nodeText's storage carries before the text.
  return OwnedText(nodeText(gone.get()));
}
OwnedText copy(const char* s) { return OwnedText(nodeText(s)); }

// Takes a record out of its parent's children and order list together. The caller must hold a
// handle of its own, since the parent's reference goes and the record is freed with its last one.
void detach(NodeData* c) {
  NodeData* p = c->parent;
  if (!p) return;
  for (size_t i = 0; i < p->children.size(); i++) {
    if (p->children[i].data() == c) {
      Node keep = p->children[i];  // holds c while it leaves
      c->parent = nullptr;
      p->children.erase(p->children.begin() + i);
      removeOrderEntry(p, ContentChild, (int)i);
      return;
    }
  }
  c->parent = nullptr;
}

} // namespace

// ---------------------------------------------------------------- children

static Node addChildImpl(NodeData* d, OwnedText name, bool isDeclaration, int position) {
  // The new child would sit at depth() + 1, and depths have to stay below MaxDepth.
  if (!d || d->depth() + 1 >= MaxDepth) return Node();
  NodeData* c = new NodeData;
  c->name = std::move(name);
  c->isDeclaration = isDeclaration;
  c->parent = d;
  // The count is taken before the array grows, as it is the index an appended child will have.
  int idx = insertOrderEntry(d, ContentChild, (int)d->children.size(), position);
  d->children.insert(d->children.begin() + idx, Node(c));
  return d->children[idx];
}

Node Node::addChild(const char* name, bool isDeclaration, int position) {
  if (!d_) return Node();
  return addChildImpl(d_, copy(name), isDeclaration, position);
}

Node Node::addChild(plat::String&& name, bool isDeclaration, int position) {
  // The string is consumed here even if this handle is empty and nothing gets added.
  OwnedText n = take(std::move(name));
  return addChildImpl(d_, std::move(n), isDeclaration, position);
}

// Moves the child rather than copying it: it leaves its old parent first. An empty result means
// that nothing was moved.
Node Node::addChild(Node child, int position) {
  if (!d_ || !child.d_) return Node();
  // A node cannot become its own descendant.
  for (NodeData* p = d_; p; p = p->parent)
    if (p == child.d_) return Node();
  if (!child.d_->name) {
    // A nameless node hands over each of its children in turn.
    std::vector<Node> kids(child.d_->children.begin(), child.d_->children.end());
    int h = 0;
    for (const Node& k : kids) {
      int kh = k.d_->height(MaxDepth + 1);
      if (kh > h) h = kh;
    }
    // The tallest child is checked before the first one moves, so a set that is too deep is
    // refused whole. Under a node at depth 2, a child of height 3 reaches depth 2 + 1 + 3 = 6.
    if (!kids.empty() && d_->depth() + 1 + h >= MaxDepth) return Node();
    for (Node& k : kids) {
      addChild(k, position);
      // Stepping the position keeps the children in sequence: two of them added at 2 land at 2 and
      // 3. A negative position goes on appending.
      if (position >= 0) position++;
    }
    return child;
  }
  if (d_->depth() + 1 + child.d_->height(MaxDepth + 1) >= MaxDepth) return Node();
  // Detaching comes before the new place is worked out, so for a child already under this node the
  // position counts without it: moving A of A, B, C to position 2 gives B, C, A. It also clears
  // the parent link, which is therefore set afterwards.
  detach(child.d_);
  child.d_->parent = d_;
  int idx = insertOrderEntry(d_, ContentChild, (int)d_->children.size(), position);
  d_->children.insert(d_->children.begin() + idx, child);
  return child;
}

// ---------------------------------------------------------------- attributes

static Attribute view(const AttrRec& a) { return Attribute{a.name.get(), a.value.get()}; }

// A null name is refused because findAttr compares names without a null check; a null value is
// stored as it is. Duplicate names are accepted, and attributes have no entry in the order list.
static Attribute addAttrImpl(NodeData* d, OwnedText name, OwnedText value) {
  if (!d || !name) return Attribute();
  d->attributes.push_back(AttrRec{std::move(name), std::move(value)});
  return view(d->attributes.back());
}

Attribute Node::addAttribute(const char* name, const char* value) {
  if (!d_) return Attribute();
  return addAttrImpl(d_, copy(name), copy(value));
}

Attribute Node::addAttribute(plat::String&& name, plat::String&& value) {
  OwnedText n = take(std::move(name)), v = take(std::move(value));
  return addAttrImpl(d_, std::move(n), std::move(v));
}

static Attribute updateAttrAt(NodeData* d, int i, OwnedText value, OwnedText name) {
  AttrRec& a = d->attributes[i];
  a.value = std::move(value);
  // A null name keeps the present one, while a null value does replace the old value.
  if (name) a.name = std::move(name);
  return view(a);
}

// Ignores case and gives the first match, or -1 for none or a null name.
static int findAttr(const NodeData* d, const char* name) {
  if (!name) return -1;
  for (int i = 0; i < (int)d->attributes.size(); i++)
    if (!strcasecmp(d->attributes[i].name.get(), name)) return i;
  return -1;
}

static Attribute updateAttrByName(NodeData* d, OwnedText value, OwnedText name, const char* oldName) {
  if (!d) return Attribute();
  // Without an old name the new one is searched for. Updating "width" this way finds an existing
  // "Width" and also takes over the new spelling.
  int i = findAttr(d, oldName ? oldName : name.get());
  if (i >= 0) return updateAttrAt(d, i, std::move(value), std::move(name));
  // Nothing matched and no new name was given, so the attribute is added under the name that was
  // looked for.
  if (!name && oldName) name = copy(oldName);
  return addAttrImpl(d, std::move(name), std::move(value));
}

static Attribute updateAttrByIndex(NodeData* d, OwnedText value, OwnedText name, int i) {
  if (!d) return Attribute();
  // An index out of range turns the update into an addition, which still needs a name.
  if (i >= 0 && i < (int)d->attributes.size()) return updateAttrAt(d, i, std::move(value), std::move(name));
  return addAttrImpl(d, std::move(name), std::move(value));
}

Attribute Node::updateAttribute(const char* newValue, const char* newName, const char* oldName) {
  if (!d_) return Attribute();
  return updateAttrByName(d_, copy(newValue), copy(newName), oldName);
}
Attribute Node::updateAttribute(plat::String&& newValue, plat::String&& newName, const char* oldName) {
  OwnedText v = take(std::move(newValue)), n = take(std::move(newName));
  return updateAttrByName(d_, std::move(v), std::move(n), oldName);
}
Attribute Node::updateAttribute(const char* newValue, const char* newName, int i) {
  if (!d_) return Attribute();
  return updateAttrByIndex(d_, copy(newValue), copy(newName), i);
}
Attribute Node::updateAttribute(plat::String&& newValue, plat::String&& newName, int i) {
  OwnedText v = take(std::move(newValue)), n = take(std::move(newName));
  return updateAttrByIndex(d_, std::move(v), std::move(n), i);
}

void Node::deleteAttribute(const char* name) {
  if (!d_) return;
  int i = findAttr(d_, name);
  if (i >= 0) deleteAttribute(i);
}

void Node::deleteAttribute(int i) {
  if (!d_ || i < 0 || i >= (int)d_->attributes.size()) return;
  d_->attributes.erase(d_->attributes.begin() + i);
}

// ---------------------------------------------------------------- texts

static const char* addTextImpl(NodeData* d, OwnedText text, int position) {
  if (!d || !text) return nullptr;
  int idx = insertOrderEntry(d, ContentText, (int)d->texts.size(), position);
  d->texts.insert(d->texts.begin() + idx, std::move(text));
  // The pointer outlives growth of the array, since only its owner moves; it ends when this text
  // is replaced or deleted.
  return d->texts[idx].get();
}

const char* Node::addText(const char* text, int position) {
  if (!d_) return nullptr;
  return addTextImpl(d_, copy(text), position);
}

const char* Node::addText(plat::String&& text, int position) {
  OwnedText t = take(std::move(text));
  return addTextImpl(d_, std::move(t), position);
}

// Gives -1 for a null or unknown text; updateTextAt then appends, and deleteText does nothing.
static int findText(const NodeData* d, const char* text) {
  if (!text) return -1;
  for (int i = 0; i < (int)d->texts.size(); i++)
    if (d->texts[i].get() == text || !strcmp(d->texts[i].get(), text)) return i;
  return -1;
}

static const char* updateTextAt(NodeData* d, OwnedText text, int i) {
  if (!d || !text) return nullptr;
  if (i < 0 || i >= (int)d->texts.size()) return addTextImpl(d, std::move(text), -1);
  // The order list refers to texts by index, so a replacement keeps its place without any change
  // there.
  d->texts[i] = std::move(text);
  return d->texts[i].get();
}

const char* Node::updateText(const char* newText, const char* oldText) {
  if (!d_) return nullptr;
  return updateTextAt(d_, copy(newText), findText(d_, oldText));
}
const char* Node::updateText(plat::String&& newText, const char* oldText) {
  OwnedText t = take(std::move(newText));
  // The handle is checked here because findText reads the record before updateTextAt could test
  // it.
  return d_ ? updateTextAt(d_, std::move(t), findText(d_, oldText)) : nullptr;
}
const char* Node::updateText(const char* newText, int i) {
  if (!d_) return nullptr;
  return updateTextAt(d_, copy(newText), i);
}
const char* Node::updateText(plat::String&& newText, int i) {
  OwnedText t = take(std::move(newText));
  return updateTextAt(d_, std::move(t), i);
}

void Node::deleteText(const char* text) {
  if (d_) deleteText(findText(d_, text));
}

void Node::deleteText(int i) {
  if (!d_ || i < 0 || i >= (int)d_->texts.size()) return;
  d_->texts.erase(d_->texts.begin() + i);
  removeOrderEntry(d_, ContentText, i);
}

// ---------------------------------------------------------------- clear sections

static ClearSection clearView(const ClearRec& c) {
  return ClearSection{c.value.get(), c.openTag, c.closeTag};
}

// Unlike a text, a section may have a null value. The tags are kept as pointers and not copied, so
// they must outlive this record and any deep copy of it.
static ClearSection addClearImpl(NodeData* d, OwnedText value, const char* openTag,
                                 const char* closeTag, int position) {
  if (!d) return ClearSection();
  if (!openTag) openTag = ClearCDataOpen;
  if (!closeTag) closeTag = ClearCDataClose;
  int idx = insertOrderEntry(d, ContentClear, (int)d->clears.size(), position);
  d->clears.insert(d->clears.begin() + idx, ClearRec{std::move(value), openTag, closeTag});
  return clearView(d->clears[idx]);
}

ClearSection Node::addClear(const char* value, const char* openTag, const char* closeTag,
                            int position) {
  if (!d_) return ClearSection();
  return addClearImpl(d_, copy(value), openTag, closeTag, position);
}

ClearSection Node::addClear(plat::String&& value, const char* openTag, const char* closeTag,
                            int position) {
  OwnedText v = take(std::move(value));
  return addClearImpl(d_, std::move(v), openTag, closeTag, position);
}

static int findClear(const NodeData* d, const char* value) {
  if (!value) return -1;
  for (int i = 0; i < (int)d->clears.size(); i++) {
    const char* v = d->clears[i].value.get();
    // Stored values can be null, which strcmp does not accept.
    if (v == value || (v && !strcmp(v, value))) return i;
  }
  return -1;
}

static ClearSection updateClearAt(NodeData* d, OwnedText value, int i) {
  if (!d) return ClearSection();
  // A section added by a failed update gets the default CDATA tags; one that is found keeps its
  // own tags.
  if (i < 0 || i >= (int)d->clears.size()) return addClearImpl(d, std::move(value), nullptr, nullptr, -1);
  d->clears[i].value = std::move(value);
  return clearView(d->clears[i]);
}

ClearSection Node::updateClear(const char* newValue, const char* oldValue) {
  if (!d_) return ClearSection();
  return updateClearAt(d_, copy(newValue), findClear(d_, oldValue));
}
ClearSection Node::updateClear(plat::String&& newValue, const char* oldValue) {
  OwnedText v = take(std::move(newValue));
  return d_ ? updateClearAt(d_, std::move(v), findClear(d_, oldValue)) : ClearSection();
}
ClearSection Node::updateClear(const char* newValue, int i) {
  if (!d_) return ClearSection();
  return updateClearAt(d_, copy(newValue), i);
}
ClearSection Node::updateClear(plat::String&& newValue, int i) {
  OwnedText v = take(std::move(newValue));
  return updateClearAt(d_, std::move(v), i);
}

void Node::deleteClear(const char* value) {
  if (d_) deleteClear(findClear(d_, value));
}

void Node::deleteClear(int i) {
  if (!d_ || i < 0 || i >= (int)d_->clears.size()) return;
  // The array and the order list must change together, or later entries would point at the wrong
  // sections.
  d_->clears.erase(d_->clears.begin() + i);
  removeOrderEntry(d_, ContentClear, i);
}

// ---------------------------------------------------------------- names, content, copies

const char* Node::updateName(const char* name) {
  if (!d_) return nullptr;
  // The new text is copied before the old name is freed, so the argument may be the present name.
  // A null name makes the node nameless, and addChild then passes on its children instead of the
  // node itself.
  d_->name = copy(name);
  return d_->name.get();
}

const char* Node::updateName(plat::String&& name) {
  OwnedText n = take(std::move(name));
  if (!d_) return nullptr;
  d_->name = std::move(n);
  return d_->name.get();
}

void Node::deleteNodeContent() {
  if (!d_) return;
  // Keeps the record alive while detach drops the parent's reference to it. Other handles to the
  // record then see a nameless, empty node.
  Node keep(*this);
  detach(d_);
  d_->clearContent();
  d_->name.reset();
}

// Copies a record and everything below it by recursion. The copy's own parent link stays null; the
// calling level sets it for each child.
static NodeData* copyRecord(const NodeData* s, int depth) {
  NodeData* d = new NodeData;
  d->name.reset(nodeText(s->name.get()));
  d->isDeclaration = s->isDeclaration;
  d->texts.reserve(s->texts.size());
  for (const OwnedText& t : s->texts) d->texts.emplace_back(nodeText(t.get()));
  d->clears.reserve(s->clears.size());
  for (const ClearRec& c : s->clears)
    d->clears.push_back(ClearRec{OwnedText(nodeText(c.value.get())), c.openTag, c.closeTag});
  d->attributes.reserve(s->attributes.size());
  for (const AttrRec& a : s->attributes)
    d->attributes.push_back(AttrRec{OwnedText(nodeText(a.name.get())), OwnedText(nodeText(a.value.get()))});
  d->order.reserve(s->order.size());
  // Entries can be copied unchanged because the arrays are copied item by item, so the indexes
  // still match.
  for (int e : s->order) d->order.push_back(e);
  d->children.reserve(s->children.size());
  // Trees never nest deeper than MaxDepth; the bound keeps a copy finite
  // whatever happens.
  PLAT_ASSERT(depth <= MaxDepth + 1);
  for (const Node& c : s->children) {
    NodeData* cd = copyRecord(c.data(), depth + 1);
    cd->parent = d;
    d->children.emplace_back(cd);
  }
  return d;
}

Node Node::deepCopy() const {
  if (!d_) return Node();
  return Node(copyRecord(d_, 0));
}

// Walks down one name at a time from this node. With createMissing, "a/b/c" under a node that has
// only "a" adds "b" and then "c". A null or empty path gives this node.
Node Node::getChildNodeByPath(const char* path, bool createMissing, char separator) {
  if (!d_) return Node();
  if (!path || !*path) return *this;
  Node cur = *this;
  const char* p = path;
  while (*p) {
    while (*p == separator) p++;
    // Runs of separators count as one and trailing ones add no step, so "a//b/" leads to the same
    // node as "a/b".
    if (!*p) break;
    const char* e = strchr(p, separator);
    if (!e) e = p + strlen(p);
    plat::String name = stringDup(p, (int)(e - p));
    Node next = cur.getChildNode(name.get(), 0);
    if (next.isEmpty()) {
      if (!createMissing) return Node();
      next = cur.addChild(name.get());
      // Adding fails at the depth limit; nodes created for earlier parts of the path stay in the
      // tree.
      if (next.isEmpty()) return Node();
    }
    cur = next;
    p = e;
  }
  return cur;
}

} // namespace xml
