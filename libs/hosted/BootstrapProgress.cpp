/*
 * Keeps two address queues, bootstrap and discovery, filled and emptied at the back, so what the
 * newest configuration added is tried before leftovers of older ones. addConfig opens a generation
 * and appends its addresses, the next functions take one and mark it used, and the outcome
 * functions prune queued bootstrap entries. An outcome must be reported before the next addConfig,
 * because requestSucceeded matches against the current generation.
 */
#include "libs/hosted/BootstrapProgress.h"

#include "libs/hosted/BootstrapConfig.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/PseudoRandomStream.h"

#include <algorithm>

namespace hosted {

namespace {
plat::LogSrc vlog("BootstrapProgress");
plat::StringParameter discoveryOverride(
    "_HostedDiscoveryOverride",
    "An initial Discovery address to override the Bootstrap and Discovery addresses provided "
    "by the RoduzeVazizi.",
    "");

// A configuration says how many documents each of its servers offers and
// may list many servers; a wrong count or list must not flood the queue
// (every address queued is compared with it): at most this many documents
// of one server and this many (server, document) pairs of one
// configuration are queued, in the configuration's order.
const int32_t maxDocumentsPerServer = 256;
// Four servers with 256 documents each reach this limit, so a fifth server gets nothing queued.
// Addresses refused as already used count towards it too.
const size_t maxPairsPerConfig = 1024;
} // namespace

BootstrapProgress::BootstrapProgress(const char* identity)
  : seed(plat::strHashFnv1a(identity ? identity : "")) {}

// Returns 1 when uri now stands at the back of the queue, newly added or moved there from an older
// place, and 0 when it was handed out before.
int BootstrapProgress::addDiscovery(const char* uri) {
  auto it = std::find(discoveryToTry.begin(), discoveryToTry.end(), uri);
  if (it != discoveryToTry.end()) {
    std::string u = std::move(*it);
    discoveryToTry.erase(it);
    discoveryToTry.push_back(std::move(u));
    return 1;
  }
  if (usedDiscovery.count(uri)) return 0;
  vlog.debug("Adding Discovery URI: %s", uri);
  discoveryToTry.emplace_back(uri);
  return 1;
}

int BootstrapProgress::addBootstrap(const char* uri, uint32_t index, uint32_t gen) {
  auto it = std::find_if(bootstrapToTry.begin(), bootstrapToTry.end(),
                         [&](const Entry& e) { return e.uri == uri; });
  if (it != bootstrapToTry.end()) {
    Entry e = std::move(*it);
    bootstrapToTry.erase(it);
    // The moved entry joins the newest batch; with its old number, nextBootstrap would end its
    // search here and requestSucceeded would pass it over.
    e.generation = gen;
    bootstrapToTry.push_back(std::move(e));
    return 1;
  }
  if (usedBootstrap.count(uri)) return 0;
  vlog.debug("Adding Bootstrap URI: %s", uri);
  bootstrapToTry.push_back(Entry{uri, index, gen});
  return 1;
}

void BootstrapProgress::addConfig(const BootstrapConfig& config) {
  generation++;
  maxBackoffSecs = config.maxBackoffSecs;
  const char* override = discoveryOverride.getValuePtr();
  // The override replaces all addresses of the configuration, yet the new generation and back-off
  // still apply. Once it has been handed out, a further configuration queues nothing.
  if (override && *override) {
    addDiscovery(override);
    return;
  }
  // Each call restarts from the same seed, and the discovery shuffle draws from the stream before
  // the bootstrap one, so swapping them would change the order an identity gets.
  rdr::PseudoRandomStream random = rdr::PseudoRandomStream::fromSeed(seed);
  size_t n = 0;
  for (const plat::String& uri : config.discoveryUris)
    if (uri.get()) n += (size_t)addDiscovery(uri.get());
  if (n) rdr::shuffle(random, &discoveryToTry[discoveryToTry.size() - n], n);
  size_t m = 0, pairs = 0;
  int32_t documents = std::min(config.configCount, maxDocumentsPerServer);
  for (const plat::String& base : config.bootstrapUris) {
    if (!base.get()) continue;
    for (int32_t k = 0; k < documents && pairs < maxPairsPerConfig; k++, pairs++) {
      std::string uri = std::string(base.get()) + "/" + std::to_string(k);
      m += (size_t)addBootstrap(uri.c_str(), (uint32_t)k, generation);
    }
  }
  if (m) rdr::shuffle(random, &bootstrapToTry[bootstrapToTry.size() - m], m);
}

const char* BootstrapProgress::nextBootstrap(const char* preferred) {
  PLAT_ASSERT_TEXT(!bootstrapToTry.empty(), "!bootstrapToTry.empty()");
  size_t last = bootstrapToTry.size() - 1;
  if (preferred && bootstrapToTry[last].uri != preferred) {
    uint32_t gen = bootstrapToTry[last].generation;
    // The search stays within the last entry's generation. With A of generation 1 and B, C, D of
    // generation 2, preferring B swaps it with D: the queue becomes A, D, C, B and B is taken.
    for (size_t i = last; i-- > 0;) {
      if (bootstrapToTry[i].generation != gen) break;
      if (bootstrapToTry[i].uri == preferred) {
        std::swap(bootstrapToTry[i], bootstrapToTry[last]);
        break;
      }
    }
  }
  Entry e = std::move(bootstrapToTry[last]);
  bootstrapToTry.pop_back();
  currentBootstrap = std::move(e.uri);
  haveCurrentBootstrap = true;
  currentIndex = (int32_t)e.index;
  usedBootstrap.insert(currentBootstrap);
  return currentBootstrap.c_str();
}

const char* BootstrapProgress::nextDiscovery() {
  PLAT_ASSERT_TEXT(!discoveryToTry.empty(), "!discoveryToTry.empty()");
  currentDiscovery = std::move(discoveryToTry.back());
  discoveryToTry.pop_back();
  usedDiscovery.insert(currentDiscovery);
  return currentDiscovery.c_str();
}


template <typename Match>
void BootstrapProgress::dropQueued(const char* why, Match match) {
  size_t keep = 0;
  for (size_t i = 0; i < bootstrapToTry.size(); i++) {
    if (match(bootstrapToTry[i])) {
      vlog.debug("%s %s", why, bootstrapToTry[i].uri.c_str());
      usedBootstrap.insert(bootstrapToTry[i].uri);
    } else {
      // Survivors slide down over the gaps; the check avoids moving a string onto itself, which
      // could lose its text.
      if (keep != i) bootstrapToTry[keep] = std::move(bootstrapToTry[i]);
      keep++;
    }
  }
  bootstrapToTry.resize(keep, Entry{});
}

void BootstrapProgress::requestFailed() {
  if (!haveCurrentBootstrap) return;
  size_t slash = currentBootstrap.rfind('/');
  // Cuts off the document number, so s/3 leaves s. Entries are compared with that part whatever
  // their generation.
  std::string base = currentBootstrap.substr(0, slash == std::string::npos ? 0 : slash);
  dropQueued("Request failed, blacklisting",
             [&](const Entry& e) { return e.uri.compare(0, base.size(), base) == 0; });
}

void BootstrapProgress::requestSucceeded() {
  dropQueued("Request succeeded, discarding", [&](const Entry& e) {
    return (int32_t)e.index == currentIndex && e.generation == generation;
  });
}

} // namespace hosted
