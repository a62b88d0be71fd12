// The ray-server interface through which the core traces every ray (raytrees/rayserver_interface.h),
// and the seam between a hit and the geometry that shades it (the hit's record:
// sdk/interfaces/intersection_data.h).
#pragma once

#include <cstdint>

#include "raytrees/rayserver_interface.h"
#include "sdk/interfaces/intersection_data.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

// The owner of every primitive the core traces: it turns a hit of the ray server into the
// intersection record. The geometry plug-ins derive their generators from it.
// Some lanes of a packet of rays as the geometry owner of their hits fills them: a lane's ray with
// the hit the tracer found (as setIntersectionData is given it) and the lane's filled record.
class PacketHits {
 public:
  virtual ~PacketHits() = default;
  // The lane's ray and hit; data gets the primitive, distance, point, face and weights.
  virtual void getLaneHit(int lane, RayQuery& ray, IntersectionData& data) = 0;
  // Takes the filled record of the lane: its point and normals, and the record itself for the
  // lane's shading context.
  virtual void setLaneRecord(int lane, const IntersectionData& data) = 0;
};

class GeometryGenerator {
 public:
  virtual ~GeometryGenerator() = default;
  // The ray's hit is the one the server reported; point and distance are already set.
  virtual void setIntersectionData(const RayQuery& ray, IntersectionData& data) = 0;
  // Fills the hits of the count lanes listed (lane numbers) of a packet; each, by default,
  // through setIntersectionData.
  virtual void setIntersectionDataPacket(PacketHits& packet, const uint8_t* lanes, int count) {
    for (int i = 0; i < count; ++i) {
      RayQuery ray;
      IntersectionData data;
      packet.getLaneHit(lanes[i], ray, data);
      setIntersectionData(ray, data);
      packet.setLaneRecord(lanes[i], data);
    }
  }
};

}  // namespace NUtils
