// Relaying out a dialog's element tree after every leaf changed (as when
// the language switches and each label gets a new text): each leaf drops
// its cached preferred sizes (and with them its ancestors'), then the root
// lays the whole tree out again. The layout rules ask each child twice per
// level of nesting, so without the per-element size cache the questions a
// leaf gets double with every level.
//
// The pair compares the tree with its baseline: the peer is the 200-leaf
// baseline (a root, 5 rows, 5 columns each, 8 labels each: four levels,
// with every size rule and alignment), ours the same tree with its rows
// twice: 400 labels, four levels. With a cost linear in the leaves the
// ratio stays near 2 (target at most 2.2). Before timing, each row of the
// large tree must lay its labels out exactly as the baseline's row does.

#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuiWvw.h"
#include "zudadu/uilibs/wvw/WLabel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using mui::MuLayout;

// A leaf element over a label, built as the widget flavours build theirs.
class LabelLeaf : public mui::MuElement {
public:
  LabelLeaf(mui::MuContainer* parent, const std::string& text)
      : MuElement(parent, nullptr, nullptr), label(text.c_str()) {
    setCommon(std::make_unique<mui::MuCommonWvw>(this, &label));
  }
  wvw::WLabel label;
};

template <typename T, typename... A>
T* addTo(mui::MuContainer* parent, A&&... args) {
  auto c = std::make_unique<T>(parent, std::forward<A>(args)...);
  T* raw = c.get();
  parent->addChild(std::move(c));
  return raw;
}

// The baseline's rows under parent: 5 rows of 5 columns of 8 labels, with
// every size rule and alignment.
void buildBaseline(MuLayout* parent, std::vector<LabelLeaf*>& leaves) {
  const uint32_t rowRules[] = {MuLayout::Natural, MuLayout::Stretch};
  const uint32_t colRules[] = {MuLayout::Natural, MuLayout::Stretch,
                               MuLayout::Natural | MuLayout::Centre, MuLayout::Stretch,
                               MuLayout::Natural | MuLayout::End};
  const uint32_t leafRules[] = {MuLayout::Natural, MuLayout::Natural | MuLayout::Centre,
                                MuLayout::Stretch, MuLayout::Natural | MuLayout::Start};
  for (int r = 0; r < 5; r++) {
    MuLayout* row = MuLayout::create(parent, nullptr, MuLayout::Horizontal);
    parent->setChildLayout(row, rowRules[r % 2], 1);
    for (int c = 0; c < 5; c++) {
      MuLayout* col = MuLayout::create(row, nullptr, MuLayout::Vertical);
      row->setChildLayout(col, colRules[c], 1 + c % 2);
      for (int l = 0; l < 8; l++) {
        std::string text = "Label " + std::to_string(r) + "." + std::to_string(c) + "." +
                           std::to_string(l) + std::string(l % 4, 'x');
        LabelLeaf* leaf = addTo<LabelLeaf>(col, text);
        col->setChildLayout(leaf, leafRules[l % 4], 1);
        leaves.push_back(leaf);
      }
    }
  }
}

struct Tree {
  // copies: 1 for the baseline, 2 for the large tree: the baseline's rows
  // twice in one root (four levels still), twice as high plus one spacing,
  // so that every row gets the baseline's height.
  explicit Tree(int copies) {
    root.reset(mui::MuLayoutWvw::factory(nullptr, "root", MuLayout::Vertical));
    root->style();
    for (int i = 0; i < copies; i++) buildBaseline(root.get(), leaves);
    root->resize(fb::Size(1200, copies * 900 + (copies - 1) * root->spacing()));
    root->updateLayout();
  }
  // Every leaf changed, then one relayout.
  void relayout() {
    for (LabelLeaf* l : leaves) l->preferredSizeChanged();
    root->updateLayout();
  }
  std::unique_ptr<MuLayout> root;
  std::vector<LabelLeaf*> leaves;
};

struct Scene {
  Scene() {
    mui::Mui::setInstance(&toolkit);
    mui::muLayoutFactory = mui::MuLayoutWvw::factory;
  }
  mui::MuiWvw toolkit;
};

Scene& scene() {
  static Scene s;
  return s;
}

// Where a leaf is, relative to the top-left corner of its row, and the
// row's size.
std::string placeOf(LabelLeaf* leaf) {
  mui::MuElement* row = leaf->parent()->parent();
  fb::Point p;
  for (mui::MuElement* e = leaf; e != row; e = e->parent()) {
    fb::Point q = e->position();
    p = fb::Point(p.x + q.x, p.y + q.y);
  }
  fb::Size s = leaf->size(), r = row->size();
  return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(s.width) + "x" +
         std::to_string(s.height) + " in " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// Both copies of the rows in the large tree lay their labels out as the
// baseline does, after a relayout too.
bool sameLayouts() {
  static bool same = [] {
    scene();
    Tree base(1), large(2);
    base.relayout();
    large.relayout();
    if (large.leaves.size() != 2 * base.leaves.size() || base.leaves.size() != 200) return false;
    for (size_t i = 0; i < base.leaves.size(); i++) {
      std::string want = placeOf(base.leaves[i]);
      if (want != placeOf(large.leaves[i]) || want != placeOf(large.leaves[200 + i]))
        return false;
    }
    return true;
  }();
  return same;
}

void relayoutOf(benchmark::State& state, int copies) {
  if (!sameLayouts()) {
    state.SkipWithError("results differ");
    return;
  }
  Tree t(copies);
  for (auto _ : state) t.relayout();
  state.counters["leaves"] = (double)t.leaves.size();
}

void BM_Ours(benchmark::State& state) { relayoutOf(state, 2); }
void BM_Peer(benchmark::State& state) { relayoutOf(state, 1); }

BENCHMARK(BM_Ours)->Name("MuLayoutRelayout/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer)->Name("MuLayoutRelayout/peer")->Unit(benchmark::kMicrosecond);

} // namespace
