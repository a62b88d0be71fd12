/*
 * Turns a mesh and its node transform into the world-space sample points of a bake, and allocates
 * the arrays the bake fills. prepareShMesh checks the indices, sums a smooth normal per vertex,
 * then emits one point per vertex or per normal. It sets numFunctions, which allocate multiplies
 * by the coefficient count, so it has to run first.
 */
#include "plugins/engines/sphericalharmonics/sh_mesh.h"

#include <new>

namespace nyra_SphericalHarmonics {

using NUtils::Matrix;
using NUtils::TraceTransform;

namespace {

// A zero vector stays zero instead of being divided by its length.
Vector unit(const Vector& v) {
  const float len = float(v.length());
  return len > 0.0f ? v / len : Vector(0.0f, 0.0f, 0.0f);
}

Vector place(const TraceTransform& tm, const Vector& p) {
  const Vector q = tm.m * p;
  return Vector(double(q.x) + tm.offs.x, double(q.y) + tm.offs.y, double(q.z) + tm.offs.z);
}

bool indicesFit(const int* list, int64_t n, int limit) {
  for (int64_t k = 0; k < n; ++k)
    if (list[k] < 0 || list[k] >= limit) return false;
  return true;
}

}  // namespace

bool ShMeshObject::allocate(int K, bool interreflected) {
  const int64_t per = int64_t(numFunctions) * K;
  const int64_t total = interreflected ? per * 10 : per;
  // The limit of 2^34 floats is 64 GiB.
  if (per < 0 || total > int64_t(1) << 34) return false;
  try {
    block.assign(size_t(total), 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The pointers lead into block, so resizing it would leave them dangling. With per = 1600 the
  // arrays start at 0, 1600, 6400 and 11200 of 16000 floats.
  occlusion = block.data();
  transfer = interreflected ? block.data() + per : nullptr;
  previousBounce = interreflected ? block.data() + 4 * per : nullptr;
  currentBounce = interreflected ? block.data() + 7 * per : nullptr;
  return true;
}

// Needs no inverse, so it also works for a singular matrix. Lengths are not kept, which is why
// results go through unit.
Matrix shNormalMatrix(const Matrix& m) {
  Matrix n;
  n.f[0] = NUtils::crossProduct(m.f[1], m.f[2]);
  n.f[1] = NUtils::crossProduct(m.f[2], m.f[0]);
  n.f[2] = NUtils::crossProduct(m.f[0], m.f[1]);
  return n;
}

bool prepareShMesh(const ShMeshSource& mesh, const TraceTransform& tm, bool perNormal, ShMeshObject& out,
                   std::string& error) {
  const int nv = mesh.numVertices, nf = mesh.numFaces, nn = mesh.numNormals;
  if (nv < 0 || nf < 0 || nn < 0 || (nv > 0 && !mesh.vertices) || (nf > 0 && !mesh.faces)) {
    error = "the mesh has no vertex or face data";
    return false;
  }
  if (!indicesFit(mesh.faces, int64_t(nf) * 3, nv)) {
    error = "a face vertex index is out of range";
    return false;
  }
  // Normals without indices, or the reverse, count as no normals.
  const bool withNormals = nn > 0 && mesh.normals && mesh.normalFaces;
  if (withNormals && !indicesFit(mesh.normalFaces, int64_t(nf) * 3, nn)) {
    error = "a face normal index is out of range";
    return false;
  }
  if (perNormal && !withNormals) {
    error = "the mesh has no normals";
    return false;
  }
  const Matrix normalMatrix = shNormalMatrix(tm.m);
  // The smooth normal of each vertex: the sum of the normals its corners select (the faces' own
  // normals for a mesh without normals).
  std::vector<Vector> smooth(size_t(nv), Vector(0.0f, 0.0f, 0.0f));
  for (int f = 0; f < nf; ++f) {
    const int* v = mesh.faces + 3 * f;
    // Left unnormalised: its length is twice the triangle's area, so larger faces weigh more in
    // the sum.
    const Vector faceNormal = NUtils::crossProduct(mesh.vertices[v[1]] - mesh.vertices[v[0]],
                                                   mesh.vertices[v[2]] - mesh.vertices[v[0]]);
    for (int c = 0; c < 3; ++c)
      smooth[size_t(v[c])] += withNormals ? mesh.normals[mesh.normalFaces[3 * f + c]] : faceNormal;
  }
  // All checks lie above, so a refused mesh leaves out untouched.
  out.numNormals = nn;
  out.numFaces = nf;
  out.positions.clear();
  out.shadingNormals.clear();
  out.offsetNormals.clear();
  if (!perNormal) {
    out.numFunctions = nv;
    out.positions.resize(size_t(nv));
    out.shadingNormals.resize(size_t(nv));
    for (int i = 0; i < nv; ++i) {
      out.positions[size_t(i)] = place(tm, mesh.vertices[i]);
      out.shadingNormals[size_t(i)] = unit(normalMatrix * smooth[size_t(i)]);
    }
    out.faces.assign(mesh.faces, mesh.faces + 3 * size_t(nf));
    return true;
  }
  out.numFunctions = nn;
  std::vector<Vector> position(size_t(nn), Vector(0.0f, 0.0f, 0.0f)), offset(size_t(nn), Vector(0.0f, 0.0f, 0.0f));
  for (int k = 0; k < 3 * nf; ++k) {
    // If several corners share a normal, the last one decides its position. A normal used by no
    // corner keeps the zero vectors.
    position[size_t(mesh.normalFaces[k])] = mesh.vertices[mesh.faces[k]];
    offset[size_t(mesh.normalFaces[k])] = smooth[size_t(mesh.faces[k])];
  }
  out.positions.resize(size_t(nn));
  out.offsetNormals.resize(size_t(nn));
  out.shadingNormals.resize(size_t(nn));
  for (int i = 0; i < nn; ++i) {
    out.positions[size_t(i)] = place(tm, position[size_t(i)]);
    out.offsetNormals[size_t(i)] = unit(normalMatrix * offset[size_t(i)]);
    out.shadingNormals[size_t(i)] = unit(normalMatrix * mesh.normals[i]);
  }
  // Sample points are normals here, so the triangles must use normal indices.
  out.faces.assign(mesh.normalFaces, mesh.normalFaces + 3 * size_t(nf));
  return true;
}

}  // namespace nyra_SphericalHarmonics
