#pragma once
// hosted::BootstrapProgress: the order in which bootstrap and discovery
// addresses are tried while a client bootstraps. Every configuration
// added queues a new generation: one bootstrap address per (server,
// document number) and the configuration's discovery addresses, each batch
// shuffled with a generator seeded from the identity text, so clients
// with the same identity try the servers in the same order. Addresses
// handed out, discarded or blacklisted are never queued again.

#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace hosted {

class BootstrapConfig;

class BootstrapProgress {
public:
  struct Entry {
    std::string uri;
    uint32_t index;
    uint32_t generation;
  };

  // identity may be null (hashes like the empty text).
  explicit BootstrapProgress(const char* identity);

  void addConfig(const BootstrapConfig& config);
  // The next bootstrap address (valid until the next call); preferred, when
  // queued in the same generation as the next entry, is taken instead.
  // Only with a non-empty bootstrap queue.
  const char* nextBootstrap(const char* preferred);
  // Only with a non-empty discovery queue.
  const char* nextDiscovery();
  // The current bootstrap address failed: its server leaves the queue.
  void requestFailed();
  // The current bootstrap address delivered: the same document of the other
  // servers of the newest batch leaves the queue.
  void requestSucceeded();

  bool bootstrapEmpty() const { return bootstrapToTry.empty(); }
  bool discoveryEmpty() const { return discoveryToTry.empty(); }
  uint32_t getMaxBackoffSecs() const { return maxBackoffSecs; }
  uint32_t getGeneration() const { return generation; }
  const std::vector<Entry>& queuedBootstrap() const { return bootstrapToTry; }
  const std::vector<std::string>& queuedDiscovery() const { return discoveryToTry; }

  int addDiscovery(const char* uri);
  int addBootstrap(const char* uri, uint32_t index, uint32_t generation);

private:
  // Takes the queued bootstrap addresses that match out of the queue (the
  // others keep their order) and never queues them again.
  template <typename Match>
  void dropQueued(const char* why, Match match);

  const uint64_t seed;
  std::string currentBootstrap;
  bool haveCurrentBootstrap = false;
  std::string currentDiscovery;
  int32_t currentIndex = -1;
  std::vector<Entry> bootstrapToTry;
  std::vector<std::string> discoveryToTry;
  std::set<std::string> usedBootstrap;
  std::set<std::string> usedDiscovery;
  uint32_t maxBackoffSecs = 0xFFFFFFFF;
  uint32_t generation = 0;
};

} // namespace hosted
