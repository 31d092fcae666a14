/*
 * Checks the typed configuration parameters and the Configuration that finds them by name. A
 * parameter holds values side by side at different priorities; the highest one present is in
 * force, and removing it uncovers the next. Tests set texts at such priorities and then look at
 * three results: the value in force, the calls to listeners and the captured log lines. The
 * fixture supplies a fresh Configuration and log capture, while tests that change the shared
 * global Configuration undo this before they end.
 */
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/tests/LogTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace plat {
namespace {

// Records the priority that was changed, which need not be the one in force.
struct CountingListener : ParameterChangedCallback {
  void parameterChanged(ConfigParameter* p, int priority) override {
    calls.push_back({p, priority});
  }
  std::vector<std::pair<ConfigParameter*, int>> calls;
};

class ConfigParameterTest : public ::testing::Test {
protected:
  // The reset drops routing left by an earlier test. The route then brings the messages of
  // ConfigParameter to cap, both refusals (level 0) and changes (level 100).
  void SetUp() override {
    resetLoggingForTest();
    setLogRouting("ConfigParameter:cap:200");
  }
  // Runs before the fixture's members are destroyed, so logging is reset while cap still exists.
  void TearDown() override { resetLoggingForTest(); }

  std::vector<std::string> paramLines() {
    std::vector<std::string> out;
    for (auto& l : cap.from("ConfigParameter")) out.push_back(l.text);
    return out;
  }

  test::CaptureDest cap{"cap"};
  Configuration config{"Test"};
};

TEST_F(ConfigParameterTest, BoolParsing) {
  struct Case {
    const char* text;
    std::optional<bool> result;  // nullopt: refused
  };
  // Null and the empty text count as true. Matching ignores case but is otherwise exact: "01" and
  // "yes " with its blank are refused.
  const Case cases[] = {
    {"YES", true},  {"yes", true},   {"On", true},      {"TRUE", true}, {"1", true},
    {"", true},     {nullptr, true}, {"0", false},      {"off", false}, {"False", false},
    {"NO", false},  {"maybe", {}},   {"01", {}},        {"2", {}},      {"yes ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "<null>");
    // The default is the opposite of the expected result, so an accepted text has to change the
    // value. Refused texts start from true.
    BoolParameter p("Flag", "a flag", !c.result.value_or(false), false, &config);
    bool before = p.getValue();
    cap.lines.clear();
    bool ok = p.setParam(c.text, 10);
    EXPECT_EQ(ok, c.result.has_value());
    if (c.result) {
      EXPECT_EQ(p.getValue(), *c.result);
      EXPECT_EQ(p.getPriority(), 10);
    } else {
      EXPECT_EQ(p.getValue(), before);
      // Priority 0 is that of the default: a refused text stores nothing at 10.
      EXPECT_EQ(p.getPriority(), 0);
      ASSERT_EQ(paramLines().size(), 1u);
      // Null is an accepted text and does not get here; a refused null row would make this line
      // append a null pointer to a std::string.
      EXPECT_EQ(paramLines()[0], std::string("Bool parameter Flag: invalid value '") + c.text + "'");
      EXPECT_EQ(cap.from("ConfigParameter")[0].level, 0);
    }
  }
}

TEST_F(ConfigParameterTest, IntParsingWithRange) {
  struct Case {
    const char* text;
    std::optional<int> result;
  };
  // The prefix chooses the base, so "0x10" is 16 and "010" is 8. A leading blank is accepted, a
  // trailing one is not. 4294967297 is 2^32 + 1 and 0x100000010 is 2^32 + 16: cut to 32 bits they
  // would become 1 and 16, both inside the range 1 to 32, so they are refused only if overflow is
  // noticed before narrowing.
  const Case cases[] = {
    {"0", {}},     {"33", {}},     {"12abc", {}}, {"0x10", 16}, {" 7", 7},    {"32", 32},
    {"1", 1},      {"010", 8},     {"+5", 5},     {"-5", {}},   {"", {}},     {nullptr, {}},
    {"0x", {}},    {"7 ", {}},     {"4294967297", {}},          {"0x100000010", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "<null>");
    IntParameter p("ppmm", "Physical units per mm", 4, true, &config, 1, 32);
    EXPECT_EQ(p.setParam(c.text, 10), c.result.has_value());
    // No accepted row expects 4, so the default cannot pass for a parsed value.
    EXPECT_EQ(p.getValue(), c.result.value_or(4));
  }
  // Without a range the limits are those of int: INT_MIN is taken and INT_MAX + 1 is refused.
  IntParameter wide("Wide", "no range", 0, false, &config);
  EXPECT_TRUE(wide.setParam("-2147483648", 10));
  EXPECT_EQ(wide.getValue(), INT_MIN);
  EXPECT_FALSE(wide.setParam("2147483648", 10));
}

TEST_F(ConfigParameterTest, SameValueTwiceNotifiesOnceAndMaskedChangesNotify) {
  StringParameter p("LogDirX", "dir", "", false, &config);
  CountingListener l;
  p.addCallback(&l);
  p.addCallback(&l);  // added once only
  EXPECT_TRUE(p.setParam("/tmp/x", 10));
  EXPECT_TRUE(p.setParam("/tmp/x", 10));
  ASSERT_EQ(l.calls.size(), 1u);
  EXPECT_EQ(l.calls[0].second, 10);

  EXPECT_TRUE(p.setParam("/policy", 30));
  EXPECT_TRUE(p.setParam("/tmp/y", 10));  // masked by the policy value
  // The calls carry the priorities 10, 30 and 10. The third comes although the value in force
  // stays "/policy", so a listener must not take a call to mean that the effective value changed.
  ASSERT_EQ(l.calls.size(), 3u);
  EXPECT_EQ(l.calls[2].second, 10);
  EXPECT_STREQ(p.getValueStr().c_str(), "/policy");
  EXPECT_STREQ(p.getValueStrAt(10).c_str(), "/tmp/y");
  // A query for one priority does not fall back to a lower one: nothing was stored at 20, so the
  // result is null.
  EXPECT_TRUE(p.getValueStrAt(20).isNull());

  p.removeCallback(&l);
  EXPECT_TRUE(p.setParam("/tmp/z", 10));
  EXPECT_EQ(l.calls.size(), 3u);
}

TEST_F(ConfigParameterTest, NoPolicyRefusesPriority30) {
  // The flags are one comma-separated text. "noPolicy" closes priority 30 to both setters, text
  // and int, while 10 stays open.
  IntParameter p("Port", "port", 80, false, &config, 1, 65535, "noPolicy,other");
  CountingListener l;
  p.addCallback(&l);
  EXPECT_FALSE(p.setParam("8080", 30));
  EXPECT_FALSE(p.setParamInt(8080, 30));
  EXPECT_EQ(p.getValue(), 80);
  EXPECT_FALSE(p.hasValueAt(30));
  EXPECT_TRUE(l.calls.empty());
  EXPECT_TRUE(p.setParam("8080", 10));
  EXPECT_EQ(p.getValue(), 8080);
  EXPECT_TRUE(p.hasFlag("other"));
}

TEST_F(ConfigParameterTest, ChangeAndUnsetLogging) {
  IntParameter p("Count", "count", 4, false, &config, 0, 100);
  EXPECT_TRUE(p.setParam("7", 10));
  EXPECT_TRUE(p.setParam("9", 30));
  cap.lines.clear();
  // The default at priority 0 cannot be unset. The attempt is not logged either, since the single
  // line counted below belongs to the removal at 30.
  p.unsetParam(0, true);
  EXPECT_TRUE(p.hasValueAt(0));
  p.unsetParam(30, true);
  EXPECT_EQ(p.getValue(), 7);
  EXPECT_EQ(p.getPriority(), 10);
  ASSERT_EQ(paramLines().size(), 1u);
  EXPECT_EQ(paramLines()[0], "unset Count(int) priority 30, now 7, priority 10");

  cap.lines.clear();
  EXPECT_TRUE(p.setParam("0x10", 10));
  ASSERT_EQ(paramLines().size(), 1u);
  // The log shows the parsed value, 16, and not the text "0x10" that was given.
  EXPECT_EQ(paramLines()[0], "set Count(int) to 16, priority 10");
  EXPECT_EQ(cap.lines[0].level, 100);

  config.setLogChanges(false);
  cap.lines.clear();
  EXPECT_TRUE(p.setParam("17", 10));
  EXPECT_TRUE(paramLines().empty());
}

TEST_F(ConfigParameterTest, ResetAndCopyValues) {
  BoolParameter a("A", "a", false, false, &config);
  CountingListener l;
  a.addCallback(&l);
  // The result tells whether there was something to reset: false while the default is the only
  // value.
  EXPECT_FALSE(a.resetToDefault(true));
  EXPECT_TRUE(a.setParam("1", 10));
  EXPECT_TRUE(a.setParam("1", 30));
  l.calls.clear();
  EXPECT_TRUE(a.resetToDefault(true));
  EXPECT_FALSE(a.getValue());
  // Values at 10 and 30 go in one step, reported by one call with priority 0 instead of one for
  // each removed value.
  ASSERT_EQ(l.calls.size(), 1u);
  EXPECT_EQ(l.calls[0].second, 0);

  Configuration other("Other");
  BoolParameter b("A", "a", false, false, &other);
  EXPECT_TRUE(b.setParam("1", 30));
  EXPECT_TRUE(a.setParam("0", 10));
  l.calls.clear();
  // Copying replaces the stored values and does not merge them: b has a value at 30 and none at
  // 10, so a loses its own at 10. Both changes are reported to the listener of a.
  a.copyValuesFrom(b);
  EXPECT_FALSE(a.hasValueAt(10));
  EXPECT_TRUE(a.getValue());
  EXPECT_EQ(a.getPriority(), 30);
  ASSERT_EQ(l.calls.size(), 2u);  // removal of 10, then 30
}

TEST_F(ConfigParameterTest, EnumNamesOnly) {
  // The value is an index into this list, which a null pointer ends. Names match in either case,
  // so the default "C" gives 2, and setting "B" reads back as "b", the spelling of the list.
  static const char* const names[] = {"a", "b", "c", nullptr};
  EnumParameter e("Mode", "mode", "C", names, false, &config);
  EXPECT_EQ(e.getValue(), 2);
  EXPECT_TRUE(e.setParam("B", 10));
  EXPECT_EQ(e.getValue(), 1);
  EXPECT_STREQ(e.getValueStr().c_str(), "b");
  // An index written as text is no name and is refused. The int setter does take an index, but 3
  // lies past the last name.
  EXPECT_FALSE(e.setParam("1", 10));
  EXPECT_FALSE(e.setParam(nullptr, 10));
  EXPECT_FALSE(e.setParamInt(3, 10));
  EXPECT_STREQ(e.getTypeName(), "enum");
  // An unknown default name does not fail; the parameter starts at index 0.
  EnumParameter missing("Mode2", "mode", "zz", names, false, &config);
  EXPECT_EQ(missing.getValue(), 0);
}

TEST_F(ConfigParameterTest, StringRefusesNullAndBadUtf8) {
  StringParameter s("Name", "name", "x", false, &config);
  EXPECT_FALSE(s.setParam(nullptr, 10));
  // Null is refused with false, but bytes that are not UTF-8 throw; either way the old value
  // stays.
  EXPECT_THROW(s.setParam("\xff\xfe", 10), BadUtf8);
  EXPECT_STREQ(s.getValue().c_str(), "x");
  EXPECT_TRUE(s.setParam("gr\xc3\xbc\xc3\x9f", 10));
  EXPECT_EQ(s.getPriority(), 10);
}

// A path is bytes: a name that is not UTF-8 is kept as it is, also by a
// clone; the log's folder and file are paths.
TEST_F(ConfigParameterTest, PathTakesBytesThatAreNotUtf8) {
  // The byte 0xE9 starts a three-byte character in UTF-8, and "/" cannot continue it, so this text
  // is invalid there.
  const char latin1[] = "/home/Jos\xe9/.ziz";
  PathParameter p("Dir", "dir", "/x", false, &config);
  EXPECT_STREQ(p.getTypeName(), "string");
  EXPECT_FALSE(p.setParam(nullptr, 10));
  EXPECT_TRUE(p.setParam(latin1, 10));
  EXPECT_STREQ(p.getValuePtr(), latin1);
  Configuration other("Other");
  std::unique_ptr<ConfigParameter> c = p.clone(&other);
  EXPECT_STREQ(c->getValueStr().c_str(), latin1);
  // A clone that had turned into a plain StringParameter would throw BadUtf8 here.
  EXPECT_TRUE(c->setParam("/srv/caf\xe9", 20));
  for (const char* name : {"LogDir", "LogFile"}) {
    SCOPED_TRACE(name);
    ConfigParameter* global = Configuration::global()->find(name);
    ASSERT_NE(nullptr, global);
    String before = global->getValueStr();
    int priority = global->getPriority();
    // These parameters are shared by the whole process. The value is therefore laid over the
    // present one at a high priority and removed again, after which the old value and priority
    // must be back.
    EXPECT_TRUE(global->setParam(latin1, 90));
    EXPECT_STREQ(global->getValueStr().c_str(), latin1);
    global->unsetParam(90);
    EXPECT_STREQ(global->getValueStr().c_str(), before.c_str());
    EXPECT_EQ(priority, global->getPriority());
  }
}

TEST_F(ConfigParameterTest, BinaryTextForms) {
  const unsigned char def[] = {0x01, 0xab};
  BinaryParameter b("Key", "key", 2, def, false, &config);
  EXPECT_TRUE(b.isAdvanced());
  EXPECT_STREQ(b.getValueStr().c_str(), "01ab");
  // Asked for by priority, a stored value shows as a placeholder; getValueStr and getValueStrs
  // give the real hex digits.
  EXPECT_STREQ(b.getValueStrAt(0).c_str(), "<binary>");
  EXPECT_TRUE(b.getValueStrAt(10).isNull());
  EXPECT_STREQ(b.getValueStrs()[0].c_str(), "01ab");
  // An odd number of digits, characters that are not hex, a "0x" prefix and null are refused.
  for (const char* bad : {"abc", "zz", "0x01", (const char*)nullptr})
    EXPECT_FALSE(b.setParam(bad, 10)) << (bad ? bad : "<null>");
  EXPECT_TRUE(b.setParam("DEADbeef", 10));
  MBuf<unsigned char> out;
  b.getBinary(out);
  ASSERT_EQ(out.length(), 4);
  EXPECT_EQ(out.data()[0], 0xde);
  EXPECT_TRUE(out.secure());
  // The change log never shows the bytes.
  std::vector<std::string> lines = paramLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "set Key(binary) to <binary>, priority 10"),
            lines.end());
  // Hex is written in lower case, so the bytes of "DEADbeef" would appear in a log line as "dead".
  for (auto& line : lines) EXPECT_EQ(line.find("dead"), std::string::npos) << line;
}

TEST_F(ConfigParameterTest, S64Forms) {
  // The text form is the two's complement in 16 hex digits, so -2 ends in e after fifteen f.
  S64Parameter s("Id", "id", -2, false, &config);
  EXPECT_STREQ(s.getValueStr().c_str(), "int64:fffffffffffffffe");
  EXPECT_EQ(s.getValue(), -2);
  // The digits are hex without the prefix too: 100 means 256 here.
  EXPECT_TRUE(s.setParam("0000000000000100", 10));
  EXPECT_STREQ(s.getValueStr().c_str(), "int64:0000000000000100");
  EXPECT_EQ(s.getValue(), 256);
  EXPECT_TRUE(s.setParam("int64:00000000000000ff", 10));
  EXPECT_EQ(s.getValue(), 255);
  // Apart from the fourteen zeros and ff followed by "g", these texts have too few digits; the
  // full 16 are required, so "256" is not read as a decimal number.
  for (const char* bad : {"256", "int64:ff", "int64:00000000000000fg", "00000000000001", ""})
    EXPECT_FALSE(s.setParam(bad, 10)) << bad;
  EXPECT_EQ(s.getValue(), 255);
}

TEST_F(ConfigParameterTest, CloneCopiesValuesNotListeners) {
  IntParameter p("Size", LocDesc("plat_param_size"), 5, true, &config, 1, 10, "noPolicy");
  CountingListener l;
  p.addCallback(&l);
  ASSERT_TRUE(p.setParam("7", 10));
  Configuration other("Other");
  std::unique_ptr<ConfigParameter> c = p.clone(&other);
  // Cloning also registers the copy in the target Configuration, where it is found under the same
  // name.
  EXPECT_EQ(other.find("size"), c.get());
  EXPECT_STREQ(c->getValueStr().c_str(), "7");
  EXPECT_EQ(c->getPriority(), 10);
  EXPECT_TRUE(c->isAdvanced());
  EXPECT_TRUE(c->hasFlag("noPolicy"));
  EXPECT_STREQ(c->getLocDesc(), "plat_param_size");
  // 11 is above the maximum of 10 that the clone took over.
  EXPECT_FALSE(c->setParam("11", 20));  // range kept
  l.calls.clear();
  EXPECT_TRUE(c->setParam("8", 20));
  EXPECT_TRUE(l.calls.empty());
  EXPECT_EQ(p.getValue(), 7);
}

TEST_F(ConfigParameterTest, OwnedStringsOutliveTheirSource) {
  std::string name = "Dyn", desc = "dynamic";
  auto* p = new StringParameter(name.c_str(), desc.c_str(), "v", false, &config);
  // Must come before name and desc change below: from here on the parameter has its own copies and
  // no longer depends on the caller's buffers.
  p->takeOwnershipOfStrings();
  config.adoptParam(std::unique_ptr<ConfigParameter>(p));
  name.assign("XXX");
  desc.assign("YYYYYYY");
  ConfigParameter* found = config.find("dyn");
  ASSERT_EQ(found, p);
  EXPECT_STREQ(found->getDescription(), "dynamic");
  // Destroys the adopted parameter, so p and found dangle after this line and the check goes by
  // name.
  config.deleteOwnedParams();
  EXPECT_EQ(config.find("dyn"), nullptr);
}

// ------------------------------------------------------------ Configuration

TEST_F(ConfigParameterTest, LookupIsCaseInsensitiveAndTyped) {
  BoolParameter flag("CompactLogX", "compact", false, false, &config);
  IntParameter num("TextSizeFactorX", "factor", 100, false, &config, 1, 1000);
  EXPECT_EQ(config.find("compactlogx"), &flag);
  EXPECT_EQ(config.find("TEXTSIZEFACTORX"), &num);
  // Only the first 11 bytes count, which are "compactlogx"; the name need not end there.
  EXPECT_EQ(config.findN("compactlogxyz", 11), &flag);
  EXPECT_EQ(config.find("nosuch"), nullptr);

  try {
    config.findOrThrow("nosuch");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.message, "Parameter nosuch not found");
    EXPECT_STREQ(e.typeName, "");
  }
  EXPECT_EQ(config.getBoolParam("compactlogx"), &flag);
  // A typed getter treats a parameter of another type as a programming error and throws
  // AssertionFail.
  try {
    config.getBoolParam("TextSizeFactorX");
    FAIL();
  } catch (const AssertionFail& a) {
    EXPECT_STREQ(a.expr, "p");
  }
  EXPECT_THROW(config.getStringParam("CompactLogX"), AssertionFail);
  EXPECT_EQ(config.getIntParam("textsizefactorx"), &num);
  // getBool is lenient where getBoolParam is not: an unknown name and a parameter of another type
  // both give the caller's default.
  EXPECT_TRUE(config.getBool("nosuch", true));
  EXPECT_TRUE(config.getBool("TextSizeFactorX", true));
  EXPECT_TRUE(flag.setParam("1", 10));
  EXPECT_TRUE(config.getBool("compactlogx", false));

  EXPECT_TRUE(config.set("textsizefactorx", "120", 10));
  EXPECT_EQ(num.getValue(), 120);
  // A value outside the range and an unknown name both give false; set does not throw as
  // findOrThrow does.
  EXPECT_FALSE(config.set("textsizefactorx", "0", 10));
  EXPECT_FALSE(config.set("nosuch", "1", 10));
  EXPECT_TRUE(config.setN("TextSizeFactorXtra", 15, "130", 10));
  EXPECT_EQ(num.getValue(), 130);
}

TEST_F(ConfigParameterTest, ChildrenAreSearchedAfterTheParent) {
  Configuration child("Child");
  IntParameter inChild("Deep", "deep", 1, false, &child);
  IntParameter inParent("Shallow", "shallow", 1, false, &config);
  config.addChild(&child);
  EXPECT_EQ(config.find("deep"), &inChild);
  // With false as second argument the search stays in this Configuration and skips its children.
  EXPECT_EQ(config.find("deep", false), nullptr);
  EXPECT_TRUE(config.set("Deep", "5", 10));
  EXPECT_EQ(inChild.getValue(), 5);
  std::vector<std::string> order;
  config.forEachParam([&](ConfigParameter* p) { order.push_back(p->getName()); });
  EXPECT_EQ(order, (std::vector<std::string>{"Shallow", "Deep"}));
}

TEST_F(ConfigParameterTest, AliasSetsEveryTarget) {
  BoolParameter a("Alpha", "a", false, false, &config);
  IntParameter b("Beta", "b", 1, false, &config, 1, 10);
  // The first alias is tied to a parameter object and enters config under its own name. The second
  // lists its targets by name and is given its own name by addAlias.
  ParameterAlias single("OnlyAlpha", &a, &config);
  ParameterAlias both("Alpha", "Beta");
  config.addAlias("Both", &both);

  EXPECT_TRUE(config.set("onlyalpha", "yes", 10));
  EXPECT_TRUE(a.getValue());
  // "0" suits both; "5" suits only the int, which is enough.
  EXPECT_TRUE(config.set("BOTH", "0", 10));
  EXPECT_FALSE(a.getValue());
  // Beta's range starts at 1, so it refuses "0" and keeps its default; the call succeeds because
  // Alpha took the value.
  EXPECT_EQ(b.getValue(), 1);
  EXPECT_TRUE(config.set("both", "5", 10));
  EXPECT_EQ(b.getValue(), 5);
  // False comes when no target accepts the text.
  EXPECT_FALSE(config.set("both", "maybe", 10));

  AliasValues out;
  // Keys compare without case, so expanding overwrites this entry under "beta" and adds one for
  // Alpha: two entries, not three.
  out[String("beta")] = String("old");
  EXPECT_TRUE(both.expand("Both", "v", out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_STREQ(out[String("BETA")].c_str(), "v");
}

TEST_F(ConfigParameterTest, ParametersLeaveTheirConfigurationWhenDestroyed) {
  {
    // The constructor registers the parameter and the destructor removes it, so the lookup after
    // the block must find nothing.
    IntParameter temp("Temp", "temp", 1, false, &config);
    EXPECT_EQ(config.find("temp"), &temp);
  }
  EXPECT_EQ(config.find("temp"), nullptr);
  // A null Configuration means the global one.
  auto dangling = std::make_unique<IntParameter>("Late", "late", 1, false, nullptr);
  EXPECT_EQ(Configuration::global()->find("late", false), dangling.get());
  dangling.reset();
  EXPECT_EQ(Configuration::global()->find("late", false), nullptr);
}

TEST_F(ConfigParameterTest, GlobalLogParametersExist) {
  Configuration* g = Configuration::global();
  EXPECT_STREQ(g->getName(), "Global");
  for (const char* n : {"Log", "LogDir", "LogFile"}) EXPECT_NE(g->find(n), nullptr) << n;
  EXPECT_STREQ(g->getStringParam("log")->getLocDesc(), "plat_param_log");
  EXPECT_TRUE(g->getBoolParam("CompactLog")->isAdvanced());
  // The drawing and text scale factors: advanced ints with their ranges.
  struct {
    const char* name;
    int def, min, max;
  } ints[] = {{"ppmm", 4, 1, 32}, {"TextSizeFactor", 100, 1, 1000}};
  for (auto& c : ints) {
    IntParameter* p = g->getIntParam(c.name);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(c.def, p->getValue()) << c.name;
    // Holds as long as nothing earlier in the process has left a value for these parameters in the
    // global Configuration.
    EXPECT_EQ(PriorityDefault, p->getPriority()) << c.name;
    EXPECT_EQ(c.min, p->getMin()) << c.name;
    EXPECT_EQ(c.max, p->getMax()) << c.name;
    EXPECT_TRUE(p->isAdvanced()) << c.name;
  }
}

} // namespace
} // namespace plat
