/*
 * Turns displacement settings into offsets, normals and edge subdivision rates for a mesh with one
 * or more motion samples. readDisplacementParams resolves the settings for a frame and ends with
 * the clamp range; the instance then works on its own copy. A textured query shades a
 * DisplacementMeshShader at a face point through evaluate, and finish adds the shift, clamps and,
 * for vector displacement, re-expresses the offset along the face's edges and normal. Timed
 * queries first pick an interval between two samples and blend across it. The renderer that the
 * progress, abort and view-dependent queries read is set by compileGeometry and dropped by
 * clearGeometry.
 */
#include "plugins/geometry/meshbase/displacement.h"

#include <algorithm>
#include <cmath>

#include "core/camera.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/rayserver.h"
#include "core/shading/thread_context.h"

namespace NUtils {

namespace {

// 2c - 1, evaluated as (c - 1) + c.
float signedComponent(float c) { return (c - 1.0f) + c; }

// Above the maximum: the maximum; else not above the minimum: the minimum (so a reversed range
// sends everything to one of its ends).
float clampTo(float x, float lo, float hi) {
  if (x > hi) return hi;
  // NaN fails this comparison too and comes back as the minimum.
  if (!(x > lo)) return lo;
  return x;
}

// The products are taken in double because they nearly cancel for almost parallel vectors, where
// float would lose most digits.
Vector crossD(const Vector& a, const Vector& b) {
  return Vector(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                float(double(a.x) * b.y - double(a.y) * b.x));
}

// The inverse of the matrix of columns c0, c1, c2 by the adjugate; false when it is singular or
// not finite.
bool invertColumns(const Vector& c0, const Vector& c1, const Vector& c2, Matrix& out) {
  // Each row is perpendicular to the two columns it must cancel: r0 gives 0 against c1 and c2, and
  // d against c0, so dividing by d leaves 1.
  const Vector r0 = crossD(c1, c2), r1 = crossD(c2, c0), r2 = crossD(c0, c1);
  const float d = dot(c0, r0);
  if (d == 0.0f || !std::isfinite(d)) return false;
  out.setRow(0, r0 / d);
  out.setRow(1, r1 / d);
  out.setRow(2, r2 / d);
  for (int j = 0; j < 3; ++j) {
    // A tiny but non-zero determinant passes the test above and can still overflow the divisions.
    if (!std::isfinite(out.f[j].x) || !std::isfinite(out.f[j].y) || !std::isfinite(out.f[j].z)) return false;
  }
  return true;
}

// The derivatives of the channel's uvw by the object-space position at the context's hit, as the
// columns of a matrix; false when the mesh has no such channel.
bool channelDerivatives(MeshInfo* mesh, const NyraContext& rc, int mapChannel, Matrix& m) {
  // A null mesh also gives null here, so callers may pass the result of meshAt unchecked.
  auto* def = dynamic_cast<DefMeshInfo*>(mesh);
  if (!def) return false;
  const int i = def->findMapChannel(mapChannel);
  ::MapChannel* channel = i >= 0 ? def->getMapChannel(i) : nullptr;
  if (!channel) return false;
  Vector d[3];
  channel->getDerivatives(rc, d, *def);
  m = Matrix(d[0], d[1], d[2]);
  return true;
}

// Inverting the derivatives of uvw by position gives the derivatives of position by u, v and w as
// columns. Normalising drops the texture's density: a channel running at 2 units of u per unit of
// length gives a column of length 0.5, which becomes 1.
Matrix tangentFrameOf(const Matrix& m) {
  Matrix t;
  if (!invertColumns(m.f[0], m.f[1], m.f[2], t)) return Matrix(1);
  for (int j = 0; j < 3; ++j) {
    const float len = t.f[j].length();
    if (len > 1e-12f) t.f[j] = t.f[j] / len;
  }
  return t;
}

ProgressCallback* progressOf(NyraRenderer* renderer) {
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  return sd ? sd->progress : nullptr;
}

}  // namespace

Matrix blendMatrices(const Matrix& a, const Matrix& b, float s) {
  return Matrix(a.f[0] * (1.0f - s) + b.f[0] * s, a.f[1] * (1.0f - s) + b.f[1] * s, a.f[2] * (1.0f - s) + b.f[2] * s);
}

void computeDisplacementRange(DisplacementParams& p) {
  Vector lo(0.0f, 0.0f, 0.0f), hi(0.0f, 0.0f, 0.0f);
  if (p.colorTex) {
    AColor a, b;
    if (p.useBounds) {
      // Only the colour components are read below; the alphas have no effect on the range.
      a = AColor(p.minBound, 0.0f);
      b = AColor(p.maxBound, 1.0f);
    } else {
      p.colorTex->getTexColorBounds(a, b);
    }
    if (p.vectorDisplacement) {
      // Red and green are centred, so 0.5 means no sideways move, while blue is taken as it
      // stands. DisplacementMeshShader::evaluate uses the same mapping; if the two differed, the
      // clamp would cut valid values.
      lo = Vector(signedComponent(a.color.r), signedComponent(a.color.g), a.color.b);
      hi = Vector(signedComponent(b.color.r), signedComponent(b.color.g), b.color.b);
    } else {
      lo.z = (a.color.r + a.color.g + a.color.b) / 3.0f;
      hi.z = (b.color.r + b.color.g + b.color.b) / 3.0f;
    }
  } else if (p.floatTex) {
    if (p.useBounds) {
      // A float texture has one value, so the widest span over the three components is used.
      lo.z = std::min({p.minBound.r, p.minBound.g, p.minBound.b});
      hi.z = std::max({p.maxBound.r, p.maxBound.g, p.maxBound.b});
    } else {
      p.floatTex->getTexFloatBounds(lo.z, hi.z);
    }
  }
  // With amount -2, shift 1 and z bounds 0 and 1, a.z is 1 and b.z is -1; ordering them below
  // gives the range -1 to 1.
  const Vector a(lo.x * p.amount, lo.y * p.amount, lo.z * p.amount + p.shift);
  const Vector b(hi.x * p.amount, hi.y * p.amount, hi.z * p.amount + p.shift);
  // A negative amount turns the range round; its ends stay ordered, so the clamp keeps values.
  p.minDisplacement = Vector(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
  p.maxDisplacement = Vector(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

DisplacementParams& readDisplacementParams(NyraParameterList* list, const DisplacementParams& cached,
                                           const int& useGlobals, NyraRenderer* renderer, DisplacementParams& out) {
  if (list) {
    const double time = renderer ? renderer->getFrameData().t : 0.0;
    list->cacheParams(time, TracePoint(0.0, 0.0, 0.0));
  }
  // The copy has to follow cacheParams: cached and useGlobals are references to values bound to
  // the list, and an earlier copy would miss what it has just written.
  out = cached;
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  if (useGlobals && sd) {
    const NyraParams::Displacement& g = sd->displacement;
    out.viewDependent = g.viewDependent;
    out.edgeLength = g.edgeLength;
    out.maxSubdivs = g.maxSubdivs;
    // The global amount scales the shift as well, so the whole offset grows in proportion: amount
    // 2 and shift 0.5 under a global amount of 3 become 6 and 1.5.
    out.amount *= g.amount;
    out.shift *= g.amount;
  }
  // With displacement off in the render options the surface stays where the mesh is.
  if (sd && !sd->options.geom_displacement) {
    // The texture pointers stay set, so queries still sample them; the zero amount and shift bring
    // finite values and their range to zero.
    out.amount = 0.0f;
    out.shift = 0.0f;
    out.waterLevel = -1e30f;
  }
  // Comes last because the range depends on the final amount and shift.
  computeDisplacementRange(out);
  return out;
}

Vector* DisplacementMeshShader::evaluate(NyraContext& rc) {
  // The pixel footprint at the point: the viewing distance times the width of a pixel at
  // distance 1.
  float footprint = 0.0f;
  if (rc.core) {
    const NyraFrameData& fd = rc.core->getFrameData();
    footprint = float(rc.hitDistance) * frameFovFactor(fd) / float(frameImageWidth(fd));
  }
  Vector* diffs[2] = {&rc.dPdx, &rc.dPdy};
  for (int k = 0; k < 2; ++k) {
    Vector t = rc.surfaceTangent(k);
    const float len = t.length();
    // A tangent shorter than 1e-6 keeps its length, which avoids dividing by almost nothing.
    if (len >= 1e-6f) t = t / len;
    *diffs[k] = t * footprint;
  }
  result = Vector(0.0f, 0.0f, 0.0f);
  if (params->colorTex) {
    const AColor c = params->colorTex->getTexColor(rc);
    if (params->vectorDisplacement) {
      result = Vector(signedComponent(c.color.r), signedComponent(c.color.g), c.color.b);
    } else {
      result.z = (c.color.r + c.color.g + c.color.b) / 3.0f;
    }
  } else if (params->floatTex) {
    result.z = params->floatTex->getTexFloat(rc);
  }
  result = result * params->amount;
  // Points into the shader itself: the value lasts until the next evaluate and no longer than the
  // shader.
  return &result;
}

BaseDisplacedMeshInstance::BaseDisplacedMeshInstance(PluginBase* meshPlugin, PluginBase* source_,
                                                     MaterialInterface* material_, BSDFInterface* bsdf_,
                                                     int nodeKey_, VolumetricInterface* volume_,
                                                     NyraPluginList* lightList_, const TraceTransform& baseTransform_,
                                                     int objectID_, const char* userAttributes_,
                                                     int primaryVisibility_)
    : BaseMeshInstance(meshPlugin, material_, bsdf_, nodeKey_, volume_, lightList_, baseTransform_, objectID_,
                       userAttributes_, primaryVisibility_),
      source(source_) {}

void BaseDisplacedMeshInstance::setDisplacementParams(const DisplacementParams& p) {
  params = p;
  // The amount is not consulted, so a texture with amount 0 still counts as active.
  displacementActive = p.colorTex || p.floatTex || p.shift != 0.0f ? 1 : 0;
}

void BaseDisplacedMeshInstance::compileGeometry(NyraRenderer* renderer_, const TraceTransform* tms,
                                                const double* times_, int count) {
  BaseMeshInstance::compileGeometry(renderer_, tms, times_, count);
  renderer = renderer_;
}

int BaseDisplacedMeshInstance::clearGeometry(NyraRenderer* renderer_) {
  BaseMeshInstance::clearGeometry(renderer_);
  // From here on getAbort answers 0, the notifications do nothing and getEdgeSubdivs measures
  // plain length.
  renderer = nullptr;
  return 0;
}

MeshInfo* BaseDisplacedMeshInstance::meshAt(int sample) const {
  return sample >= 0 && size_t(sample) < meshes.size() ? meshes[size_t(sample)] : nullptr;
}

// Without a link for this sample its own mesh stands in for the next one, so both ends of the
// interval then share one set of faces.
MeshInfo* BaseDisplacedMeshInstance::nextMeshAt(int sample) const {
  return sample >= 0 && size_t(sample) < nextMeshes.size() ? nextMeshes[size_t(sample)] : meshAt(sample);
}

// Needs at least two samples, which the callers check first; then k + 1 is a valid sample too.
// With three samples, time 0.75 gives x = 1.5, so k = 1 and s = 0.5, while time 1 gives x = 2,
// held to k = 1 with s = 1. Time 1.25 gives s = 1.5, which extrapolates past the last sample.
void BaseDisplacedMeshInstance::intervalAt(float time, int& k, float& s) const {
  const int n = sampleCount;
  const float x = float(n - 1) * time;
  int t = int(x);
  // The cast truncates toward zero, so a negative x needs one step down to reach its floor.
  if (float(t) > x) --t;
  if (t > n - 2) {
    t = n - 2;
  } else if (t < 0) {
    t = 0;
  }
  k = t;
  s = x - float(t);
}

Vector BaseDisplacedMeshInstance::finish(Vector d, const Matrix* tangent, const Matrix* faceInverse) const {
  const Vector& lo = params.minDisplacement;
  const Vector& hi = params.maxDisplacement;
  // The shift goes in before the clamp because the range already contains it.
  d.z = clampTo(d.z + params.shift, lo.z, hi.z);
  if (params.vectorDisplacement && tangent && faceInverse) {
    // The sideways parts are clamped while still in texture axes, the axes the range was computed
    // in.
    d.x = clampTo(d.x, lo.x, hi.x);
    d.y = clampTo(d.y, lo.y, hi.y);
    // The tangent frame takes the offset from texture axes to object space, and the face inverse
    // turns that into coefficients along the first edge, the second edge and the normal. The
    // result is therefore not a plain object-space vector.
    d = transformVector(*faceInverse, transformVector(*tangent, d));
  }
  return d;
}

// Frames is a callable, so the static and timed queries share this code and the matrices are
// worked out only for vector displacement. Without a mesh the answer is the shift held to the
// range.
template <class Frames>
Vector BaseDisplacedMeshInstance::evaluate(int key, int face, const Vector& w, MeshInfo* mesh,
                                           const TraceTransform& tm, const Matrix& nm, PluginBase* shadeData,
                                           PluginBase* shadeInstance, Frames frames) const {
  if (!mesh) return finish(Vector(0.0f, 0.0f, 0.0f), nullptr, nullptr);
  ThreadShadingContext tc(renderer, key);
  NyraContext& rc = tc.context();
  DisplacementMeshShader shader(&params);
  mesh->shadePoint(rc, face, w, 1, 0x20001, 0.0, tm, nm, &shader, shadeData, shadeInstance, nullptr, nullptr);
  if (!params.vectorDisplacement) return finish(shader.result, nullptr, nullptr);
  Matrix tangent, faceInverse;
  // Must follow shadePoint: the frames are built from the hit face and weights held in rc.
  frames(rc, tangent, faceInverse);
  return finish(shader.result, &tangent, &faceInverse);
}

Vector& BaseDisplacedMeshInstance::getDisplacement(Vector& out, int key, int face, float u, float v, int) {
  // Without a texture the computed range is the single value shift, so shading and clamping would
  // change nothing.
  if (!params.colorTex && !params.floatTex) return out = Vector(0.0f, 0.0f, params.shift);
  if (sampleCount < 1) return out = finish(Vector(0.0f, 0.0f, 0.0f), nullptr, nullptr);
  BaseMeshShadeData<0> sd(0, this);
  BaseMeshShadeInstance<0> si(0, this);
  out = evaluate(key, face, Vector(1.0f - u - v, u, v), meshAt(0), transforms[0], normalMatrices[0], sd.asShadeable(),
                 static_cast<NyraShadeInstance*>(&si), [&](const NyraContext& rc, Matrix& t, Matrix& f) {
                   t = getUVWFrame(rc, 0);
                   f = getFaceFrameInverse(rc, 0);
                 });
  return out;
}

Vector& BaseDisplacedMeshInstance::getDisplacement(Vector& out, int key, int face, const float* weights,
                                                   const Vector*, SmoothedSurface* smoothing) {
  if (!params.colorTex && !params.floatTex) return out = Vector(0.0f, 0.0f, params.shift);
  if (sampleCount < 1) return out = finish(Vector(0.0f, 0.0f, 0.0f), nullptr, nullptr);
  const Vector w(weights[0], weights[1], weights[2]);
  auto frames = [&](const NyraContext& rc, Matrix& t, Matrix& f) {
    t = getUVWFrame(rc, 0);
    f = getFaceFrameInverse(rc, 0);
  };
  // The template argument decides where the shade data looks up its mesh: form 0 reads the owner's
  // firstMeshes, form 1 its meshes. Both branches evaluate the first sample.
  if (sampleCount == 1) {
    BaseSmoothedMeshShadeData<0> sd(0, this, smoothing);
    BaseMeshShadeInstance<0> si(0, this);
    out = evaluate(key, face, w, meshAt(0), transforms[0], normalMatrices[0], sd.asShadeable(),
                   static_cast<NyraShadeInstance*>(&si), frames);
  } else {
    BaseSmoothedMeshShadeData<1> sd(0, this, smoothing);
    BaseMeshShadeInstance<1> si(0, this);
    out = evaluate(key, face, w, meshAt(0), transforms[0], normalMatrices[0], sd.asShadeable(),
                   static_cast<NyraShadeInstance*>(&si), frames);
  }
  return out;
}

Vector& BaseDisplacedMeshInstance::getDisplacement(Vector& out, int key, int face, float u, float v, int,
                                                   float time) {
  if (!params.colorTex && !params.floatTex) return out = Vector(0.0f, 0.0f, params.shift);
  // One sample leaves no interval to blend, and the static form also deals with there being none.
  if (sampleCount < 2) return getDisplacement(out, key, face, u, v, 0);
  int k = 0;
  float s = 0.0f;
  intervalAt(time, k, s);
  const TraceTransform& a = transforms[size_t(k)];
  const TraceTransform& b = transforms[size_t(k + 1)];
  TraceTransform tm;
  tm.m = blendMatrices(a.m, b.m, s);
  // Each end's share in double rounded to float, the sum in float.
  auto share = [](double o, float f) { return float(o * double(f)); };
  tm.offs = TracePoint(double(share(a.offs.x, 1.0f - s) + share(b.offs.x, s)),
                       double(share(a.offs.y, 1.0f - s) + share(b.offs.y, s)),
                       double(share(a.offs.z, 1.0f - s) + share(b.offs.z, s)));
  // Blended from the two samples' own normal matrices, not derived from the blended transform.
  const Matrix nm = blendMatrices(normalMatrices[size_t(k)], normalMatrices[size_t(k + 1)], s);
  BaseMeshShadeData<1> sd(k, this);
  BaseMeshShadeInstance<1> si(k, this);
  // The face is shaded on sample k's mesh; the fraction s comes in through tm, nm and the blended
  // frames.
  out = evaluate(key, face, Vector(1.0f - u - v, u, v), meshAt(k), tm, nm, sd.asShadeable(),
                 static_cast<NyraShadeInstance*>(&si), [&](const NyraContext& rc, Matrix& t, Matrix& f) {
                   t = getUVWFrameAt(rc, k, s);
                   f = getFaceFrameInverseAt(rc, k, s);
                 });
  return out;
}

Vector& BaseDisplacedMeshInstance::getNormal(Vector& out, int, int face, float u, float v) {
  MeshInfo* m = meshAt(0);
  if (!m) return out = Vector(0.0f, 0.0f, 0.0f);
  // The transformed normal is returned at whatever length it has; callers needing a unit vector
  // must normalise it.
  return out = transformVector(normalMatrices[0], m->getInterpolatedNormal(face, Vector(1.0f - u - v, u, v)));
}

Vector& BaseDisplacedMeshInstance::getNormal(Vector& out, int, int face, float u, float v, float time) {
  if (sampleCount < 2) return getNormal(out, 0, face, u, v);
  int k = 0;
  float s = 0.0f;
  intervalAt(time, k, s);
  const Vector w(1.0f - u - v, u, v);
  MeshInfo* a = meshAt(k);
  MeshInfo* b = nextMeshAt(k);
  if (!a || !b) return out = Vector(0.0f, 0.0f, 0.0f);
  // The same face index and weights are used on both meshes, which is why the second one comes
  // from the next-sample link.
  const Vector n0 = transformVector(normalMatrices[size_t(k)], a->getInterpolatedNormal(face, w));
  const Vector n1 = transformVector(normalMatrices[size_t(k + 1)], b->getInterpolatedNormal(face, w));
  // A linear blend shortens the normal where the ends differ: two perpendicular unit normals at s
  // = 0.5 give a length of about 0.71.
  return out = n0 * (1.0f - s) + n1 * s;
}

// The rate is the edge's length divided by edgeLength, measured in world units or, when view
// dependent, in pixels. A world edge of length 10 with edgeLength 4 gives 2.5.
float BaseDisplacedMeshInstance::getEdgeSubdivs(const Vector& p0, const Vector& p1) {
  const float L = params.edgeLength;
  const float S = float(params.maxSubdivs);
  float r = 0.0f;
  if (!params.viewDependent || !renderer) {
    r = length(p0 - p1) / L;
  } else {
    const NyraFrameData& fd = renderer->getFrameData();
    const TracePoint c = cameraOriginAtStart(renderer->getSequenceData(), fd);
    auto dist = [&](const Vector& p) {
      const double dx = double(p.x) - c.x, dy = double(p.y) - c.y, dz = double(p.z) - c.z;
      return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    // The nearer end sets the scale, so an edge running away from the camera gets the finer rate.
    const float m = float(std::min(dist(p0), dist(p1)));
    // A camera sitting on an end point would otherwise divide by zero.
    if (m < 1e-12f) return 1.0f;
    const float A = frameFovFactor(fd);
    const float W = float(frameImageWidth(fd));
    // Dividing by m brings the edge to distance 1, and W / A turns that length into pixels. A
    // length of 1 at distance 10 with A = 1, W = 1000 and L = 4 gives 0.1 * 1000 / 4 = 25.
    r = length(p0 / m - p1 / m) / A * W / L;
  }
  // NaN (a zero or not-a-number edge length) counts as one subdivision.
  if (!(r >= 1.0f)) r = 1.0f;
  // The cap comes after the floor of 1, so a maximum below 1 wins. It also catches an infinite
  // rate, which a zero edge length gives for two distinct points.
  return std::min(r, S);
}

int BaseDisplacedMeshInstance::getAbort() {
  ProgressCallback* p = progressOf(renderer);
  // With no renderer, sequence data or progress callback there is nobody to ask, and 0 is
  // returned.
  return p ? p->GetAbort() : 0;
}

void BaseDisplacedMeshInstance::reservedNotifyA(const char* text) {
  if (ProgressCallback* p = progressOf(renderer)) p->SetProgTitle(text);
}

void BaseDisplacedMeshInstance::reservedNotifyB() {
  if (ProgressCallback* p = progressOf(renderer)) p->noticeHook();
}

Matrix BaseDisplacedMeshInstance::getUVWFrame(const NyraContext& rc, int sample) const {
  Matrix m;
  if (!channelDerivatives(meshAt(sample), rc, params.mapChannel, m)) return Matrix(1);
  return tangentFrameOf(m);
}

Matrix BaseDisplacedMeshInstance::getUVWFrameAt(const NyraContext& rc, int k, float s) const {
  Matrix a, b;
  if (!channelDerivatives(meshAt(k), rc, params.mapChannel, a)) return Matrix(1);
  // The end's faces are those of the next-sample link (sample k's own mesh when the counts differ).
  if (!channelDerivatives(nextMeshAt(k), rc, params.mapChannel, b)) b = a;
  // When b was replaced by a, the blend gives back a and the frame does not change over the
  // interval.
  return tangentFrameOf(blendMatrices(a, b, s));
}

Matrix BaseDisplacedMeshInstance::getFaceFrameInverse(const NyraContext& rc, int sample) const {
  MeshInfo* mi = meshAt(sample);
  const int f = rc.isData.faceIndex;
  // The face index comes from the shading context, so it is checked against this sample's mesh
  // before its faces are read.
  if (!mi || f < 0 || f >= mi->getNumFaces()) return Matrix(1);
  const int* faces = mi->getFaces();
  const Vector* v = mi->getVertices();
  const int nv = mi->getNumVertices();
  const int i0 = faces[3 * f], i1 = faces[3 * f + 1], i2 = faces[3 * f + 2];
  if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= nv || i1 >= nv || i2 >= nv) return Matrix(1);
  const Vector e1 = v[i1] - v[i0], e2 = v[i2] - v[i0];
  const float* w = rc.isData.weights;
  // The displacement's z moves a point along its unit normal.
  Vector n = mi->getInterpolatedNormal(f, Vector(w[0], w[1], w[2]));
  const float len = n.length();
  // A zero normal is left alone; it makes the determinant zero, and the identity is returned
  // below.
  if (len > 0.0f) n = n / len;
  Matrix inv;
  if (!invertColumns(e1, e2, n, inv)) return Matrix(1);
  return inv;
}

Matrix BaseDisplacedMeshInstance::getFaceFrameInverseAt(const NyraContext& rc, int k, float s) const {
  const Matrix a = getFaceFrameInverse(rc, k);
  // With no separate next mesh, sample k serves both ends, because the faces of k + 1 need not
  // correspond to those of k.
  const int next = nextMeshAt(k) == meshAt(k) ? k : k + 1;
  return blendMatrices(a, getFaceFrameInverse(rc, next), s);
}

// Gives the uvw at the hit as the offset and its derivatives by surface position as the matrix,
// both answered by the smoothed face.
template <int N>
void BaseSmoothedMeshShadeData<N>::getUVWTransform(Transform& result, const NyraContext& rc, int channel) {
  auto* owner = static_cast<BaseMeshInstance*>(this->owner);
  const int i = this->interval;
  MeshInfo* mi = nullptr;
  if (N) {
    // A negative interval turns into a huge size_t and fails the bound, so it ends as a null mesh.
    mi = size_t(i) < owner->meshes.size() ? owner->meshes[size_t(i)] : nullptr;
  } else {
    mi = size_t(i) < owner->firstMeshes.size() ? owner->firstMeshes[size_t(i)] : nullptr;
  }
  SmoothedSurface* f = face;
  // The cast gives null when the primitive's owner is not a smoothed face, which leads to the
  // fallback below.
  if (!f && rc.isData.primitive)
    f = dynamic_cast<SmoothedSurface*>(static_cast<RayTreePrimitive*>(rc.isData.primitive->owner));
  const int k = mi ? mi->findMapChannel(channel) : -1;
  // A missing mesh, channel or smoothed face gives the identity with a zero offset, so getUVW
  // answers zero in these cases.
  if (k < 0 || !f) {
    result = Transform(1);
    result.offs = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  const BitArray* border = mi->getMapChannelBorderVertices(k);
  Vector m[3];
  Vector uvw;
  // The face is given k, the channel's index within the mesh, and not the channel number that was
  // asked for.
  f->getUVW(uvw, rc.isData.faceIndex, rc.isData.weights, k, border, 0, m);
  result.m = Matrix(m[0], m[1], m[2]);
  result.offs = uvw;
}

// Goes through the full transform so that both queries share the same lookup and fallback; the
// derivatives are dropped.
template <int N>
void BaseSmoothedMeshShadeData<N>::getUVW(Vector& result, const NyraContext& rc, int channel) {
  Transform t;
  getUVWTransform(t, rc, channel);
  result = t.offs;
}

// The member definitions are in this source file, so other sources can link only against the forms
// instantiated here; another value of N needs its own line.
template class BaseSmoothedMeshShadeData<0>;
template class BaseSmoothedMeshShadeData<1>;

}  // namespace NUtils
