/*
 * Answers shading queries for one face of a voxel straight from its raw channels. The UVW queries
 * go through voxelUVWCorners, which finds the value channel, follows its depID to the UVW faces
 * and checks the indices before copying. When it fails, each caller returns its own fallback.
 * Nothing is cached or changed in the voxel.
 */
#include "plugins/geometry/meshfile/voxelshading.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace NUtils {
namespace {

// Three 32-bit words of element `index` of a channel of 12-byte elements, when it has one.
bool readTriple(const MeshChannel* ch, int index, uint32_t out[3]) {
  if (!ch || !ch->data || ch->elementSize != 12 || index < 0 || index >= ch->numElements) return false;
  std::memcpy(out, static_cast<const unsigned char*>(ch->data) + size_t(index) * 12, 12);
  return true;
}

// Checks nothing: the caller has to compare the index and the element size with the channel first.
Vector readVector(const MeshChannel& ch, uint32_t index) {
  float v[3];
  std::memcpy(v, static_cast<const unsigned char*>(ch.data) + size_t(index) * 12, 12);
  return Vector(v[0], v[1], v[2]);
}

// Each derivative from one edge when the UVW triangle has no area: the first edge along which
// the coordinate changes.
Vector edgeQuotient(const Vector& e1, float d1, const Vector& e2, float d2) {
  // With changes of 0 along e1 and 2 along e2, the result is e2 / 2.
  if (std::fabs(d1) > 1e-6f) return e1 / d1;
  if (std::fabs(d2) > 1e-6f) return e2 / d2;
  return Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace

bool voxelUVWCorners(MeshVoxel& voxel, int channel, int face, Vector corners[3]) {
  const MeshChannel* values = voxel.findChannel(MESH_CHANNEL_MAP_BASE + channel);
  if (!values || !values->data || values->elementSize != 12) return false;
  const MeshChannel* faces = voxel.findChannel(values->depID);
  uint32_t index[3];
  if (!readTriple(faces, face, index)) return false;
  for (int c = 0; c < 3; ++c) {
    if (index[c] >= uint32_t(values->numElements)) return false;
    corners[c] = readVector(*values, index[c]);
  }
  return true;
}

Vector voxelUVW(MeshVoxel& voxel, int channel, int face, const float weights[3]) {
  Vector t[3];
  Vector uvw(0.0f, 0.0f, 0.0f);
  if (!voxelUVWCorners(voxel, channel, face, t)) return uvw;
  // The remaining weights are not rescaled: one present corner of value 2 with weight 0.3 gives
  // 0.6.
  for (int c = 0; c < 3; ++c)
    if (t[c].x < kMissingUVW) uvw += t[c] * weights[c];
  return uvw;
}

float voxelUVWMissingWeight(MeshVoxel& voxel, int channel, int face, const float weights[3]) {
  Vector t[3];
  if (!voxelUVWCorners(voxel, channel, face, t)) return 1.0f;
  float missing = 0.0f;
  for (int c = 0; c < 3; ++c)
    if (t[c].x > kMissingUVW) missing += weights[c];
  return missing;
}

Transform voxelUVWTransform(MeshVoxel& voxel, int channel, int face, const float weights[3], const Vector& e1,
                            const Vector& e2, const Matrix& keyMatrix) {
  Vector t[3];
  if (!voxelUVWCorners(voxel, channel, face, t)) return Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f));
  const float du1 = t[1].x - t[0].x, dv1 = t[1].y - t[0].y;
  const float du2 = t[2].x - t[0].x, dv2 = t[2].y - t[0].y;
  const float det = du1 * dv2 - du2 * dv1;
  Vector dPdu, dPdv;
  // Solves e1 = du1 * dPdu + dv1 * dPdv and the same for e2; det is twice the signed UV area, and
  // dividing by a tiny one would blow up.
  if (std::fabs(det) >= 1e-12f) {
    dPdu = (e1 * dv2 - e2 * dv1) / det;
    dPdv = (e2 * du1 - e1 * du2) / det;
  } else {
    dPdu = edgeQuotient(e1, du1, e2, du2);
    dPdv = edgeQuotient(e1, dv1, e2, dv2);
  }
  Vector n = crossProduct(dPdu, dPdv);
  // Parallel derivatives leave a normal near zero, which is kept as it is rather than divided by
  // its length.
  if (n.length() >= 1e-6f) n.makeNormalized();
  Vector offset = t[0] * weights[0] + t[1] * weights[1] + t[2] * weights[2];
  if (!std::isfinite(offset.z)) offset.z = 0.0f;
  Matrix m(keyMatrix * dPdu, keyMatrix * dPdv, keyMatrix * n);
  m.makeInverse0();
  return Transform(m, offset);
}

VoxelFaceInfo voxelFaceInfo(MeshVoxel& voxel, int face) {
  VoxelFaceInfo info;
  uint32_t words[3];
  if (!readTriple(voxel.findChannel(MESH_CHANNEL_FACE_INFO), face, words)) return info;
  info.infoWord = int(words[0]);
  info.edgeVisibility = int(words[1] & 7u);
  info.mtlID = int(words[2]);
  return info;
}

}  // namespace NUtils
