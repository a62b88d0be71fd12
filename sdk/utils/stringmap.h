// A hash map from C strings to 32-bit values, with bucket counts from a table of primes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace NUtils {

// Keys are copied in; they compare as whole strings. Nodes come from blocks of 1000 and go back to a
// free list. Before an insertion the map rehashes to the next table size when its load (elements
// × 100 / buckets, in integers) reaches 76, and to the previous one when the load is below 20 with
// more than 13 buckets.
class StringIndexMap {
 public:
  static constexpr int kSizes = 27;
  static constexpr uint32_t kBucketCounts[kSizes] = {
      13,      29,      59,       127,      257,      521,       1049,      2099,      4201,
      8419,    16843,   33703,    67409,    134837,   269683,    539389,    1078787,   2157587,
      4315183, 8630387, 17260781, 34521589, 69043189, 138086407, 276172823, 552345671, 1104691373};

  StringIndexMap() { clear(); }
  StringIndexMap(const StringIndexMap&) = delete;
  StringIndexMap& operator=(const StringIndexMap&) = delete;

  // The string hash: each character (a signed byte) shifted into a 32-bit accumulator, mixed into h.
  static uint32_t hash(const char* key) {
    uint32_t h = 0x71E0FC17u, a = 0;
    for (const char* c = key; *c; ++c) {
      a = (a << 8) | uint32_t(int32_t(static_cast<signed char>(*c)));
      h = (h ^ ((a << 3) | (a >> 7))) * (a + 0x2370CEFCu) + 0x7761001Fu;
    }
    return h;
  }

  // The value of key, or null.
  const int32_t* find(const char* key) const {
    for (const Node* n = buckets_[hash(key) % buckets_.size()]; n; n = n->next)
      if (n->key == key) return &n->value;
    return nullptr;
  }
  // Adds key with value; false (and the map unchanged but for a rehash) when key is there.
  bool insert(const char* key, int32_t value) {
    rehashIfNeeded();
    Node*& head = buckets_[hash(key) % buckets_.size()];
    for (const Node* n = head; n; n = n->next)
      if (n->key == key) return false;
    Node* n = takeNode();
    n->key = key;
    n->value = value;
    n->next = head;
    head = n;
    ++count_;
    return true;
  }
  // Frees every entry; 13 empty buckets.
  void clear() {
    blocks_.clear();
    freeList_ = nullptr;
    used_ = kBlock;
    count_ = 0;
    sizeIndex_ = 0;
    buckets_.assign(kBucketCounts[0], nullptr);
  }
  int count() const { return count_; }
  uint32_t bucketCount() const { return uint32_t(buckets_.size()); }

 private:
  static constexpr int kBlock = 1000;
  struct Node {
    std::string key;
    int32_t value = 0;
    Node* next = nullptr;
  };

  Node* takeNode() {
    if (freeList_) {
      Node* n = freeList_;
      freeList_ = n->next;
      return n;
    }
    if (used_ == kBlock) {
      blocks_.push_back(std::make_unique<Node[]>(kBlock));
      used_ = 0;
    }
    return &blocks_.back()[used_++];
  }
  void rehashIfNeeded() {
    const uint64_t load = uint64_t(count_) * 100u / buckets_.size();
    int next = sizeIndex_;
    if (load >= 76 && sizeIndex_ + 1 < kSizes) {
      next = sizeIndex_ + 1;
    } else if (load < 20 && sizeIndex_ > 0) {
      next = sizeIndex_ - 1;
    }
    if (next == sizeIndex_) return;
    std::vector<Node*> moved(kBucketCounts[next], nullptr);
    for (Node* head : buckets_) {
      while (head) {
        Node* n = head;
        head = n->next;
        Node*& to = moved[hash(n->key.c_str()) % moved.size()];
        n->next = to;
        to = n;
      }
    }
    buckets_.swap(moved);
    sizeIndex_ = next;
  }

  std::vector<std::unique_ptr<Node[]>> blocks_;
  int used_ = kBlock;
  Node* freeList_ = nullptr;
  std::vector<Node*> buckets_;
  int sizeIndex_ = 0;
  int count_ = 0;
};

}  // namespace NUtils
