// What the tracer does with a packet's hits once the trees are searched: the hits handed to their
// primitives' owners, a primitive at a time, and the lanes' hit data completed for shading.
#pragma once

#include "plugins/engines/rt/packets.h"

namespace NUtils {

// The lanes of a packet as the owners of their hits see them (core's PacketHits): a lane's ray and
// hit as a ray query and record, and the filled record into the lane's point and normals and its
// shading context.
class PacketLaneHits : public PacketHits {
 public:
  PacketLaneHits(RayPacket& p, PacketHitRecord& h) : packet(p), hits(h) {}
  void getLaneHit(int lane, RayQuery& ray, IntersectionData& data) override;
  void setLaneRecord(int lane, const IntersectionData& data) override;

  RayPacket& packet;
  PacketHitRecord& hits;
};

// The lane's ray as a ray query: origin, direction with its inverse and signs, interval (also as the
// searched segment), time, skip id, thread, ray level and hit stamp.
void loadLaneRay(const RayPacket& p, int lane, RayQuery& ray);

// The ids of count hit events: the first of count ids reserved from the id source of the packet's
// render thread (its core's thread data); 0 without one.
uint32_t reservePacketIds(const RayPacket& p);

// The miss data of every lane of a packet in which no lane hit: odd hit ids 2 apart, normals facing
// back along the ray, the hit point at the far end of the interval, the distance tMax, the
// origin's differentials and no back side.
void preparePacketMisses(RayPacket& p);

// Hands the lanes that hit to their primitives, one call a primitive (larger addresses first),
// its lanes in ascending order; nothing when no lane hit.
void dispatchHitBatches(RayPacket& p);

// Completes every lane for shading: hit ids, unit normals, the back side and the ray differentials
// carried onto the hit's tangent plane; lanes without a hit get their miss data, and the contexts
// of lanes that hit their hit mark.
void finishPacketHits(RayPacket& p);

}  // namespace NUtils
