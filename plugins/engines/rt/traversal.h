// The packet traversal of the static triangle tree: every lane of a packet finds the nearest
// stored triangle within its interval (and before its current hit distance).
#pragma once

#include "plugins/engines/rt/packets.h"
#include "plugins/engines/rt/sdtree.h"
#include "raytrees/ndtree.h"

namespace NUtils {

// Writes the nearest face of each lane of packet into hits (hitPrim, hitFaceId, hitDistance,
// the barycentrics, hit) and clears noHit when a lane found one. The caller clears hit, hitPrim
// and hitFaceId first. The tree is only read: render threads trace it at once. Nothing is
// allocated; the traversal's stack (one entry a level, 105 in all) is on the calling thread's.
void traceStaticTreePacket(const SDTree32& tree, RayPacket& packet, PacketHitRecord& hits);

// The nearest stored face along one ray, as a packet's lane finds it: within its start and the
// nearer of its maximum and its hit so far, passing over the face of its skip id (or the face it
// leaves, RayQuery::skipIdFor). Writes the hit (primitive, face index and hit id the face's id,
// distance, weights) and answers 1, else 0 with the hit untouched.
int traceStaticTreeRay(const SDTree32& tree, RayQuery& ray);

// The object tree of box primitives that expand when a ray first reaches them.
using ObjectTree = NDTree::Tree<StaticBox>;

// The object-tree walk keeps one stack entry a level; a tree may split this many levels deep.
constexpr int kObjectWalkEntries = 105;
constexpr int kObjectTreeDepthBound = kObjectWalkEntries - 2;

// Lanes of a packet, each position with the end of its lane's interval.
struct PacketLaneList {
  uint32_t count = 0;
  uint8_t lanes[kPacketLanes];
  double positionEnd[kPacketLanes];
};

// Clips the listed lanes to a node's box on the axes whose bounds differ from its parent's
// (flags: the node's flag word), lane r from laneStart[r]; drops inactive lanes and those that
// miss, keeping the list's order, and stores the clipped starts and ends. True when a lane stays.
bool clipPacketToBox(const StaticBox& box, uint32_t flags, double* laneStart, PacketLaneList& list,
                     const RayPacket& packet, const uint8_t* active);

// Walks the packet through the object tree from root (the tree held by beginPacketWalk),
// preparing the nodes it reaches and letting the leaves' primitives lower each lane's hit in hits.
// Clears noHit when a primitive reported a hit. Raises NDTree::TreeModifiedException when the
// tree changed while the walk waited for its lock; hits then hold what the walk found so far.
void traceObjectTreePacket(ObjectTree& tree, ObjectTree::Node* root, RayPacket& packet, PacketHitRecord& hits);

// Lets the object tree lower the hits the static tree found: walks the packet, starting over
// from the lanes' earlier hits whenever the tree changed under the walk, and attaches the owner
// of each lane's new hit at the tree's handler (ownerHandle; the tracer detaches it when the
// packet is done). Nothing without a root. A tree allowed to split deeper than
// kObjectTreeDepthBound is refused (std::length_error).
void queryObjectTreePacket(ObjectTree& tree, RayPacket& packet, PacketHitRecord& hits);

}  // namespace NUtils
