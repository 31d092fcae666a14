// Node storage: placed side by side in a parse's arena, on the heap, or
// mapped on its own when large; every node is freed one by one, in any
// order and on any thread. The sanitizers see a node freed twice, too
// early or never, and a write past a node's end.

#include "zudadu/base/plat/NodeArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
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

namespace {

// Nodes of one parse: small ones side by side in blocks, with a heap and a
// mapped node among them.
std::vector<Node> parseNodes(size_t count) {
  std::vector<Node> nodes;
  NodeArena arena(count * 16);
  NodeArena::Current current(arena);
  for (size_t i = 0; i < count; i++) {
    size_t size = i == count / 3 ? 100 * 1024 : 8 + i % 40;
    nodes.push_back(Node{nodeAllocate(size), size});
  }
  return nodes;
}

} // namespace

TEST(NodeArena, FreeBatchesNestAndLeaveKeptNodesAlone) {
  // Freed in nested batches: every node but every 97th, the even ones
  // upwards and the odd ones downwards, now and then one from the far end
  // (runs that go back and forth between blocks). The kept nodes' blocks
  // must stay until those go too, after the batches, one by one or in one
  // more batch.
  for (bool keptInBatch : {false, true}) {
    std::vector<Node> nodes = parseNodes(30000);
    nodes.push_back(Node{nodeAllocate(24), 24});  // on the heap
    for (const Node& n : nodes) fill(n);
    std::vector<bool> gone(nodes.size());
    auto drop = [&](size_t i) {
      if (i % 97 == 0 || gone[i]) return;
      ASSERT_TRUE(intact(nodes[i])) << i;
      gone[i] = true;
      nodeFree(nodes[i].p);
    };
    {
      NodeArena::FreeBatch outer;
      for (size_t i = 0; i < nodes.size(); i += 2) {
        NodeArena::FreeBatch inner;
        drop(i);
        if (i % 500 == 0) drop(nodes.size() - 1 - i / 10);
      }
      for (size_t i = nodes.size(); i-- > 0;)
        if (i % 2) drop(i);
    }
    std::optional<NodeArena::FreeBatch> batch;
    if (keptInBatch) batch.emplace();
    for (size_t i = 0; i < nodes.size(); i += 97) {
      ASSERT_TRUE(intact(nodes[i])) << i;
      nodeFree(nodes[i].p);
    }
  }
}

TEST(NodeArena, FreeBatchesOnTwoThreadsShareBlocks) {
  // Two threads free alternate nodes of the same blocks, each in batches of
  // its own, while a third frees one by one: each block goes once, when
  // its last node does.
  for (int round = 0; round < 20; round++) {
    std::vector<Node> nodes = parseNodes(20000);
    auto freeEvery = [&](size_t first, bool batched) {
      std::optional<NodeArena::FreeBatch> batch;
      for (size_t i = first; i < nodes.size(); i += 3) {
        if (batched && i % 3000 == first) batch.emplace();  // ends the last, opens another
        nodeFree(nodes[i].p);
      }
    };
    std::thread a(freeEvery, 0, true), b(freeEvery, 1, true);
    freeEvery(2, false);
    a.join();
    b.join();
  }
}

TEST(NodeArena, FreeBatchDuringAParse) {
  // Nodes of the block the parse still fills, of earlier blocks, of the
  // heap and mapped ones, freed in a batch while the parse goes on.
  std::vector<Node> before = parseNodes(5000);
  NodeArena arena(1000);
  NodeArena::Current current(arena);
  std::vector<Node> nodes;
  for (int i = 0; i < 3000; i++) {
    nodes.push_back(Node{nodeAllocate(16), 16});
    fill(nodes.back());
  }
  {
    NodeArena::FreeBatch batch;
    for (size_t i = 0; i < before.size(); i += 2) nodeFree(before[i].p);
    for (size_t i = 0; i < nodes.size(); i += 2) nodeFree(nodes[i].p);
  }
  for (int i = 0; i < 3000; i++) nodes.push_back(Node{nodeAllocate(16), 16});
  for (size_t i = 1; i < before.size(); i += 2) nodeFree(before[i].p);
  NodeArena::FreeBatch batch;
  for (size_t i = 1; i < 3000; i += 2) {
    ASSERT_TRUE(intact(nodes[i])) << i;
    nodeFree(nodes[i].p);
  }
  for (size_t i = 3000; i < nodes.size(); i++) nodeFree(nodes[i].p);
}

TEST(NodeArena, MappedNodesOfEverySizeOneAfterAnother) {
  // Each large node freed may serve the next one of about its size: nodes
  // alive side by side never share storage, whatever the order of sizes,
  // and a node freed on another thread leaves nothing behind.
  const size_t sizes[] = {64 * 1024, 100 * 1024, 64 * 1024, 200 * 1024, 130 * 1024, 1 << 20,
                          300 * 1024, 17u << 20, 64 * 1024, 17u << 20};
  Node kept{nodeAllocate(150 * 1024), 150 * 1024};
  fill(kept);
  for (int round = 0; round < 3; round++) {
    for (size_t s : sizes) {
      Node a{nodeAllocate(s), s};
      Node b{nodeAllocate(s / 2 + 64 * 1024), s / 2 + 64 * 1024};
      fill(a);
      fill(b);
      ASSERT_TRUE(intact(a)) << s;
      ASSERT_TRUE(intact(b)) << s;
      nodeFree(a.p);
      Node c{nodeAllocate(s), s};  // may take a's storage, never b's
      fill(c);
      ASSERT_TRUE(intact(b)) << s;
      ASSERT_TRUE(intact(c)) << s;
      if (round == 1) {
        std::thread([&] { nodeFree(b.p); }).join();
      } else {
        nodeFree(b.p);
      }
      nodeFree(c.p);
    }
  }
  ASSERT_TRUE(intact(kept));
  nodeFree(kept.p);
}
