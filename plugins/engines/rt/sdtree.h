// The engine's static triangle tree: the face record and SDTree32, the bunch tree of
// plugins/geometry/meshbase/bunchtree.h over a store of those records.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/shading/primitives.h"
#include "plugins/geometry/meshbase/bunchtree.h"
#include "raytrees/sdtree.h"
#include "raytrees/treehost.h"
#include "raytrees/treepool.h"
#include "sdk/math/vector.h"
#include "sdk/utils/sequence.h"
#include "sdk/utils/sync.h"

namespace NUtils {

namespace Bunch {

// One stored static triangle. Its owner (the primitive that stored it) and face id are the
// primitive fields owner and id; the owner fills the record of its hits.
class SDFace : public GenericPrimitive {
 public:
  // The reported size of the record.
  static constexpr int kReportedSize = 52;

  float v[9];  // vertex 0, 1, 2

  int getObjectSize() override { return kReportedSize; }
  int intersect(RayQuery&) override { return 0; }
  GeometryGenerator* getRecordFiller() override { return static_cast<GeometryGenerator*>(owner); }
  // The owner fills the hits of a packet's lanes on the face (nothing without one).
  void setIntersectionDataPacket(PacketHits& packet, const uint8_t* lanes, int count) override {
    if (owner) static_cast<GeometryGenerator*>(owner)->setIntersectionDataPacket(packet, lanes, count);
  }
  int getPrimitiveFlags() const { return 256; }
  int faceId() const { return id; }

  Vector copyVertex0() const { return Vector(v[0], v[1], v[2]); }
  Vector copyVertex1() const { return Vector(v[3], v[4], v[5]); }
  Vector copyVertex2() const { return Vector(v[6], v[7], v[8]); }
  Vector edge1() const { return Vector(v[3] - v[0], v[4] - v[1], v[5] - v[2]); }
  Vector edge2() const { return Vector(v[6] - v[0], v[7] - v[1], v[8] - v[2]); }
  // (vertex 1 - vertex 0) x (vertex 2 - vertex 0), not normalised.
  Vector getGeomNormal() const;
  Vector getFaceNormal() const { return getGeomNormal(); }
};

}  // namespace Bunch

using SDTree32 = SDTreeBunch<Bunch::SDFace, DefaultStorage<Bunch::SDFace, 20000>, 20000, 20000>;

// The bounds of the parts of a face below and above the plane at `split` on `axis`.
void clipTriangle(const Bunch::SDFace& face, int axis, float split, float left[6], float right[6]);

extern template class SDTreeBunch<Bunch::SDFace, DefaultStorage<Bunch::SDFace, 20000>, 20000, 20000>;

}  // namespace NUtils

namespace NUtils {

// The order record of the static tree's packet traversal: a base position and a byte table read
// at base + small offsets.
struct SDPacketOrder {
  int base = 0;
  const uint8_t* table = nullptr;
};

// Prefetches elements table[base + 8 .. base + 11] of group 0 of packet data made of groups of 64
// floats (group k, element e at groups[64 k + e]).
inline void prefetchChildren(const SDPacketOrder& order, const float* groups) {
  for (int i = 8; i < 12; i++) __builtin_prefetch(groups + order.table[order.base + i], 0, 3);
}

// Elements table[base + 4 + j] and table[base + 5 + j] of group k, widened to doubles.
inline void gatherPair(const SDPacketOrder& order, double out[2], const float* groups, int k, int j) {
  const float* group = groups + 64 * k;
  out[0] = double(group[order.table[order.base + 4 + j]]);
  out[1] = double(group[order.table[order.base + 5 + j]]);
}

}  // namespace NUtils
