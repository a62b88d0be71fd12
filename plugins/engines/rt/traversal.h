// The packet traversal of the static triangle tree: every lane of a packet finds the nearest
// stored triangle within its interval (and before its current hit distance).
#pragma once

#include "plugins/engines/rt/packets.h"
#include "plugins/engines/rt/sdtree.h"

namespace NUtils {

// Writes the nearest face of each lane of packet into hits (hitPrim, hitFaceId, hitDistance,
// the barycentrics, hit) and clears noHit when a lane found one. The caller clears hit, hitPrim
// and hitFaceId first. The tree is only read: render threads trace it at once. Nothing is
// allocated; the traversal's stack (one entry a level, 105 in all) is on the calling thread's.
void traceStaticTreePacket(const SDTree32& tree, RayPacket& packet, PacketHitRecord& hits);

}  // namespace NUtils
