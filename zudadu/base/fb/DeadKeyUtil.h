#pragma once
// fb::DeadKeyUtil: turns dead-key and compose sequences into composed
// characters for text entry. A dead key (dead_acute) followed by a base key
// (e) gives the composed keysym (eacute); Multi_key followed by a spacing
// accent (apostrophe) and a base key does the same.
//
// The built-in dead-key table and compose tables cover the Latin and Greek
// keysym sets; the JSON file named by "DeadKeyFile" may replace the
// dead-key table (per locale: "deadKeys-<locale>", else "deadKeys") and add
// a compose table ("comps"). All numbers in the file are hexadecimal
// strings. A text entry field owns one instance and offers it every key
// event first.

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace fb {

bool isDeadKeysym(uint32_t k);

class DeadKeyUtil {
public:
  struct Compose {
    uint32_t composed, dead, base;
  };

  // The built-in tables, then load(nullptr).
  DeadKeyUtil();
  virtual ~DeadKeyUtil();

  // Reads "DeadKeyFile" (nothing when empty). Failures are logged ("Error
  // reading dead key file: %s") and never leave; what was in force before
  // the failing member stays.
  void load(const char* locale);

  // True when the key was consumed; keysyms to insert as text are appended
  // to out, in order.
  bool processKey(uint32_t keysym, bool down, std::vector<uint32_t>& out);

  // The first matching record over the tables in order, or 0.
  uint32_t compose(uint32_t dead, uint32_t base) const;
  bool decompose(uint32_t composed, uint32_t& dead, uint32_t& base) const;
  // The first matching pair of the current dead-key table, or 0.
  uint32_t deadForSpacing(uint32_t spacing) const;
  uint32_t spacingForDead(uint32_t dead) const;

  // The pending dead keysym (0: none).
  uint32_t pendingDeadKey() const { return pending_; }

private:
  void readFile(const char* path, const char* locale);

  // (spacing, dead)
  std::vector<std::pair<uint32_t, uint32_t>> deadKeys_;
  std::vector<Compose> fileCompose_;
  bool haveFileCompose_ = false;
  uint32_t pending_ = 0;
  bool composeMode_ = false;
  std::set<uint32_t> consumed_;
};

} // namespace fb
