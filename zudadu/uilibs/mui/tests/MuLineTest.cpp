// Lines without widgets: thickness by kind, preferred sizes, dumps and the
// creation hook.

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLine.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mutest::recorder;
using mutest::RecordingCommon;
using mutest::TestContainer;

// Checks line elements with the widget side replaced by a recorder that claims a fixed wanted size
// and logs the calls made to it. Each table case is created, measured, given a second thickness
// and measured again, so both the rule for the kind and the refresh of cached sizes are covered.
// The creation test works through the global muLineFactory, which it sets, uses once and clears,
// because its last step needs the hook empty.
class TestLine : public mui::MuLine {
public:
  TestLine(mui::MuContainer* parent, const char* name, bool horizontal, uint32_t style,
           int thickness)
      : MuLine(parent, name, horizontal, style, thickness) {
    setCommon(std::make_unique<RecordingCommon>());
    // Two different numbers, neither used as a thickness in the table, so swapped axes cannot pass
    // unnoticed.
    recorder(this)->preferred = fb::Size(33, 44);  // what the widget wants
  }
};

TEST(MuLine, ThicknessAndPreferredSizeByKind) {
  struct Case {
    const char* name;
    bool horizontal;
    uint32_t style;
    int asked, later;        // at creation, then through setThickness
    // Style 0 keeps what was asked, 3 then 9; styles 1 and 2 stay at 2 whatever is asked, even 0.
    int thickness, thicker;  // what the line keeps
    const char* dump;
  } cases[] = {
      {"colour line across", true, 0, 3, 9, 3, 9, "type horizontal type color"},
      {"colour line down", false, 0, 1, 4, 1, 4, "type vertical type color"},
      {"etched is always 2", true, 1, 7, 5, 2, 2, "type horizontal type etched"},
      {"other kinds count as etched", false, 2, 7, 0, 2, 2, "type vertical type etched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContainer root(nullptr, "dlg");
    TestLine* line = root.add<TestLine>("sep", c.horizontal, c.style, c.asked);
    EXPECT_EQ(c.thickness, line->thickness());
    // Across the line the thickness, along it what the widget wants.
    EXPECT_EQ(c.horizontal ? 33 : c.thickness, line->cachedPreferredWidth(100));
    EXPECT_EQ(c.horizontal ? c.thickness : 44, line->cachedPreferredHeight(100));
    // Emptied so that the comparison below sees only what setThickness causes, not the calls from
    // creation and measuring.
    recorder(line)->log.clear();
    line->setThickness(c.later);
    EXPECT_EQ(c.thicker, line->thickness());
    EXPECT_EQ("style", recorder(line)->log);  // the style is applied again
    // The cached answers follow the new thickness.
    EXPECT_EQ(c.horizontal ? 33 : c.thicker, line->cachedPreferredWidth(100));
    // The same argument as before the change, so a stale answer would show: the first case must go
    // from 3 to 9.
    EXPECT_EQ(c.horizontal ? c.thicker : 44, line->cachedPreferredHeight(100));
    EXPECT_STREQ("line", line->typeName());
    std::string dump = line->stateDump().get();
    std::string tail = std::string("element Line\n") + c.dump + "\n";
    // The line's own part ends the dump, so only that many characters are cut from its end; a
    // failure prints the whole dump.
    EXPECT_EQ(tail, dump.substr(dump.size() - tail.size())) << dump;
    EXPECT_EQ(0u, dump.find("shown 1\n"));
  }
}

mui::MuLine* makeTestLine(mui::MuContainer* parent, const char* name, bool horizontal,
                          uint32_t style, int thickness) {
  return new TestLine(parent, name, horizontal, style, thickness);
}

TEST(MuLine, CreateGoesThroughTheHook) {
  TestContainer root(nullptr, "dlg");
  mui::muLineFactory = makeTestLine;
  mui::MuLine* line = mui::MuLine::create(&root, "sep", false, 1, 7);
  // Cleared at once, since the hook is global and the death check below needs it to be null.
  mui::muLineFactory = nullptr;
  ASSERT_EQ(1, root.childCount());
  EXPECT_EQ(line, root.childAt(0));
  EXPECT_FALSE(line->isHorizontal());
  EXPECT_EQ(1u, line->lineStyle());
  EXPECT_EQ(2, line->thickness());
  EXPECT_DEATH(mui::MuLine::create(&root, "sep", true, 0, 1), "Assertion 'muLineFactory' failed");
}

} // namespace
