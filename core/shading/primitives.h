// The primitive classes of the geometry: objects the ray server holds besides its own triangles.
// Each is a primitive of the trees and the GeometryGenerator of its own hits; a primitive that does
// not fill the intersection record itself hands the hit up to its owner.
#pragma once

#include "core/shading/rayserver.h"
#include "raytrees/ndtree.h"

namespace NUtils {

// A primitive without a box of its own (added with addUnboundedPrimitive); its owner is the
// GeometryGenerator that fills the record of its hits.
class GenericPrimitive : public RayTreePrimitive, public GeometryGenerator {
 public:
  int intersect(RayQuery&) override { return 0; }
  virtual int getTypeCode() { return 0; }
  GeometryGenerator* getRecordFiller() override { return this; }
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override {
    if (owner) static_cast<GeometryGenerator*>(owner)->setIntersectionData(ray, data);
  }
};

// An unbounded primitive (planes, dome lights).
class InfinitePrimitive : public GenericPrimitive {};

// A primitive of the dynamic trees. Its owner is the primitive that added it (null for one added
// to the ray server directly), to which it hands its hits unless it fills the record itself.
//
// An expandable primitive sets needsPreparation: when a ray first reaches it, the ray server's
// handler calls expand with the tree it lies in, and the primitive inserts its parts there
// (registry->insert(thread, part, this, id), ids from registry->newRayId or reserveRayIds);
// collapse removes them again (registry->remove). Both answer the bytes allocated or freed.
template <class Box>
class DynamicPrimitive : public RayTreeBoxPrimitive<Box>, public GeometryGenerator {
 public:
  int intersect(RayQuery&) override { return 0; }
  virtual int getTypeCode() { return 0; }
  GeometryGenerator* getRecordFiller() override { return this; }
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override {
    auto* up = static_cast<RayTreePrimitive*>(this->owner);
    if (!up) return;
    if (GeometryGenerator* filler = up->getRecordFiller()) filler->setIntersectionData(ray, data);
  }
  int expandForRegistry(int thread, void* registry) override {
    return expand(static_cast<DynamicRaycaster<Box>*>(registry), thread);
  }
  int collapseForRegistry(int thread, void* registry) override {
    return collapse(static_cast<DynamicRaycaster<Box>*>(registry), thread);
  }
  virtual int expand(DynamicRaycaster<Box>* registry, int thread) {
    (void)registry;
    (void)thread;
    return 0;
  }
  virtual int collapse(DynamicRaycaster<Box>* registry, int thread) {
    (void)registry;
    (void)thread;
    return 0;
  }
};

}  // namespace NUtils
