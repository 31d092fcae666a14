/*
 * Turns key events into composed keysyms, holding state between calls: a dead key waits in
 * pending_ until a base key arrives, and the two are looked up together. Multi_key sets
 * composeMode_, which makes the next non-modifier press choose the dead key through the spacing
 * table. load sets up that table and can add compose records from a JSON file, searched after the
 * built-in ones. Presses and releases must both reach processKey, since consumed_ pairs them.
 */
#include "zudadu/base/fb/DeadKeyUtil.h"

#include "zudadu/base/fb/KeyTables.h"
#include "zudadu/base/fb/Keys.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/StdioFile.h"

#include <string>

namespace fb {

namespace {

plat::LogSrc vlog("DeadKeyUtil");
plat::StringParameter deadKeyFile("DeadKeyFile", "File containing dead key information", "");

constexpr uint32_t MultiKey = 0xFF20;
// A dead-key file larger than this is refused rather than read into memory.
constexpr int MaxFileSize = 1 << 20;

// The whole string has to be one hexadecimal number: empty text, or anything left at p after
// parsing, throws. "fe51" gives 0xFE51.
uint32_t hexValue(const plat::JsonRef& v) {
  const char* text = v->asString().c_str();
  const char* p = text;
  unsigned out;
  if (!text || !*text || !plat::parseUInt(out, &p, 16) || *p)
    throw plat::JsonException("Bad hexadecimal number '%s'", text ? text : "");
  return out;
}

// The member as an array, null when absent; a member of another type is
// an error.
plat::JsonArray* optionalArray(plat::JsonObject& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return nullptr;
  return &obj.get(key)->asArray();
}

plat::JsonRef parseFile(const char* path) {
  plat::StdioFile file(path, plat::StdioFile::ModeRead);
  plat::MBuf<unsigned char> bytes;
  file.readAll(bytes, MaxFileSize);
  return plat::JsonValue::parseHttpBody((const char*)bytes.data(), (size_t)bytes.length(), nullptr);
}

} // namespace

bool isDeadKeysym(uint32_t k) { return (k >= 0xFE50 && k <= 0xFE63) || k == 0x1000344; }

DeadKeyUtil::DeadKeyUtil() { load(nullptr); }

DeadKeyUtil::~DeadKeyUtil() = default;

void DeadKeyUtil::load(const char* locale) {
  // Each load starts again from the built-in pairs, so a file without a dead-key member leaves no
  // pairs from an earlier locale. fileCompose_ is not reset here.
  deadKeys_.clear();
  for (const auto& p : keytables::deadKeys()) deadKeys_.emplace_back(p.a, p.b);
  plat::String path = deadKeyFile.getValue();
  if (!path.c_str() || !*path.c_str()) return;
  vlog.info("Reading dead key info from %s", path.c_str());
  try {
    readFile(path.c_str(), locale);
  } catch (plat::Exception& e) {
    vlog.info("Error reading dead key file: %s", e.what());
  }
}

void DeadKeyUtil::readFile(const char* path, const char* locale) {
  plat::JsonRef root = parseFile(path);
  plat::JsonObject& obj = root->asObject();

  plat::JsonArray* keys = nullptr;
  if (locale) {
    std::string member = std::string("deadKeys-") + locale;
    keys = optionalArray(obj, member.c_str());
  }
  if (!keys) keys = optionalArray(obj, "deadKeys");
  if (keys) {
    // Built aside and moved in only when complete, so a malformed pair throws with deadKeys_ still
    // intact. An error later, in "comps", keeps the pairs already moved in.
    std::vector<std::pair<uint32_t, uint32_t>> table;
    for (const plat::JsonRef& pair : *keys) {
      plat::JsonArray& a = pair->asArray();
      table.emplace_back(hexValue(a.get(0)), hexValue(a.get(1)));
    }
    deadKeys_ = std::move(table);
    vlog.debug("Got %d dead keys", (int)deadKeys_.size());
    for (const auto& p : deadKeys_) vlog.trace("spacing 0x%x dead 0x%x", p.first, p.second);
  }

  plat::JsonArray* comps = optionalArray(obj, "comps");
  // Compose records are taken once per instance; a later load for another locale changes only the
  // dead-key pairs.
  if (comps && !haveFileCompose_) {
    std::vector<Compose> table;
    for (const plat::JsonRef& triple : *comps) {
      plat::JsonArray& a = triple->asArray();
      table.push_back({hexValue(a.get(0)), hexValue(a.get(1)), hexValue(a.get(2))});
    }
    fileCompose_ = std::move(table);
    haveFileCompose_ = true;
    vlog.debug("Got %d comps", (int)fileCompose_.size());
    for (const Compose& c : fileCompose_)
      vlog.trace("comb 0x%x dead 0x%x base 0x%x", c.composed, c.dead, c.base);
  }
}

bool DeadKeyUtil::processKey(uint32_t k, bool down, std::vector<uint32_t>& out) {
  // A release is swallowed if its press was. A repeated press drops the entry and is handled
  // afresh: holding e after a composition passes the repeats, and then the release, back to the
  // caller.
  auto it = consumed_.find(k);
  if (it != consumed_.end()) {
    consumed_.erase(it);
    if (!down) return true;
  }
  if (k == MultiKey) {
    if (down) composeMode_ = true;
    return true;
  }
  if (composeMode_ && !isModifierKeysym(k)) {
    if (down) {
      // Multi_key then apostrophe (0x27) leaves the acute dead key pending, as if it had been
      // pressed. A key with no pair sets pending_ to 0, so the sequence ends and that key adds no
      // text.
      pending_ = deadForSpacing(k);
      composeMode_ = false;
      consumed_.insert(k);
      return true;
    }
    if (isDeadKeysym(k)) return true;
  }
  if (!composeMode_ && isDeadKeysym(k)) {
    if (down) pending_ = k;
    return true;
  }
  if (pending_ == 0) return false;
  // Releases and modifiers leave pending_ alone, so Shift can be pressed between the dead key and
  // a capital letter.
  if (!down || isModifierKeysym(k)) return false;

  // With 0xFE51 pending, e (0x65) gives eacute (0xE9).
  uint32_t c = compose(pending_, k);
  if (c) {
    out.push_back(c);
  } else {
    // A dead key without a spacing form adds nothing of its own: a keysym
    // of 0 would enter a NUL into the text.
    uint32_t spacing = spacingForDead(pending_);
    if (spacing) out.push_back(spacing);
    out.push_back(k);
  }
  pending_ = 0;
  // The base key's release is still to come and must not reach the caller without its press.
  consumed_.insert(k);
  return true;
}

uint32_t DeadKeyUtil::compose(uint32_t dead, uint32_t base) const {
  for (const auto& t : keytables::composeTables())
    for (size_t i = 0; i < t.count; i++)
      if (t.records[i].dead == dead && t.records[i].base == base) return t.records[i].composed;
  for (const Compose& c : fileCompose_)
    if (c.dead == dead && c.base == base) return c.composed;
  return 0;
}

// Searches in the opposite order to compose, so among duplicate records the last one decides. dead
// and base are written only on success.
bool DeadKeyUtil::decompose(uint32_t composed, uint32_t& dead, uint32_t& base) const {
  // The later table wins: the file's records, then the built-in tables
  // from the last to the first.
  for (auto c = fileCompose_.rbegin(); c != fileCompose_.rend(); ++c) {
    if (c->composed == composed) {
      dead = c->dead;
      base = c->base;
      return true;
    }
  }
  auto tables = keytables::composeTables();
  // The index is unsigned, so it is tested before being decremented: three tables are visited as
  // 2, 1, 0, and none when empty.
  for (size_t t = tables.size(); t-- > 0;) {
    for (size_t i = tables[t].count; i-- > 0;) {
      const auto& r = tables[t].records[i];
      if (r.composed == composed) {
        dead = r.dead;
        base = r.base;
        return true;
      }
    }
  }
  return false;
}

uint32_t DeadKeyUtil::deadForSpacing(uint32_t spacing) const {
  for (const auto& p : deadKeys_)
    if (p.first == spacing) return p.second;
  return 0;
}

// Several spacing keysyms may share a dead key; the earliest pair supplies the text when
// composition fails.
uint32_t DeadKeyUtil::spacingForDead(uint32_t dead) const {
  for (const auto& p : deadKeys_)
    if (p.second == dead) return p.first;
  return 0;
}

} // namespace fb
