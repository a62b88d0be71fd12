/*
 * Answers what the renderer asks of a mesh hit: its shading, texture coordinates, bent normals and
 * motion. A hit's shade data passes shading to the instance's material, or samples the instance's
 * BSDF when there is none. The mapping and normal queries read the mesh and transform of the hit's
 * time sample. With N = 1 some of them also read the next sample and mix the two by the ray's
 * time. DefMeshInfo::shadePoint works the other way round: it makes up a hit at a given face
 * point, backs it with a temporary MeshShadeData and runs a shader on it.
 */
#include "plugins/geometry/meshbase/shadedata.h"

#include <algorithm>
#include <cmath>

#include "core/renderer.h"

namespace NUtils {

// The sampler obtained here has to go back through deleteBSDF, which both branches reach; with no
// sampler the context's result stays untouched.
void BSDFShadeable::shade(NyraContext& rc) {
  BSDFSampler* sampler = newBSDF(rc, 0);
  if (!sampler) return;
  // A shadow ray needs just the transparency, so no light is evaluated. Alpha is the complement
  // per channel, held at zero from below: a transparency of 0.3 gives 0.7, and 1.2 gives 0 instead
  // of -0.2.
  if (rc.rayFlags & rayFlagShadow) {
    const Color t = sampler->getBSDFTransparency(rc);
    rc.result.color.makeZero();
    rc.result.transparency = t;
    rc.result.alpha = Color(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
    rc.result.alphaTransparency = t;
  } else {
    // The direct light is kept aside and added after the trace call, so it adds to whatever that
    // call leaves in the result colour.
    const Color c = rc.evalLight(sampler);
    sampler->traceBSDFForward(rc, 1);
    rc.result.color += c;
  }
  deleteBSDF(rc, sampler);
}

// The object has several interface bases at different addresses, so each cast picks the matching
// part. EXT_BSDF is answered with the owner's own BSDF object, which is null when it has none.
PluginInterface* BaseShadeData::newInterface(InterfaceID id) {
  switch (id) {
    case EXT_BSDF: return owner->bsdf;
    case EXT_DEFAULT_SHADE_DATA: return static_cast<DefaultNyraShadeData*>(this);
    case EXT_LIGHT_LIST: return static_cast<LightListInterface*>(this);
    default: return NyraShadeData::newInterface(id);
  }
}

// A material takes over completely; the BSDF path runs just for an instance without one.
void BaseShadeData::shade(NyraContext& rc) {
  if (owner->material) {
    owner->material->shade(rc);
    return;
  }
  BSDFShadeable::shade(rc);
}

BSDFSampler* BaseShadeData::newBSDF(const NyraContext& rc, int flags) {
  return owner->bsdf ? owner->bsdf->newBSDF(rc, flags) : nullptr;
}

void BaseShadeData::deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) {
  if (owner->bsdf) owner->bsdf->deleteBSDF(rc, sampler);
}

// An attribute with empty text is answered like a missing one, with null. The text is handed out
// as the pointer the owner's buffer gives, without a copy made here.
const char* BaseShadeData::getUserAttribute(const char* name) {
  if (!name) return nullptr;
  CharStringBuf* value = owner->userAttributes.find(name);
  if (!value) return nullptr;
  const char* text = value->storage();
  return text && text[0] ? text : nullptr;
}

namespace {

Transform toFloatTransform(const TraceTransform& t) { return Transform(t.m, t.offs.toVector()); }

// Only the linear part of the inverse transform reaches the mesh, since derivatives do not depend
// on the offset. The three derivative vectors become the matrix columns and the uvw becomes the
// offset.
Transform uvwTransform(MeshInfo* m, const NyraContext& rc, int channel, const TraceTransform& inverse) {
  const Transform inv = toFloatTransform(inverse);
  Vector cols[3];
  Vector uvw;
  m->getUVWTransform(rc, channel, inv.m, cols, uvw);
  return Transform(Matrix(cols[0], cols[1], cols[2]), uvw);
}

// Vectors of length 1e-12 or less come back as they are, which keeps a zero normal from being
// divided by zero.
Vector unitAboveTiny(const Vector& v) {
  const float len = v.length();
  return len > 1e-12f ? v / len : v;
}

}  // namespace

template <int N>
void BaseMeshShadeData<N>::getUVWTransform(Transform& result, const NyraContext& rc, int channel) {
  MeshInfo* a = sampleMesh();
  if (!a) {
    result = Transform(1);
    return;
  }
  // sampleMesh() checks the index against the mesh list alone, so the transform tables must be at
  // least as long as that list.
  const Transform t0 = uvwTransform(a, rc, channel, mesh()->inverseTransforms[size_t(interval)]);
  MeshInfo* b = nextMesh();
  if (!N || !b) {
    result = t0;
    return;
  }
  const Transform t1 = uvwTransform(b, rc, channel, mesh()->inverseTransforms[size_t(nextSample())]);
  const float f = blend(rc);
  for (int j = 0; j < 3; ++j) result.m.f[j] = t0.m.f[j] * (1.0f - f) + t1.m.f[j] * f;
  result.offs = t0.offs * (1.0f - f) + t1.offs * f;
}

template <int N>
void BaseMeshShadeData<N>::getUVW(Vector& result, const NyraContext& rc, int channel) {
  MeshInfo* a = N ? sampleMesh() : (mesh()->meshes.empty() ? nullptr : mesh()->meshes[0]);
  if (!a) {
    result = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  result = a->getUVW(rc, channel);
  MeshInfo* b = nextMesh();
  if (N && b) {
    const float f = blend(rc);
    result = result * (1.0f - f) + b->getUVW(rc, channel) * f;
  }
}

// The bent normal is computed once, on the start mesh in object space; motion enters through the
// two samples' normal matrices, not through a second mesh.
template <int N>
void BaseMeshShadeData<N>::getChamferedNormal(Vector& result, const NyraContext& rc, float radius) {
  MeshInfo* m = sampleMesh();
  if (!m) {
    result = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  const float* w = rc.isData.weights;
  const Vector n = m->getChamferedNormal(rc.isData.faceIndex, Vector(w[0], w[1], w[2]), radius, 1);
  Vector r = transformVector(mesh()->normalMatrices[size_t(interval)], n);
  if (N && nextSample() != interval) {
    const float f = blend(rc);
    r = r * (1.0f - f) + transformVector(mesh()->normalMatrices[size_t(nextSample())], n) * f;
  }
  // The mix of two unit vectors is shorter than one: two normals at a right angle mixed half and
  // half have length 0.71. Hence the normalization comes after the blend, and the flip for the
  // back side last.
  r = unitAboveTiny(r);
  result = rc.backSide ? -r : r;
}

// The pixel's world-space steps dPdx and dPdy are taken to object space first, because the mesh
// works there. The start sample serves for the whole interval, and a back-side hit negates both
// derivatives to match its flipped normal.
template <int N>
void BaseMeshShadeData<N>::getNormalDerivatives(const NyraContext& rc, Vector& d1, Vector& d2) {
  MeshInfo* m = sampleMesh();
  if (!m) {
    d1 = d2 = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  const Matrix& inv = mesh()->inverseTransforms[size_t(interval)].m;
  const Matrix& nm = mesh()->normalMatrices[size_t(interval)];
  const int f = rc.isData.faceIndex;
  d1 = m->getNormalDerivative(f, transformVector(inv, rc.dPdx), nm);
  d2 = m->getNormalDerivative(f, transformVector(inv, rc.dPdy), nm);
  if (rc.backSide) {
    d1 = -d1;
    d2 = -d2;
  }
}

// Follows the hit's face and weights from the start mesh to the end mesh and scales the
// world-space move to the length of the frame. A move of 2 units over a span of 0.5 in a frame
// window of 1 gives 4. The zero written first is the answer of every early return.
template <int N>
void BaseMeshShadeInstance<N>::getVelocity(Vector& result, const NyraContext& rc) {
  result = Vector(0.0f, 0.0f, 0.0f);
  if (!N) return;
  BaseMeshInstance* o = this->owner;
  const int i = this->interval;
  if (i + 1 >= o->sampleCount) return;
  MeshInfo* a = size_t(i) < o->meshes.size() ? o->meshes[size_t(i)] : nullptr;
  MeshInfo* b = size_t(i) < o->nextMeshes.size() ? o->nextMeshes[size_t(i)] : nullptr;
  if (!a || !b) return;
  const int f = rc.isData.faceIndex;
  const Vector w = this->weights(rc);
  const Vector p0 = transformPoint(o->transforms[size_t(i)], a->getInterpolatedPoint(f, w));
  const Vector p1 = transformPoint(o->transforms[size_t(i + 1)], b->getInterpolatedPoint(f, w));
  const NyraFrameData* fd = rc.core ? &rc.core->getFrameData() : nullptr;
  const double window = fd ? fd->frameEnd - fd->frameStart : 0.0;
  const double span = o->times[size_t(i + 1)] - o->times[size_t(i)];
  // Two samples at the same time would divide by zero. Without a core the window is 0, so the
  // velocity comes out as zero too.
  if (span == 0.0) return;
  result = (p1 - p0) * float(window / span);
}

// The parent's answer wins even for the mapping interface; this object offers its own mapping when
// the parent gives null.
PluginInterface* MeshShadeData::newInterface(InterfaceID id) {
  if (parent) {
    if (PluginInterface* i = parent->newInterface(id)) return i;
  }
  return id == EXT_MAPPED_SURFACE ? static_cast<MappedSurface*>(this) : nullptr;
}

::MapChannel* MeshShadeData::findChannel(int channel) {
  // Channels are matched by their own index, not by their position in the mesh's list, and the
  // first match counts.
  if (!mesh) return nullptr;
  const int n = mesh->getNumMapChannels();
  for (int i = 0; i < n; ++i) {
    ::MapChannel* c = mesh->getMapChannel(i);
    if (c && c->index == channel) return c;
  }
  return nullptr;
}

void MeshShadeData::getUVW(Vector& result, const NyraContext& rc, int channel) {
  ::MapChannel* c = findChannel(channel);
  result = Vector(0.0f, 0.0f, 0.0f);
  if (c) c->getUVW(result, rc);
}

float MeshShadeData::getLastVertexWeight(const NyraContext& rc, int channel) {
  ::MapChannel* c = findChannel(channel);
  return c ? c->getLastVertexWeight(rc) : 1.0f;
}

// The channel gives the derivatives in the mesh's space; multiplying them by the inverse of the
// frame expresses them in the frame's space. With a frame that scales by 2, a first column of (4,
// 0, 0) becomes (2, 0, 0).
void MeshShadeData::getUVWTransform(Transform& result, const NyraContext& rc, int channel) {
  ::MapChannel* c = findChannel(channel);
  if (!c) {
    result = Transform(1);
    return;
  }
  Transform t;
  c->getUVWTransform(rc, t, *mesh);
  result.offs = t.offs;
  result.m = t.m;
  if (!frame) return;
  // Rows of the inverse of the frame (columns a, b, c); a singular frame leaves the derivatives
  // as they are.
  const Vector& a = frame->f[0];
  const Vector& b = frame->f[1];
  const Vector& cc = frame->f[2];
  auto crossD = [](const Vector& x, const Vector& y) {
    return Vector(float(double(x.y) * y.z - double(x.z) * y.y), float(double(x.z) * y.x - double(x.x) * y.z),
                  float(double(x.x) * y.y - double(x.y) * y.x));
  };
  const Vector bc = crossD(b, cc), ca = crossD(cc, a), ab = crossD(a, b);
  const float det = float(double(a.x) * bc.x + double(a.y) * bc.y + double(a.z) * bc.z);
  if (det == 0.0f || !std::isfinite(det)) return;
  const Vector r0 = bc / det, r1 = ca / det, r2 = ab / det;
  const float r[3][3] = {{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}};
  // Reads the columns from t and not from result, whose columns are overwritten one by one in this
  // loop.
  for (int j = 0; j < 3; ++j) result.m.f[j] = t.m.f[0] * r[0][j] + t.m.f[1] * r[1][j] + t.m.f[2] * r[2][j];
}

}  // namespace NUtils

using namespace NUtils;

// An invalid face returns before the context is changed. The point given by the caller, if any,
// replaces the interpolated one, and a given normal replaces both the shading and the face normal.
void DefMeshInfo::shadePoint(NyraContext& rc, int face, const Vector& w, int fromCamera, int rayType, double time,
                             const TraceTransform& tm, const Matrix& normalMatrix, Shadeable* shader,
                             PluginBase* baseShadeData, PluginBase* shadeInstance, const Vector* normal,
                             const TracePoint* point) {
  if (!faceValid(face)) return;
  const Vector p0 = transformPoint(tm, vertex(face, 0));
  const Vector p1 = transformPoint(tm, vertex(face, 1));
  const Vector p2 = transformPoint(tm, vertex(face, 2));
  const TracePoint P = point ? *point : TracePoint(p0 * w.x + p1 * w.y + p2 * w.z);
  Vector n, g;
  if (normal) {
    n = g = *normal;
  } else {
    n = transformVector(normalMatrix, getInterpolatedNormal(face, w));
    g = transformVector(normalMatrix, getFaceNormal(face));
  }
  // A vanishing normal borrows the other one, so the hit has no direction just when both vanish.
  if (n.lengthSqr() < 1e-12f && !(g.lengthSqr() < 1e-12f)) n = g;
  if (g.lengthSqr() < 1e-12f && !(n.lengthSqr() < 1e-12f)) g = n;
  TracePoint origin = P;
  Vector dir = -n;
  // By default the ray starts on the point and looks against the normal, which makes the hit
  // distance 0. From the camera it starts at the camera, so a point 5 units away gets a distance
  // of 5.
  if (fromCamera) {
    const TracePoint cam = rc.core ? rc.core->getFrameData().camToWorld.offs : TracePoint(0.0, 0.0, 0.0);
    origin = cam;
    const Vector d(float(P.x - cam.x), float(P.y - cam.y), float(P.z - cam.z));
    const float len = d.length();
    dir = len > 0.0f ? d / len : d;
  }
  // The ray, its type and its time are set after init, so that init cannot overwrite them.
  rc.init(rc.services, rc.threadIndex);
  rc.setRay(origin, dir, 0.0, double(1e18f));
  rc.rayInfo = rayType;
  rc.timeFraction = time;
  // This object lives on the stack and its frame points into the caller's transform; the hit may
  // refer to it just until the shader returns.
  MeshShadeData sd(&tm.m, this, baseShadeData);
  IntersectionData data;
  data.faceIndex = face;
  data.weights[0] = w.x;
  data.weights[1] = w.y;
  data.weights[2] = w.z;
  data.shadeData = &sd;
  data.shadeDataInterface = &sd;
  data.shadeInstance = shadeInstance;
  const double dd = dot(dir, dir);
  const double along = double(float(P.x - origin.x)) * dir.x + double(float(P.y - origin.y)) * dir.y +
                       double(float(P.z - origin.z)) * dir.z;
  data.distance = dd > 0.0 ? along / dd : 0.0;
  data.point = P;
  data.gnormal = g;
  data.normal = n;
  data.triangle[0] = p0;
  data.triangle[1] = p1 - p0;
  data.triangle[2] = p2 - p0;
  rc.setRayResult(true, &data, 0);
  if (shader) shader->shade(rc);
  // The temporary shade data ends here.
  rc.isData.shadeData = nullptr;
  rc.isData.shadeDataInterface = nullptr;
}

namespace NUtils {

// The template methods defined in this file exist for these values of N alone; another N would not
// link.
template class BaseMeshShadeData<0>;
template class BaseMeshShadeData<1>;
template class BaseShadeInstance<0>;
template class BaseShadeInstance<1>;
template class BaseShadeInstanceReferenceMesh<0>;
template class BaseShadeInstanceReferenceMesh<1>;
template class BaseMeshShadeInstance<0>;
template class BaseMeshShadeInstance<1>;

}  // namespace NUtils
