// The credential record and its file.

#include "libs/hosted/BedCodec.h"
#include "libs/zedizazedevevavuru/CredentialsData.h"
#include "libs/zedizazedevevavuru/CredentialsFile.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>

using namespace zedizazedevevavuru;
using hosted::BedMap;
using hosted::BedRef;

namespace {

// Checks how a credential record is read from a BED map and written back, and how CredentialsFile
// stores such a map. The record tests start from completeMap, then remove or change one entry and
// look at the value or the exception that fromBedMap gives. The file tests save, load and remove
// that map, first through a store in memory whose bytes and failures the test controls, then
// through a real path. This string has to match the text of the record's assertion character for
// character.
const char* const Rule =
  "serverId && serverName && serverSecret && team.name && team.id && principal && "
  "principalPassword && renewFrom >= 0";

BedRef str(const char* s) { return BedRef(new hosted::BedString(s)); }

// A map with every required key.
BedRef completeMap() {
  BedRef r(new BedMap);
  BedMap& m = r->asMap();
  m.set("cloud/my-id", str("srv-1"));
  m.set("cloud/my-name", str("office"));
  m.set("cloud/my-secret", str("s3cret"));
  m.set("cloud/team-id", str("team-9"));
  m.set("cloud/team-name", str("Team"));
  m.set("cloud/principal", str("p@x"));
  m.set("cloud/principal-password", str("pw"));
  // Zero is the lowest start that the rule accepts, so the complete map also tests that limit.
  m.set("cloud/principal-renew-from", BedRef(new hosted::BedTime(0)));
  return r;
}

// Gives the expression of the failed assertion, or an empty string when the map is accepted. Other
// exceptions pass through and fail the test that called it.
std::string assertionText(BedMap& m) {
  try {
    SCredentialsData::fromBedMap(m);
  } catch (const plat::AssertionFail& a) {
    return a.expr;
  }
  return "";
}

// A store in memory; read can be made to fail.
class MemStore : public os::PersistentStore {
public:
  bool read(const char* key, plat::MBuf<unsigned char>& out) override {
    // Thrown before the lookup, so a failing store differs from an absent file, which returns
    // false.
    if (failRead) throw plat::Exception("store broken");
    auto it = files.find(key);
    if (it == files.end()) return false;
    out.assign((int)it->second.size(), (const unsigned char*)it->second.data());
    return true;
  }
  void remove(const char* key) override { files.erase(key); }
  void write(const char* key, const unsigned char* data, int len) override {
    files[key] = std::string((const char*)data, (size_t)len);
  }
  std::map<std::string, std::string> files;
  bool failRead = false;
};

// Lists the keys in the map's own order, each followed by a space; expected strings therefore end
// with a space too.
std::string keys(const BedMap& m) {
  std::string s;
  for (const hosted::BedMapEntry& e : m) s += std::string(e.key.get()) + " ";
  return s;
}

} // namespace

TEST(CredentialsTest, CompletenessRule) {
  BedRef m = completeMap();
  SCredentialsData d = SCredentialsData::fromBedMap(*m);
  EXPECT_EQ(0, d.renewFrom);
  EXPECT_STREQ("s3cret", d.serverSecret.get());
  EXPECT_TRUE(d.lastIsListening);  // absent: true
  EXPECT_EQ(0, d.lastRenewalTime);

  // The whole rule is one assertion, so each missing key, the renewal start included, gives the
  // same text.
  for (const char* key : {"cloud/principal-renew-from", "cloud/my-id", "cloud/team-name",
                          "cloud/principal-password"}) {
    SCOPED_TRACE(key);
    BedRef partial = completeMap();
    auto& entries = partial->asMap().entries;
    // The key must be one that completeMap sets: erasing the end iterator is undefined.
    entries.erase(std::find_if(entries.begin(), entries.end(),
                               [&](auto& e) { return !strcmp(e.key.get(), key); }));
    EXPECT_EQ(Rule, assertionText(partial->asMap()));
  }
  // A negative renewal start is as good as none; an empty map fails too,
  // and the failure is an ordinary plat::Exception.
  BedRef neg = completeMap();
  neg->asMap().set("cloud/principal-renew-from", BedRef(new hosted::BedTime(-1)));
  EXPECT_EQ(Rule, assertionText(neg->asMap()));
  BedMap empty;
  try {
    SCredentialsData::fromBedMap(empty);
    // Reached only when nothing was thrown. FAIL returns from the test and does not throw, so the
    // handler below cannot swallow it.
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("AssertionFail", e.typeName);
    EXPECT_NE(nullptr, strstr(e.message, Rule));
  }
}

// Covers the optional keys, the way back to a map, and values of the wrong type.
TEST(CredentialsTest, TypesAndFeatures) {
  BedRef m = completeMap();
  m->asMap().set("capsFeatures", str("b,a"));
  m->asMap().set("cloud/last-is-listening", BedRef(new hosted::BedBool(false)));
  m->asMap().set("cloud/last-renewal-time", BedRef(new hosted::BedTime(1234)));
  m->asMap().set("extra", str("ignored"));
  SCredentialsData d = SCredentialsData::fromBedMap(*m);
  // ASSERT, because the next line dereferences begin(), which an empty set does not allow.
  ASSERT_EQ(2u, d.team.capsFeatures.size());
  EXPECT_STREQ("a", d.team.capsFeatures.begin()->get());
  EXPECT_FALSE(d.lastIsListening);
  EXPECT_EQ(1234, d.lastRenewalTime);

  BedRef back = d.toBedMap();
  EXPECT_STREQ("a,b", back->asMap().get("capsFeatures").asString().get());
  // Unknown keys are accepted on reading but not kept, so a load followed by a save drops them.
  EXPECT_EQ(nullptr, back->asMap().find("extra"));
  // The order is that of toBedMap, not of the input: the renewal time comes before the listening
  // flag, although m was given them the other way round.
  EXPECT_EQ("cloud/my-id cloud/my-name cloud/my-secret cloud/team-id cloud/team-name "
            "cloud/principal cloud/principal-password cloud/principal-renew-from capsFeatures "
            "cloud/last-renewal-time cloud/last-is-listening ",
            keys(back->asMap()));

  // An empty feature list reads as an empty set and is written as "".
  m->asMap().set("capsFeatures", str(""));
  EXPECT_TRUE(SCredentialsData::fromBedMap(*m).team.capsFeatures.empty());
  // A record with nothing set writes three keys only. Unset strings and the renewal start are left
  // out, so fromBedMap would refuse this map.
  SCredentialsData none;
  BedRef written = none.toBedMap();
  EXPECT_STREQ("", written->asMap().get("capsFeatures").asString().get());
  EXPECT_EQ("capsFeatures cloud/last-renewal-time cloud/last-is-listening ",
            keys(written->asMap()));

  // Wrong types.
  for (const char* key : {"cloud/my-id", "capsFeatures", "cloud/principal-renew-from",
                          "cloud/last-is-listening"}) {
    SCOPED_TRACE(key);
    BedRef bad = completeMap();
    bad->asMap().set(key, BedRef(new hosted::BedInt(1)));
    EXPECT_THROW(SCredentialsData::fromBedMap(*bad), hosted::BedBadType);
  }
  hosted::BedSeq seq;
  EXPECT_THROW(SCredentialsData::fromBedMap(seq), hosted::BedBadType);
}

// Every load that cannot give a complete map returns null: absent, cut short, not a map or
// unreadable. The caller cannot tell these apart and gets no exception.
TEST(CredentialsTest, FileLoadSaveRemove) {
  MemStore* store = new MemStore;
  CredentialsFile f(store, true, nullptr);
  EXPECT_STREQ("CloudCredentials.bed", f.getName());
  EXPECT_EQ(nullptr, f.load());  // absent

  BedRef m = completeMap();
  f.save(*m);
  ASSERT_EQ(1u, store->files.count("CloudCredentials.bed"));
  BedRef loaded = f.load();
  ASSERT_NE(nullptr, loaded);
  EXPECT_STREQ("srv-1", SCredentialsData::fromBedMap(*loaded).serverId.get());

  // Cut inside a value, at every length: null, never a partial map.
  std::string whole = store->files["CloudCredentials.bed"];
  // Starts with an empty file and stops one byte short of the whole, the only length that may
  // load.
  for (size_t n = 0; n < whole.size(); n++) {
    store->files["CloudCredentials.bed"] = whole.substr(0, n);
    EXPECT_EQ(nullptr, f.load()) << n;
  }
  // Not a map; a failing store.
  store->files["CloudCredentials.bed"] = std::string("\xE1\x01\x00", 3);
  EXPECT_EQ(nullptr, f.load());
  // The good bytes are put back first, so that the null below can come only from the failing read.
  store->files["CloudCredentials.bed"] = whole;
  store->failRead = true;
  EXPECT_EQ(nullptr, f.load());
  store->failRead = false;

  f.remove();
  EXPECT_EQ(0u, store->files.size());
  EXPECT_EQ(nullptr, f.load());
}

// The same steps on a real file. The name is the last part of the path.
TEST(CredentialsTest, FileByPath) {
  std::string dir = filetest::makeTempDir("cred-");
  ASSERT_FALSE(dir.empty());
  std::string path = dir + "/Creds.bed";
  {
    CredentialsFile f(path.c_str());
    EXPECT_STREQ("Creds.bed", f.getName());
    f.save(*completeMap());
    std::string bytes = filetest::readFile(path);
    // Looks at the bytes on disk, so the form of the file is checked apart from load, which could
    // otherwise hide a matching mistake in save.
    EXPECT_EQ('\xE0', bytes[0]);
    BedRef loaded = f.load();
    ASSERT_NE(nullptr, loaded);
    EXPECT_STREQ("office", loaded->asMap().get("cloud/my-name").asString().get());
    f.remove();
    // Asks the file system itself, since a null from load could also mean a damaged file.
    EXPECT_NE(0, access(path.c_str(), F_OK));
  }
  filetest::removeTempDir(dir);
  EXPECT_NE(0, access(dir.c_str(), F_OK));
}
