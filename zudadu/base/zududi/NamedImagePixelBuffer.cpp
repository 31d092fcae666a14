#include "zudadu/base/zududi/NamedImagePixelBuffer.h"

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/zududi/NamedImage.h"

#include <map>
#include <string>

namespace zududi {

namespace {

plat::LogSrc vlog("NamedImagePixelBuffer");

// Entries with equal names keep their order of insertion.
std::multimap<std::string, NamedImageRef>& imageCache() {
  static std::multimap<std::string, NamedImageRef> cache;
  return cache;
}

} // namespace

NamedImagePixelBuffer::NamedImagePixelBuffer(const char* name, const fb::Size& size)
    : naturalSize_(size.width == 0 && size.height == 0), requested_(size) {
  if (!name || !*name) return;
  try {
    loadNamedImage(*this, name, size);
  } catch (NamedImageBadSize& e) {
    char text[256];
    vlog.error("%s", plat::formatException(text, e));
  } catch (plat::Exception& e) {
    char text[256];
    vlog.debug("%s", plat::formatException(text, e));
  }
}

NamedImagePixelBuffer::~NamedImagePixelBuffer() = default;

NamedImageRef getNamedImage(const char* name, const fb::Size& size, bool useCache) {
  if (!useCache) return NamedImageRef(new NamedImagePixelBuffer(name, size));
  std::string key = name ? name : "";
  auto& cache = imageCache();
  bool natural = size.width == 0 && size.height == 0;
  auto range = cache.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    // Made for this size (an empty buffer that failed to load included, so
    // that it is not retried), or loaded at this size. An empty buffer
    // never stands for the natural size of another request.
    const NamedImagePixelBuffer& pb = *it->second;
    if (pb.requestedSize() == size ||
        (!natural && pb.width() == size.width && pb.height() == size.height))
      return it->second;
  }
  NamedImageRef ref(new NamedImagePixelBuffer(name, size));
  cache.emplace_hint(range.second, std::move(key), ref);
  return ref;
}

} // namespace zududi
