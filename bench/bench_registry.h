// The tree an expansion inserts into, for the benchmarks of expandable geometry: it takes the
// parts (setting owner and id), counts them and hands out ids; nothing is traced.
#pragma once

#include <cstdint>

#include "raytrees/ndtree.h"

namespace bench {

template <class Box>
class CountingRegistry : public NUtils::DynamicRaycaster<Box> {
 public:
  void remove(int, NUtils::RayTreeBoxPrimitive<Box>*) override {}
  void insert(int, NUtils::RayTreeBoxPrimitive<Box>* p, NUtils::RayTreePrimitive* owner, int id) override {
    p->owner = owner;
    p->id = id;
    ++parts;
  }
  void notifyHandler(int, int) override {}
  int newRayId() override { return next++; }
  int reserveRayIds(int n) override {
    const int first = next;
    next += n;
    return first;
  }
  int64_t parts = 0;
  int next = 1;
};

}  // namespace bench
