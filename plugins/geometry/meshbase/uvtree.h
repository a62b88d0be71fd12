// The tree of a mapping channel's faces in uv space, for finding the face under a uvw point.
#pragma once

#include "raytrees/sdtree.h"

// A channel face placed in the tree's space: first corner, the two edges, the normal (first edge
// cross second, in double) and the face index.
struct TexFace {
  float corner[3];
  float edge1[3];
  float edge2[3];
  double normal[3];
  int index;

  void set(const float p0[3], const float p1[3], const float p2[3], int face);
  void getVertices(const void*, float v[9]) const {
    for (int k = 0; k < 3; ++k) {
      v[k] = corner[k];
      v[3 + k] = corner[k] + edge1[k];
      v[6 + k] = corner[k] + edge2[k];
    }
  }
};

class UVTree : public NUtils::SDTree<TexFace, 20000, 20000> {
 public:
  // The face hit by the ray o + t d, t in [t0, t1], with the weights of its corners 1 and 2;
  // -1 when none is.
  int intersect(const double o[3], const float d[3], double t0, double t1, float& a, float& b) const;
  // The face nearest to p within the limit, scored by its corners and edges, with the weights of
  // the nearest corner or edge point; -1 when no face is near enough.
  int nearest(const float p[3], float limit, float weights[3]) const;
};
