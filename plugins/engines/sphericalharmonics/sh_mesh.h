// The sample points of a baked mesh: world-space positions and normals of its vertices (or of its
// normals), the triangles between them, and the arrays a bake fills for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/engines/sphericalharmonics/sh_basis.h"
#include "sdk/math/transform.h"

namespace nyra_SphericalHarmonics {

// What a mesh gives of itself: counts, vertices, normals and, per face, three vertex indices and
// three normal indices.
struct ShMeshSource {
  int numVertices = 0, numFaces = 0, numNormals = 0;
  const Vector* vertices = nullptr;
  const Vector* normals = nullptr;
  const int* faces = nullptr;
  const int* normalFaces = nullptr;
};

// A hit recorded in the occlusion pass: the object (its place in the sorted objects), the face of
// that object and the diffuse colour there.
struct ShHitRecord {
  int object;
  int face;
  ShHitColor color;
};

// One baked object. In per-vertex mode the offset normals are the shading normals.
struct ShMeshObject {
  int nodeKey = -1;
  int index = -1;
  std::string name;
  // The node plug-in the object was collected from (not owned).
  const void* node = nullptr;
  int numFunctions = 0, numNormals = 0, numFaces = 0;
  std::vector<Vector> positions, shadingNormals, offsetNormals;
  std::vector<int> faces;
  // Occlusion (numFunctions x K), then in the interreflected modes the accumulated transfer, the
  // previous and the current bounce (numFunctions x K x 3 each, RGB interleaved).
  std::vector<float> block;
  float* occlusion = nullptr;
  float* transfer = nullptr;
  float* previousBounce = nullptr;
  float* currentBounce = nullptr;
  // One bit per (sample point, direction) and one record list per thread, with hit recording.
  std::vector<uint8_t> hitBits;
  std::vector<std::vector<ShHitRecord>> hitLists;

  const Vector& offsetNormal(int i) const {
    return offsetNormals.empty() ? shadingNormals[size_t(i)] : offsetNormals[size_t(i)];
  }
  // Allocates the zeroed arrays of a bake of K coefficients: occlusion alone, or with the three
  // RGB arrays. False when they would not fit in memory.
  bool allocate(int K, bool interreflected);
};

// The normal matrix of M: the columns c1 x c2, c2 x c0, c0 x c1 of M's columns c0, c1, c2.
NUtils::Matrix shNormalMatrix(const NUtils::Matrix& m);

// Prepares the sample points of a mesh under the node transform: one per vertex (the vertex's
// smooth normal, the sum of its corners' normals) or, per normal, one per normal index at its
// vertex, offset along the vertex's smooth normal and shaded with the normal itself. False, with
// the reason, when the mesh's indices do not fit its arrays.
bool prepareShMesh(const ShMeshSource& mesh, const NUtils::TraceTransform& tm, bool perNormal, ShMeshObject& out,
                   std::string& error);

}  // namespace nyra_SphericalHarmonics
