#include "zudadu/base/plat/Resources.h"

#include <map>
#include <string>

namespace plat {

namespace {
std::map<std::string, Resource>& registry() {
  // Created on first use (thread-safe); filled before main() runs and only
  // read afterwards.
  static std::map<std::string, Resource> map;
  return map;
}
} // namespace

void registerResource(const char* name, unsigned size, const unsigned char* data) {
  if (!name) return;
  registry()[name] = Resource{size, data};
}

Resource getResource(const char* name) {
  if (!name) return Resource{0, nullptr};
  auto& map = registry();
  auto it = map.find(name);
  if (it == map.end()) return Resource{0, nullptr};
  return it->second;
}

} // namespace plat
