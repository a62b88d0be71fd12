// What tests of geometry on the ray server share: a recording registry for expandable
// primitives and the first hit of a ray traced through a server.
#pragma once

#include <vector>

#include "core/shading/rayserver.h"
#include "raytrees/ndtree.h"

namespace plugin_testing {

// The tree an expanding primitive inserts into: what was inserted (with owner and id) and
// removed, and the id reservations; ids count from 500.
template <class Box>
class RecordingRegistry : public NUtils::DynamicRaycaster<Box> {
 public:
  struct Insert {
    NUtils::RayTreeBoxPrimitive<Box>* part;
    NUtils::RayTreePrimitive* owner;
    int id;
  };
  void remove(int, NUtils::RayTreeBoxPrimitive<Box>* owner) override { removed.push_back(owner); }
  void insert(int, NUtils::RayTreeBoxPrimitive<Box>* p, NUtils::RayTreePrimitive* owner, int id) override {
    p->owner = owner;
    p->id = id;
    inserts.push_back({p, owner, id});
  }
  void notifyHandler(int, int) override {}
  int newRayId() override { return next++; }
  int reserveRayIds(int n) override {
    reserves.push_back(n);
    const int first = next;
    next += n;
    return first;
  }
  std::vector<Insert> inserts;
  std::vector<NUtils::RayTreeBoxPrimitive<Box>*> removed;
  std::vector<int> reserves;
  int next = 500;
};

// Traces the ray to its first hit; false when it hits nothing.
inline bool traceFirst(NUtils::RayServerInterface& server, NUtils::RayQuery& ray, int thread) {
  struct First : NUtils::IntersectCallback {
    int onIntersection(NUtils::RayQuery&, int result, int) override {
      hit = result != 0;
      return 0;
    }
    bool hit = false;
  } first;
  ray.resetHit();
  ray.threadIndex = thread;
  server.traceRay(ray, thread, &first, 0.0);
  return first.hit && ray.hit.primitive;
}

}  // namespace plugin_testing
