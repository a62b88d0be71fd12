// The subdivision rules of meshes that mix triangles and quads: one refinement step of a patch
// corner's control ring, the limit point and limit tangents of a control vertex, and the move of a
// limit point by a displacement. Around triangles only the weights are Loop's; quads add a face
// point at their centroid and weigh their diagonal vertex half as much as an edge neighbour.
#pragma once

#include <cstdint>

#include "sdk/math/vector.h"

namespace NUtils {

// A point's value and its second value (the end of the motion interval, or the mesh position of a
// mapping-channel vertex); both always get the same weights.
struct PointPair {
  Vector value;
  Vector second;

  PointPair operator+(const PointPair& b) const {
    return {Vector(value.x + b.value.x, value.y + b.value.y, value.z + b.value.z),
            Vector(second.x + b.second.x, second.y + b.second.y, second.z + b.second.z)};
  }
  PointPair operator-(const PointPair& b) const {
    return {Vector(value.x - b.value.x, value.y - b.value.y, value.z - b.value.z),
            Vector(second.x - b.second.x, second.y - b.second.y, second.z - b.second.z)};
  }
  PointPair operator*(float s) const {
    return {Vector(value.x * s, value.y * s, value.z * s), Vector(second.x * s, second.y * s, second.z * s)};
  }
};

struct ControlPoint {
  PointPair point;
  // 1 for a neighbour joined to the centre by a visible edge, 0 for the diagonal vertex of a quad
  // that holds the centre (and for the centre).
  uint8_t isEdgeNeighbour;
};

// The control ring of one patch corner: entries 0 .. lastIndex - 1 are the centre's neighbours in
// cyclic order (0 the patch's corner before this one, lastIndex - 1 the one after), entry
// lastIndex the centre. smooth holds one flag per entry (0: the point is held). gap is -1 for a
// closed ring, else c with entries c - 1 and c the centre's two boundary neighbours.
struct ControlRing {
  ControlPoint* ring;
  uint8_t* smooth;
  int lastIndex;
  int gap;
};

// (3 centre + 3 neighbour + wingB + wingA) / 8.
void edgePoint(PointPair& out, const PointPair& centre, const PointPair& neighbour, const PointPair& wingB,
               const PointPair& wingA);
void quadCentroid(PointPair& out, const PointPair& c0, const PointPair& c1, const PointPair& c2, const PointPair& c3);

// Writes the refined ring of one corner into child, which has room for parent.lastIndex + 1
// entries and flags; lastIndex and gap are copied. opposite is the quad patch's opposite corner,
// null for triangle patches.
void refineCornerRing(const ControlRing& parent, const PointPair* opposite, ControlRing& child);
// The limit position of the ring's centre.
PointPair cornerLimit(const ControlRing& ring, const PointPair* opposite);
// The two limit tangents at the ring's centre.
void cornerTangents(const ControlRing& ring, const PointPair* opposite, PointPair& tangentU, PointPair& tangentV);
// Moves a limit point along the normal of its tangents (the unnormalised cross product when it is
// shorter than 1e-6); a displacement of 0 changes nothing.
void displaceLimit(PointPair& limit, const PointPair& tangentU, const PointPair& tangentV, float displacement);

}  // namespace NUtils
