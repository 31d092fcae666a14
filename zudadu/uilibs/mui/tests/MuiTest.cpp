/*
 * Checks the toolkit's root object and what depends on it: scaled layout metrics, layout colours,
 * numbered dialogs with their global observers, frames made through a factory hook, and the
 * translated strings. The metrics are read through static calls and computed from "ppmm" when a
 * root is constructed, so a test sets "ppmm" first and makes the root second. The metric, colour
 * and frame tests use short-lived roots of their own. The dialog tests share one root for the
 * whole process, so they compare dialog numbers relative to each other and detach their observers
 * before they end.
 */
#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuFrame.h"
#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/mui/MuiWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <set>
#include <string>

// The dialog tests install the process's root (mutest::installedRoot); the
// death test that needs none runs its checks in fresh processes.

namespace {

using filetest::ParamScope;
using mutest::LogObserver;
using mutest::TestContainer;
using mutest::TestDialog;
using mutest::TestLeaf;

std::string metricsOf() {
  std::string s;
  for (int i = 0; i < mui::Mui::metricCount; i++)
    s += (i ? " " : "") + std::to_string(mui::Mui::metric(i));
  return s;
}

// A metric is base * ppmm / 8, rounded to the nearest whole number. Base 1 at "4" gives 0.5 and
// becomes 1, base -1 becomes -1, and base 1 at "3" gives 0.375 and becomes 0. The negative rows
// catch rounding that adds a half and truncates whatever the sign.
TEST(Mui, MetricsScaleWithPpmmRoundingHalvesAwayFromZero) {
  struct Row {
    const char* ppmm;
    int32_t base;
    int32_t expected;
  } rows[] = {
      {"12", 16, 24}, {"9", 8, 9},     {"5", 40, 25},   {"5", 1, 1},  // 0.625
      {"4", 1, 1},    {"3", 1, 0},     {"4", -1, -1},   {"3", -1, 0}, {"12", -16, -24},
      {"1", 136, 17}, {"32", 136, 544},
  };
  for (const Row& r : rows) {
    ParamScope ppmm("ppmm", r.ppmm);
    int32_t base[mui::Mui::metricCount] = {r.base, 0, 0, 0, 0, 0, 0, 0};
    mui::Mui::computeMetrics(base);
    EXPECT_EQ(r.expected, mui::Mui::metric(0)) << r.base << " at " << r.ppmm;
  }
  {
    // At "8" the scale is 1, so this line shows the default bases themselves; at "4" below, each
    // one is halved.
    ParamScope ppmm("ppmm", "8");
    mui::Mui root;
    EXPECT_EQ("16 8 16 16 48 136 32 40", metricsOf());
  }
  ParamScope ppmm("ppmm", "4");
  mui::Mui root;
  EXPECT_EQ("8 4 8 8 24 68 16 20", metricsOf());
}

TEST(MuiWvw, CheckBoxImageSetsTheIndentMetric) {
  {
    ParamScope ppmm("ppmm", "4");
    mui::MuiWvw root;  // 16-pixel "WCheck_check" box: base 7 = 8 + 32 = 40
    EXPECT_EQ("8 4 8 8 24 68 16 20", metricsOf());
  }
  {
    // The 16-pixel box is 16 base units at this scale, so base 7 is 8 + 16 = 24. A plain root
    // gives 40 here, which makes this the case that proves the image was used: at "4" both ways
    // end at 20.
    ParamScope ppmm("ppmm", "8");
    mui::MuiWvw second;  // a second root does not install the colours again
    EXPECT_EQ(24, mui::Mui::metric(7));
  }
  ParamScope ppmm("ppmm", "3");
  mui::MuiWvw third;  // base 7 = 8 + round(42.67) = 51 -> (153 + 4) / 8
  EXPECT_EQ(19, mui::Mui::metric(7));
  EXPECT_FALSE(plat::isDarkTheme());
}

TEST(MuiWvw, DebugLayoutGivesEachCallItsOwnRandomBackground) {
  plat::ConfigParameter* p = plat::Configuration::global()->find("_DebugLayout");
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(p->isAdvanced());
  EXPECT_STREQ("", p->getDesc());
  EXPECT_STREQ("bool", p->getTypeName());

  // With the switch off, layoutColours() hands out the root's own set, the same pointer on each
  // call, and no copy is made.
  mui::MuiWvw root;
  const wvw::WColours& d = wvw::WColours::defaults();
  const wvw::WColours* c = root.layoutColours();
  EXPECT_EQ(&root.colours(), c);
  EXPECT_EQ(root.layoutColours(), c);
  EXPECT_EQ(d.background, c->background);
  EXPECT_EQ(d.text, c->text);
  EXPECT_EQ(d.contentBg, c->contentBg);
  EXPECT_EQ(d.selectionBg, c->selectionBg);
  EXPECT_EQ(d.font, c->font);
  EXPECT_EQ(d.cursorWidth, c->cursorWidth);

  // Switched on after the root was made, so the parameter has to be looked at on each call and not
  // just in the constructor.
  ParamScope debug("_DebugLayout", "1");
  // Every copy stays valid (and is freed with the root: leak checking
  // covers that).
  std::set<std::string> backgrounds;
  // Distinct addresses prove distinct copies only because the earlier ones are still alive; a
  // freed copy's address could come back.
  std::set<const wvw::WColours*> copies;
  for (int i = 0; i < 4; i++) {
    const wvw::WColours* copy = root.layoutColours();
    EXPECT_NE(&root.colours(), copy);
    EXPECT_EQ(d.text, copy->text);
    EXPECT_LE(copy->background.r, 255u);
    copies.insert(copy);
    backgrounds.insert(wvwtest::str(copy->background));
  }
  EXPECT_EQ(4u, copies.size());
  // Random colours may coincide, so only two different ones among the four are asked for.
  EXPECT_GE(backgrounds.size(), 2u);
}

TEST(Mui, DialogNumbersAreNeverReused) {
  // Three dialogs, the second destroyed, a fourth: 0, 2 and 3 counted
  // from the first (the counter is the process's).
  auto d1 = std::make_unique<TestDialog>("d1");
  auto d2 = std::make_unique<TestDialog>("d2");
  auto d3 = std::make_unique<TestDialog>("d3");
  const int32_t n = d1->number();
  d2.reset();
  auto d4 = std::make_unique<TestDialog>("d4");
  std::string listed;
  // The expected text relies on dialogs() going in ascending number order, and on no dialog from
  // another test still being listed.
  for (auto& [number, dialog] : mui::Mui::instance().dialogs())
    listed += std::to_string(number - n) + "=" + dialog->name() + " ";
  EXPECT_EQ("0=d1 2=d3 3=d4 ", listed);
  EXPECT_EQ(3, d4->number() - n);
}

TEST(Mui, GlobalObserversSeeEveryDialog) {
  mui::Mui& root = mutest::installedRoot();
  std::string log;
  LogObserver g("g", &log);
  auto early = std::make_unique<TestDialog>("early");
  TestLeaf* b1 = early->add<TestLeaf>("b1");
  root.attachObserver(&g, true);  // reaches the dialog that exists
  auto late = std::make_unique<TestDialog>("late");  // and the one made afterwards
  TestLeaf* b2 = late->add<TestLeaf>("b2");
  // A leaf's event climbs to its dialog, where the global observer hears it. The log holds
  // observer, code and source name, so evActivated reads as 1 and evChanged as 0.
  b1->notify(b1, mui::evActivated);
  b2->notify(b2, mui::evChanged);
  EXPECT_EQ("g:1:b1 g:0:b2", log);

  root.attachObserver(&g, false);
  log.clear();
  b1->notify(b1, mui::evActivated);
  b2->notify(b2, mui::evActivated);
  // A dialog made after the detach must not pick the observer up again.
  TestDialog after("after");
  after.notify(&after, mui::evDialogClosed);
  EXPECT_EQ("", log);
  EXPECT_TRUE(root.observers().empty());

  // A dialog that goes takes its global observers off itself; the others
  // keep theirs.
  root.attachObserver(&g, true);
  EXPECT_EQ(1, late->observerCount());
  late.reset();
  EXPECT_EQ(1, early->observerCount());
  // The root outlives this test and g does not, so leaving g attached would leave the root with a
  // dangling pointer.
  root.attachObserver(&g, false);
  EXPECT_EQ(0, early->observerCount());
}

mui::MuFrame* makeFrame(mui::MuContainer* parent, const char* name, const char* title,
                        uint32_t type) {
  return new mui::MuFrame(parent, name, title, type);
}

// Leaving the scope sets the hook to null and does not bring back an earlier value, so these must
// not be nested: the inner one's end would take the hook from the outer one.
struct FrameHook {
  FrameHook() { mui::muFrameFactory = makeFrame; }
  ~FrameHook() { mui::muFrameFactory = nullptr; }
};

TEST(MuFrame, CreatedThroughItsHookAndDumped) {
  ParamScope ppmm("ppmm", "4");
  mui::Mui root;
  FrameHook hook;
  TestContainer dlg(nullptr, "dlg");
  mui::MuFrame* f = mui::MuFrame::create(&dlg, "main", "Title", mui::MuFrame::Bordered);
  ASSERT_EQ(1, dlg.childCount());
  EXPECT_EQ(f, dlg.childAt(0));
  EXPECT_EQ(&dlg, f->parent());
  EXPECT_STREQ("frame", f->typeName());
  std::string dump = f->stateDump().get();
  const std::string tail = "element Frame\ntype Bordered\nmargin 8,8\n";
  ASSERT_GE(dump.size(), tail.size());
  EXPECT_EQ(tail, dump.substr(dump.size() - tail.size())) << dump;

  const char* names[] = {"Plain", "Titled", "Header", "Footer", "Bordered"};
  // The names stand in the order of the type numbers, 0 to 4, so a new type has to go into the
  // array at its own index.
  for (uint32_t type = 0; type < 5; type++) {
    mui::MuFrame* g = mui::MuFrame::create(&dlg, "g", nullptr, type);
    g->setMargin(3, -5);
    std::string d = g->stateDump().get();
    EXPECT_NE(std::string::npos,
              d.find(std::string("type ") + names[type] + "\nmargin 3,-5\n"))
        << d;
  }
  auto ok = std::make_unique<TestLeaf>(f, "ok");
  // Kept because addChild() takes the ownership and leaves ok empty. The path checked below begins
  // under the top container: "main.ok", without "dlg".
  TestLeaf* okp = ok.get();
  f->addChild(std::move(ok));
  EXPECT_STREQ("main.ok", okp->path().get());
  EXPECT_EQ(okp, dlg.findElement("main.ok"));
}

// In the block with a root, the child dies only if instance() returned exactly that root; with
// another address it would run to its end and the expectation would fail.
TEST(MuiDeathTest, MissingRootAndHooksStop) {
  // Each check in a fresh run of the program, which has no root installed
  // yet (this process may have one from the dialog tests).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(mui::Mui::setInstance(nullptr), "Assertion 'mui_' failed");
  EXPECT_DEATH(mui::Mui::instance(), "Assertion 'mui_' failed");
  // Installed, the root is found (the child then dies on purpose).
  EXPECT_DEATH(
      {
        mui::Mui root;
        mui::Mui::setInstance(&root);
        if (&mui::Mui::instance() == &root) mui::Mui::setInstance(nullptr);
      },
      "Assertion 'mui_' failed");
  TestContainer dlg(nullptr, "dlg");
  // No FrameHook is alive here, so create() stops at the missing factory.
  EXPECT_DEATH(mui::MuFrame::create(&dlg, "f", nullptr, 0), "Assertion 'muFrameFactory' failed");
}

TEST(MuiCatalogue, EveryKeyInFiveLanguages) {
  mui::initStrings();  // counted: the module's own registration came first
  const char* keys[] = {"mui_aboutdlg_title_fmt",
                        "mui_filedlgtx_filter_alldirs",
                        "mui_filedlgtx_filter_alldirswithhidden",
                        "mui_filedlgtx_filter_allfileswithhidden",
                        "mui_filedlgtx_folder_label",
                        "mui_filedlgtx_modified_heading",
                        "mui_filedlgtx_name_heading",
                        "mui_filedlgtx_name_label",
                        "mui_filedlgtx_overwrite",
                        "mui_filedlgtx_place_home",
                        "mui_filedlgtx_place_root",
                        "mui_filedlgtx_places_heading",
                        "mui_filedlgtx_show_label",
                        "mui_filedlgtx_size_heading",
                        "mui_filedlgtx_up_btn",
                        "mui_filedlgtxwin_filter_allfiles"};
  ASSERT_NE(nullptr, loc::findTranslation("mui_filedlgtx_up_btn"));
  loc::Localize& l = loc::Localize::instance();
  for (const char* lang : {"de", "es", "fr", "en", "pt"}) {
    const loc::KeyMap* map = l.findLanguage(lang);
    // Must be an ASSERT, as the lines below dereference the map.
    ASSERT_NE(nullptr, map) << lang;
    for (const char* key : keys) EXPECT_TRUE(map->count(key)) << lang << " " << key;
    std::string title = map->at("mui_aboutdlg_title_fmt").peek();
    size_t at = title.find("%S");
    EXPECT_NE(std::string::npos, at) << lang;
    EXPECT_EQ(std::string::npos, title.find("%S", at + 1)) << lang;
    // One "%S" and no other percent sign: the title is formatted with a single argument, so a
    // second directive in a translation would have nothing to print.
    EXPECT_EQ(1, (int)std::count(title.begin(), title.end(), '%')) << lang;
  }
  loc::FormatArg app("Ravazi");
  plat::DString out;
  loc::format(out, l.findLanguage("en")->at("mui_aboutdlg_title_fmt").peek(), &app);
  EXPECT_STREQ("Ravazi - About", out.get());
  EXPECT_STREQ("File already exists. Do you wish to overwrite?",
               l.findLanguage("en")->at("mui_filedlgtx_overwrite").peek());
  EXPECT_STREQ("Tous les fichiers", l.findLanguage("fr")->at("mui_filedlgtxwin_filter_allfiles").peek());
}

} // namespace
