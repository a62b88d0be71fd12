// What the hair tests share: a dynamic tree that records what is inserted into it.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "raytrees/ndtree.h"

namespace NUtils {

// Writes owner and id as the ray server's trees do, hands out ids from nextId, and keeps the
// inserted primitives with their ids.
template <class Box>
struct RecordingRegistry : DynamicRaycaster<Box> {
  std::map<RayTreePrimitive*, int> inserted;
  int nextId = 100;
  void remove(int, RayTreeBoxPrimitive<Box>* p) override { EXPECT_EQ(inserted.erase(p), 1u); }
  void insert(int, RayTreeBoxPrimitive<Box>* p, RayTreePrimitive* owner, int id) override {
    p->owner = owner;
    p->id = id;
    inserted[p] = id;
  }
  void notifyHandler(int, int) override {}
  int newRayId() override { return nextId++; }
  int reserveRayIds(int n) override {
    const int first = nextId;
    nextId += n;
    return first;
  }
};

}  // namespace NUtils
