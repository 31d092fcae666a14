// Node storage: placed side by side in a parse's arena, on the heap, or
// mapped on its own when large; every node is freed one by one, in any
// order and on any thread. The sanitizers see a node freed twice, too
// early or never, and a write past a node's end.

#include "zudadu/base/plat/NodeArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace plat;

namespace {

struct Node {
  void* p;
  size_t size;
};

// Fills the whole node with a pattern that tells nodes apart.
void fill(const Node& n) { memset(n.p, (int)(n.size & 0xFF), n.size); }

bool intact(const Node& n) {
  const unsigned char* b = (const unsigned char*)n.p;
  for (size_t i = 0; i < n.size; i++)
    if (b[i] != (unsigned char)(n.size & 0xFF)) return false;
  return true;
}

// Sizes around the block and mapping thresholds.
const size_t kSizes[] = {1, 8, 24, 100, 1000, 32 * 1024 - 8, 32 * 1024 + 8, 64 * 1024 - 1,
                         64 * 1024, 64 * 1024 + 1, 200 * 1024, 1 << 20};

} // namespace

TEST(NodeArena, NodesOfEverySizeInsideAndOutsideAParse) {
  std::vector<Node> nodes;
  {
    NodeArena arena(100000);
    NodeArena::Current current(arena);
    for (int round = 0; round < 40; round++)
      for (size_t s : kSizes)
        if (s < 4096 || round % 10 == 0) nodes.push_back(Node{nodeAllocate(s), s});
  }
  for (size_t s : kSizes) nodes.push_back(Node{nodeAllocate(s), s});  // no parse: heap or mapped
  for (const Node& n : nodes) {
    ASSERT_EQ((uintptr_t)n.p % 8, 0u) << n.size;
    fill(n);
  }
  for (const Node& n : nodes) EXPECT_TRUE(intact(n)) << n.size;

  // Freed out of order: every third, then the rest from the end, half of
  // them on another thread.
  for (size_t i = 0; i < nodes.size(); i += 3) nodeFree(nodes[i].p);
  std::thread t([&] {
    for (size_t i = 1; i < nodes.size(); i += 3) nodeFree(nodes[i].p);
  });
  for (size_t i = nodes.size(); i-- > 0;)
    if (i % 3 == 2) nodeFree(nodes[i].p);
  t.join();
  nodeFree(nullptr);
}

TEST(NodeArena, NodesFreedWhileTheParseStillFillsTheirBlock) {
  // A vector growing during a parse frees its old storage in the block
  // the parse still fills; a parse inside another uses its own arena.
  std::vector<int, NodeAllocator<int>> grown;
  std::vector<int, NodeAllocator<int>> inner;
  {
    NodeArena arena(10);
    NodeArena::Current current(arena);
    for (int i = 0; i < 100000; i++) grown.push_back(i);
    {
      NodeArena nested(10);
      NodeArena::Current again(nested);
      for (int i = 0; i < 1000; i++) inner.push_back(-i);
    }
    grown.shrink_to_fit();
  }
  for (int i = 0; i < 100000; i += 997) ASSERT_EQ(grown[(size_t)i], i);
  EXPECT_EQ(inner[999], -999);
  std::vector<int, NodeAllocator<int>>().swap(grown);
  std::vector<int, NodeAllocator<int>>().swap(inner);
}

TEST(NodeArena, ManyParsesOfGrowingAndShrinkingSize) {
  // The blocks emptied by one document serve the next, whatever their
  // sizes; a document kept past later ones stays whole.
  std::vector<Node> kept;
  for (int doc = 0; doc < 12; doc++) {
    size_t count = (doc % 4 == 3 ? 200000 : 2000) * (size_t)(doc % 3 + 1);
    std::vector<Node> nodes;
    {
      NodeArena arena(count * 16);
      NodeArena::Current current(arena);
      for (size_t i = 0; i < count; i++) nodes.push_back(Node{nodeAllocate(8 + i % 40), 8 + i % 40});
    }
    for (const Node& n : nodes) fill(n);
    if (doc == 3) {
      kept = std::move(nodes);
      continue;
    }
    for (const Node& n : nodes) nodeFree(n.p);
  }
  for (const Node& n : kept) ASSERT_TRUE(intact(n));
  for (const Node& n : kept) nodeFree(n.p);
}
