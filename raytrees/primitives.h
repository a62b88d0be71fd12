// The primitive interface of the ray trees: what they call on the objects they hold.
#pragma once

#include "raytrees/boxes.h"
#include "raytrees/rayquery.h"

namespace NUtils {

class GeometryGenerator;

// Lanes of a packet of rays as the primitives of the object tree test them: a lane's ray with its
// nearest hit so far, and a hit taken back into the lane.
class PacketLanes {
 public:
  // The lane's ray searching [start, end] (end no further than its hit so far).
  virtual void getLaneRay(int lane, double start, double end, RayQuery& ray) = 0;
  // Takes the ray's hit as the lane's nearest; false (and nothing taken) when it is not nearer.
  virtual bool setLaneHit(int lane, const RayQuery& ray) = 0;

 protected:
  ~PacketLanes() = default;
};

// The memory-managed side of a primitive: an expandable primitive builds its parts into the dynamic
// tree given as registry (a DynamicRaycaster<Box> of its box kind) and takes them out again; both
// answer the bytes they allocated or freed. Everything else answers 0. It lives in a namespace of
// its own: the image library's NUtils::Resource is another class linked into the same library.
namespace trees {
class Resource {
 public:
  virtual ~Resource() = default;
  virtual int isExpandable() { return 0; }
  virtual int expandForRegistry(int thread, void* registry) {
    (void)thread;
    (void)registry;
    return 0;
  }
  virtual int collapseForRegistry(int thread, void* registry) {
    (void)thread;
    (void)registry;
    return 0;
  }
  virtual int getObjectSize() { return 0; }
};
}  // namespace trees
using trees::Resource;

// A primitive the trees can hold. owner and id are written when the primitive is added;
// needsPreparation is nonzero for primitives that the intersect handler must prepare before use.
class RayTreePrimitive : public Resource {
 public:
  // Nonzero on a hit nearer than the ray's hit distance inside the ray's segment; fills the hit.
  virtual int intersect(RayQuery& ray) = 0;
  // The object that fills the intersection record of a hit on this primitive: its owner, unless
  // the primitive fills the record itself.
  virtual GeometryGenerator* getRecordFiller() { return static_cast<GeometryGenerator*>(owner); }
  // Tests the count lanes listed (lane numbers) of a packet, lane r from starts[r] to the end of
  // its position in the list; nonzero when a lane's nearest hit came nearer. By default each lane
  // through intersect.
  virtual int intersectPacket(PacketLanes& packet, const double* starts, const double* ends, const uint8_t* lanes,
                              int count) {
    int found = 0;
    for (int i = 0; i < count; ++i) {
      RayQuery ray;
      packet.getLaneRay(lanes[i], starts[lanes[i]], ends[i], ray);
      if (intersect(ray) && packet.setLaneHit(lanes[i], ray)) found = 1;
    }
    return found;
  }

  void* owner = nullptr;
  int id = 0;
  int needsPreparation = 0;
  // Nonzero for a primitive whose intersect never reports the face of its own that a ray leaves
  // (RayQuery::leaving, leavingId): rays that leave its hits start at their origin (a hair past
  // it), not at the ray offset, and meet every other surface however near.
  int skipsSurfaceLeft = 0;
};

// A primitive of the dynamic trees: it knows its box and how to split it.
template <class Box>
class RayTreeBoxPrimitive : public RayTreePrimitive {
 public:
  virtual void getBBox(Box& box) = 0;
  // Called when the primitive straddles a new split plane.
  virtual void onStraddle() {}
  // Both boxes start as the primitive's box; the lower one ends and the upper one starts at the
  // position on the split code's axis.
  virtual void splitBBox(int axisCode, float position, Box& lower, Box& upper) = 0;
};

// The caller's object that prepares primitives on demand and guards the dynamic trees.
class RayTreeHandler {
 public:
  virtual ~RayTreeHandler() = default;
  // tree is the DynamicRaycaster<Box> the primitive went into.
  virtual void onInsert(int kind, RayTreePrimitive* primitive, void* tree) = 0;
  virtual void onNotify(int a, int b) = 0;
  virtual void acquireObject(int thread, void* object) = 0;
  virtual void releaseObject(int thread, void* object, int flags) = 0;
  virtual void onPrimitiveTested(int thread, RayTreePrimitive* primitive) = 0;
  virtual void addMemoryUsage(int64_t delta) = 0;
  virtual int isPrimitiveReady(RayTreePrimitive* primitive) = 0;
  virtual int preparePrimitive(RayTreePrimitive* primitive) = 0;
  virtual void beginQuery(int thread) = 0;
  virtual void endQuery(int thread) = 0;
  virtual void lock(int thread, int a, int b) = 0;
  virtual void unlock(int thread) = 0;
};

}  // namespace NUtils
