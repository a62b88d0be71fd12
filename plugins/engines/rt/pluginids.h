// The plug-in instance ids that a batch of scene changes collects: a list that keeps their order
// and a hash set that answers membership.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace NUtils {

// An array of instance ids. Appending past the capacity grows it to the next multiple of the
// growth step above the new count; removal moves the last entry into the removed slot.
class PluginIdList {
 public:
  static constexpr int kGrowthStep = 1000;

  int count() const { return entries; }
  int capacity() const { return room; }
  uint64_t operator[](int i) const { return ids[size_t(i)]; }
  void append(uint64_t id);
  // The index of the first entry equal to id, or -1 (a linear search).
  int find(uint64_t id) const;
  // Removes the first entry equal to id; false when there is none.
  bool remove(uint64_t id);
  // Empties the list, keeping its storage.
  void clear() { entries = 0; }

 private:
  std::unique_ptr<uint64_t[]> ids;
  int entries = 0;
  int room = 0;
};

// A chained hash set of instance ids. Its bucket counts follow a list of primes: before an
// insertion a load (100 x entries / buckets) above 75 moves to the next prime and one below 20
// (with 14 buckets or more) to the previous; an erasure tests the count it leaves.
class PluginIdSet {
 public:
  PluginIdSet();
  ~PluginIdSet();
  PluginIdSet(const PluginIdSet&) = delete;
  PluginIdSet& operator=(const PluginIdSet&) = delete;

  static uint32_t hash(uint64_t id);
  // The bucket counts in order.
  static const std::vector<uint32_t>& primes();

  bool contains(uint64_t id) const;
  // Adds id; with unique set nothing happens when it is present. False when nothing was added.
  bool insert(uint64_t id, bool unique = true);
  // Removes one entry of id; false when there is none.
  bool erase(uint64_t id);
  // Empty, with the first bucket count.
  void reset();

  int size() const { return entries; }
  uint32_t bucketCount() const { return uint32_t(buckets.size()); }

 private:
  struct Node {
    uint64_t id;
    Node* next;
  };
  static constexpr int kNodesPerBlock = 256;

  Node* newNode();
  void freeNode(Node* node);
  // Applies the load rules for that many entries.
  void adjust(int count);
  void rehash(size_t primeIndex);

  std::vector<Node*> buckets;
  size_t primeIndex = 0;
  int entries = 0;
  std::vector<std::unique_ptr<Node[]>> blocks;
  int usedInLastBlock = kNodesPerBlock;
  Node* freeList = nullptr;
};

}  // namespace NUtils
