// The private face trees of the mesh information: the object-space tree of one mesh at one time
// and the motion-blur tree of a pair of meshes.
#pragma once

#include "plugins/geometry/meshbase/meshinfo.h"
#include "raytrees/mbtree.h"
#include "raytrees/sdtree.h"

// One face of the owning mesh, read through the tree's face context (the DefMeshInfo).
struct MeshInfoFace {
  int face = 0;
  void getVertices(const void* context, float v[9]) const {
    const DefMeshInfo& mesh = *static_cast<const DefMeshInfo*>(context);
    for (int c = 0; c < 3; ++c) {
      const NUtils::Vector p = mesh.vertex(face, c);
      v[3 * c] = p.x;
      v[3 * c + 1] = p.y;
      v[3 * c + 2] = p.z;
    }
  }
};

class MeshInfoTree : public NUtils::SDTree<MeshInfoFace, 1000, 1000> {};

// The motion-blur tree of a mesh pair: its moving triangles run from the start mesh (time 0) to
// the motion-end mesh (time 1) and carry their face index as id.
class MeshInfoTree_mb : public NUtils::MBTree {};

// The static query over a mesh tree. The ray's segment [segStart, segEnd] bounds the hit; the
// hit id of face f is (tag << 16) ^ f. On a hit the ray's hit distance, weights, id and face index
// are written (the hit primitive is left to the caller) and 1 is answered.
int intersectMeshTree(const MeshInfoTree& tree, const DefMeshInfo& mesh, NUtils::RayQuery& ray, int tag);
