/*
 * Keeps 64-bit ids in a growable array and in a chained hash set. The set's nodes come from
 * fixed-size blocks and return to a free list, so the chains hold raw pointers into storage that
 * the blocks own. Insertion and erasure pass the entry count to the load check, which may relink
 * the nodes into a new bucket array.
 */
#include "plugins/engines/rt/pluginids.h"

#include <algorithm>
#include <cstring>

namespace NUtils {

void PluginIdList::append(uint64_t id) {
  if (entries == room) {
    const int grown = (entries / kGrowthStep + 1) * kGrowthStep;
    auto bigger = std::make_unique<uint64_t[]>(size_t(grown));
    std::copy(ids.get(), ids.get() + entries, bigger.get());
    ids = std::move(bigger);
    room = grown;
  }
  ids[size_t(entries++)] = id;
}

int PluginIdList::find(uint64_t id) const {
  for (int i = 0; i < entries; i++) {
    if (ids[size_t(i)] == id) return i;
  }
  return -1;
}

bool PluginIdList::remove(uint64_t id) {
  const int i = find(id);
  if (i < 0) return false;
  ids[size_t(i)] = ids[size_t(entries - 1)];
  entries--;
  return true;
}

const std::vector<uint32_t>& PluginIdSet::primes() {
  static const std::vector<uint32_t> list = {
      13,       29,       59,       127,      257,       521,       1049,      2099,      4201,
      8419,     16843,    33703,    67409,    134837,    269683,    539389,    1078787,   2157587,
      4315183,  8630387,  17260781, 34521589, 69043189,  138086407, 276172823, 552345671, 1104691373,
  };
  return list;
}

uint32_t PluginIdSet::hash(uint64_t id) {
  uint8_t bytes[8];
  std::memcpy(bytes, &id, 8);
  uint32_t h = 1910570007u, v = 0;
  for (uint8_t b : bytes) {
    // From the fifth byte on, the shift pushes the oldest byte out of v, which then holds just the
    // latest four; h still carries the earlier ones.
    v = (v << 8) | b;
    h = (v + 594595580u) * (h ^ ((v << 3) | (v >> 7))) + 2002845727u;
  }
  return h;
}

PluginIdSet::PluginIdSet() { reset(); }

PluginIdSet::~PluginIdSet() = default;

void PluginIdSet::reset() {
  buckets.assign(primes()[0], nullptr);
  primeIndex = 0;
  entries = 0;
  blocks.clear();
  // A full count makes the next newNode allocate a block. The free list must be dropped too, since
  // its nodes went with the blocks.
  usedInLastBlock = kNodesPerBlock;
  freeList = nullptr;
}

PluginIdSet::Node* PluginIdSet::newNode() {
  if (freeList) {
    Node* n = freeList;
    freeList = n->next;
    return n;
  }
  if (usedInLastBlock == kNodesPerBlock) {
    blocks.push_back(std::make_unique<Node[]>(kNodesPerBlock));
    usedInLastBlock = 0;
  }
  return &blocks.back()[size_t(usedInLastBlock++)];
}

void PluginIdSet::freeNode(Node* node) {
  node->next = freeList;
  freeList = node;
}

bool PluginIdSet::contains(uint64_t id) const {
  for (const Node* n = buckets[hash(id) % buckets.size()]; n; n = n->next) {
    if (n->id == id) return true;
  }
  return false;
}

// Moves at most one prime per call. With 13 buckets, 10 entries give 1000 / 13 = 76 and grow to
// 29; 5 of 29 give 17 and shrink back. The 14-bucket floor keeps primeIndex - 1 from wrapping
// below zero.
void PluginIdSet::adjust(int count) {
  const long long load = 100LL * count / (long long)buckets.size();
  if (load > 75 && primeIndex + 1 < primes().size()) {
    rehash(primeIndex + 1);
  } else if (load < 20 && buckets.size() >= 14) {
    rehash(primeIndex - 1);
  }
}

void PluginIdSet::rehash(size_t index) {
  // Allocated before any node is touched, so a throw here leaves the set as it was.
  std::vector<Node*> moved(primes()[index], nullptr);
  for (Node* head : buckets) {
    while (head) {
      Node* next = head->next;
      Node*& slot = moved[hash(head->id) % moved.size()];
      head->next = slot;
      slot = head;
      head = next;
    }
  }
  buckets.swap(moved);
  primeIndex = index;
}

bool PluginIdSet::insert(uint64_t id, bool unique) {
  if (unique && contains(id)) return false;
  adjust(entries);
  Node* n = newNode();
  Node*& slot = buckets[hash(id) % buckets.size()];
  n->id = id;
  n->next = slot;
  slot = n;
  entries++;
  return true;
}

bool PluginIdSet::erase(uint64_t id) {
  for (Node** link = &buckets[hash(id) % buckets.size()]; *link; link = &(*link)->next) {
    if ((*link)->id != id) continue;
    Node* gone = *link;
    *link = gone->next;
    freeNode(gone);
    entries--;
    // This may replace the array that link points into, so the loop must not go on.
    adjust(entries);
    return true;
  }
  return false;
}

}  // namespace NUtils
