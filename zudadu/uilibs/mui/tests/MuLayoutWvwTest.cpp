#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using mui::MuLayout;
using mui::MuLayoutWvw;
using mutest::addTo;
using mutest::BoxElement;

// A layout flavour that counts its arrangements.
class CountingLayout : public MuLayoutWvw {
public:
  using MuLayoutWvw::MuLayoutWvw;
  void layoutChildren() override {
    arrangements++;
    MuLayoutWvw::layoutChildren();
  }
  int arrangements = 0;
};

// A root layout hosted off-screen, as a dialog's content would be.
struct Bench {
  explicit Bench(uint32_t direction) : root(nullptr, "dlg", direction) {
    root.style();
    host.host(&root.widget());
  }
  ~Bench() { host.unhost(); }
  filetest::ParamScope ppmm{"ppmm", "4"};
  mui::Mui toolkit;
  wvwtest::TestHost host;
  MuLayoutWvw root;
};

std::string widgetRect(wvw::Widget* w) {
  fb::Point p = w->position();
  return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(w->width()) +
         "x" + std::to_string(w->height());
}

TEST(MuLayoutWvw, ChildWidgetsJoinTheLayoutWidgetAndFollowTheElements) {
  Bench b(MuLayout::Horizontal);
  b.root.setSpacing(10);
  b.root.resize(fb::Size(300, 40));
  BoxElement* a = addTo<BoxElement>(&b.root, "a", plat::Colour{255, 0, 0}, fb::Size(50, 20));
  // Added children are laid out at once.
  EXPECT_EQ("0,0 50x40", widgetRect(&a->box));
  b.root.setChildLayout(a, MuLayout::Fixed | MuLayout::Centre, 50);
  mui::MuSpacer* gap = b.root.addGap(true);
  BoxElement* c = addTo<BoxElement>(&b.root, "c");
  auto* inner = addTo<MuLayoutWvw>(&b.root, "inner", MuLayout::Vertical);
  BoxElement* d = addTo<BoxElement>(inner, "d", plat::Colour{0, 0, 255}, fb::Size(7, 9));
  // The spacer has no widget: the layout widget holds the three others in
  // order.
  std::vector<wvw::Widget*> expected = {&a->box, &c->box, &inner->widget()};
  EXPECT_EQ(expected, b.root.widget().children());
  EXPECT_EQ(&b.root.widget(), inner->widget().parentLayout());

  b.root.updateLayout();
  // a centred across; after the gap (metric 7 = 20 minus the spacing) c
  // and inner share the rest.
  EXPECT_EQ("0,10 50x20", widgetRect(&a->box));
  EXPECT_EQ("60,0 10x40", std::to_string(gap->position().x) + "," +
                             std::to_string(gap->position().y) + " " +
                             std::to_string(gap->size().width) + "x" +
                             std::to_string(gap->size().height));
  EXPECT_EQ("80,0 105x40", widgetRect(&c->box));
  EXPECT_EQ("195,0 105x40", widgetRect(&inner->widget()));
  EXPECT_EQ("0,0 105x9", widgetRect(&d->box));
  for (mui::MuElement* e : {(mui::MuElement*)a, (mui::MuElement*)c, (mui::MuElement*)inner})
    EXPECT_EQ(mui::MuCommonWvw::widgetOf(e, true)->position(), e->position());

  // Removing takes the widget out before the element goes; the rest close
  // up.
  b.root.removeChild(c);
  expected = {&a->box, &inner->widget()};
  EXPECT_EQ(expected, b.root.widget().children());
  EXPECT_EQ("80,0 220x40", widgetRect(&inner->widget()));
  // A stranger's widget stays where it is.
  MuLayoutWvw other(nullptr, "other", MuLayout::Vertical);
  other.style();
  BoxElement* s = addTo<BoxElement>(&other, "s");
  b.root.removeChild(s);
  EXPECT_EQ(&other.widget(), s->box.parentLayout());
  EXPECT_EQ(2, b.root.childCount() - 1);
}

TEST(MuLayoutWvw, OneArrangementPerResizeAtEveryLevel) {
  Bench b(MuLayout::Vertical);
  auto* mid = addTo<CountingLayout>(&b.root, "mid", MuLayout::Horizontal);
  b.root.setChildLayout(mid, MuLayout::Stretch, 1);
  auto* inner = addTo<CountingLayout>(mid, "inner", MuLayout::Vertical);
  mid->setChildLayout(inner, MuLayout::Stretch, 1);
  addTo<BoxElement>(inner, "leaf");
  mid->arrangements = inner->arrangements = 0;

  b.root.resize(fb::Size(200, 100));
  EXPECT_EQ(1, mid->arrangements);
  EXPECT_EQ(1, inner->arrangements);
  EXPECT_EQ(fb::Size(200, 100), inner->size());
  // The widget resized from outside (by the window hosting it) arranges
  // too, once per level.
  b.root.widget().resize(fb::Size(240, 90));
  EXPECT_EQ(2, mid->arrangements);
  EXPECT_EQ(2, inner->arrangements);
  EXPECT_EQ(fb::Size(240, 90), inner->size());
  b.root.updateLayout();
  EXPECT_EQ(3, mid->arrangements);
  EXPECT_EQ(3, inner->arrangements);
}

TEST(MuLayoutWvw, UpdateLayoutRepaintsTheLayout) {
  Bench b(MuLayout::Vertical);
  b.root.resize(fb::Size(120, 80));
  b.host.damaged.clear();
  b.root.updateLayout();
  EXPECT_EQ("0,0,120,80", wvwtest::str(b.host.damaged));
}

// Root (vertical) > 5 rows (horizontal) > 5 columns (vertical) > 8 leaves:
// 200 leaves four levels deep, with every rule and alignment.
struct BigTree {
  explicit BigTree(MuLayoutWvw& root) {
    const uint32_t rowRules[] = {MuLayout::Natural, MuLayout::Stretch, MuLayout::Fixed};
    const uint32_t colRules[] = {MuLayout::Natural, MuLayout::Stretch,
                                 MuLayout::Natural | MuLayout::Centre,
                                 MuLayout::Stretch | MuLayout::End, MuLayout::Fixed};
    const uint32_t leafRules[] = {MuLayout::Natural,
                                  MuLayout::Natural | MuLayout::Centre,
                                  MuLayout::Stretch,
                                  MuLayout::Stretch | MuLayout::Start,
                                  MuLayout::Fixed | MuLayout::End};
    int n = 0;
    for (int r = 0; r < 5; r++) {
      auto* row = addTo<MuLayoutWvw>(&root, nullptr, MuLayout::Horizontal);
      root.setChildLayout(row, rowRules[r % 3], 30);
      for (int c = 0; c < 5; c++) {
        auto* col = addTo<MuLayoutWvw>(row, nullptr, MuLayout::Vertical);
        row->setChildLayout(col, colRules[c], 1 + c);
        for (int l = 0; l < 8; l++, n++) {
          BoxElement* leaf = addTo<BoxElement>(col, nullptr, plat::Colour{0, 0, 0},
                                               fb::Size(10 + n % 17, 5 + n % 7));
          col->setChildLayout(leaf, leafRules[(l + r) % 5], 1 + l % 3);
          leaves.push_back(leaf);
        }
      }
    }
  }
  // The most questions any leaf's widget got since the last call.
  int mostQuestions() {
    int most = 0;
    for (BoxElement* l : leaves) {
      most = std::max(most, l->box.questions);
      l->box.questions = 0;
    }
    return most;
  }
  std::vector<BoxElement*> leaves;
};

TEST(MuLayoutWvw, RelayoutAsksEachLeafWidgetAFewTimesAtMost) {
  Bench b(MuLayout::Vertical);
  BigTree t(b.root);
  ASSERT_EQ(200u, t.leaves.size());
  t.mostQuestions();
  b.root.resize(fb::Size(900, 700));
  b.root.updateLayout();
  EXPECT_LE(t.mostQuestions(), 4);
  // Nothing changed: answered from the caches.
  b.root.updateLayout();
  EXPECT_EQ(0, t.mostQuestions());

  // One leaf wants more: the layout follows; the leaves whose extents
  // moved with it are asked again, no more often.
  BoxElement* changed = t.leaves[0];
  ASSERT_EQ(MuLayout::Natural, static_cast<MuLayout*>(changed->parent())->entry(0).flags);
  changed->setPreferred(fb::Size(60, 33));
  b.root.updateLayout();
  EXPECT_EQ(33, changed->size().height);
  EXPECT_LE(t.mostQuestions(), 4);
  // A leaf in a fixed row is not reached: its row keeps its extents.
  changed = t.leaves[2 * 40 + 3];
  changed->setPreferred(fb::Size(2, 2));
  b.root.updateLayout();
  EXPECT_GE(changed->box.questions, 1);
  int others = 0;
  for (BoxElement* l : t.leaves)
    if (l->parent()->parent() != changed->parent()->parent()) others += l->box.questions;
  EXPECT_EQ(0, others);
  t.mostQuestions();

  // A style change at the root drops every cache: a cold relayout again.
  b.root.setStyleSize(140);
  b.root.updateLayout();
  EXPECT_LE(t.mostQuestions(), 4);
}

} // namespace
