/*
 * Weighs one way of building a path against the other ways of splitting the same vertices between
 * camera and light. strategyWeight runs pdfChain from both ends and multiplies matching entries,
 * so that each product is the density of one split. Where a chain crosses from one subpath to the
 * other, its density comes from chosenReflection if the vertex has a BRDF, or from an
 * OriginSampler if the next vertex has a context. An emitter hit temporarily overwrites the light
 * path's vertex 0, so two calls must not share a light path at the same time.
 */
#include "plugins/engines/newgi/paths.h"

#include <algorithm>
#include <cmath>

#include "sdk/interfaces/context.h"

namespace NUtils {

namespace {

constexpr double kHuge = 1e18;

// A zero normal marks a point without a surface; pdfChain then takes its cosine as 1.
bool hasNormal(const PathVertex& v) { return v.normal.x != 0.0f || v.normal.y != 0.0f || v.normal.z != 0.0f; }

// A delta origin's ray starts a hair behind the vertex.
Vector placeOf(const PathVertex& v) {
  return (v.flags & vertexDeltaOrigin) ? v.position - v.direction * 1e-6f : v.position;
}

// The chosen layer's weighted mean reflection towards dir, over the probability of its choice.
double chosenReflection(const PathVertex& q, const Vector& dir) {
  // pdfChain tests only brdf before calling, so a vertex without a chosen layer ends here; the
  // zero carries into all later values of the chain.
  if (!q.chosenBRDF || !q.shadingContext || q.inverseChoice == 0.0f) return 0.0;
  Color white(1.0f, 1.0f, 1.0f), original(1.0f, 1.0f, 1.0f);
  const Color e = q.chosenBRDF->eval(*q.shadingContext, dir, white, original, 1e18f, 3);
  const Color& w = q.layerWeight;
  return (double(e.r) * w.r + double(e.g) * w.g + double(e.b) * w.b) * 2.0 / q.inverseChoice / 3.0;
}

}  // namespace

// Pointers are dropped, not released: whatever the vertices own must be released before.
void PathRecord::reset() {
  for (PathVertex& v : vertices) v = PathVertex();
  count = 0;
  originContext = nullptr;
  light = nullptr;
  valid = 1;
}

float LightOrigin::pdf(NyraContext& rc, const Vector& direction, float cosine, const Vector& point) {
  if (!light) return 0.0f;
  // The context is borrowed: the light reads its direction, point and normal, so all three are put
  // back before the result is returned.
  const Vector savedDir = rc.dir, savedNormal = rc.normal;
  const TracePoint savedPoint = rc.point;
  rc.dir = direction;
  rc.point = TracePoint(point);
  rc.normal = normal;
  float area = 0.0f, p = 0.0f;
  light->getPhotonBounds(&rc, area, p);
  rc.dir = savedDir;
  rc.normal = savedNormal;
  rc.point = TracePoint(savedPoint.toVector());
  // A density of 1e18 becomes 2, which gives 8 at cosine 0.25. A cosine below 1e-6 overrides even
  // that.
  if (p > kDeltaDensity) p = 2.0f;
  if (cosine < 1e-6f) return float(kHuge);
  return p / cosine;
}

void pdfChain(const PathRecord& pathA, const PathRecord& pathB, int a, int b, double* values, OriginSampler& origin) {
  values[0] = pathA.vertices[0].areaDensity;
  if (a + b <= 1) return;
  const PathVertex* q = &pathA.vertices[0];
  double cPrevious = 1.0;
  Vector wPrevious(0.0f, 0.0f, 0.0f);
  for (int i = 1; i < a + b; ++i) {
    // With a = 2 and b = 3, steps 2, 3, 4 read pathB's vertices 2, 1, 0. With a = 0 pathB's last
    // vertex is skipped, as pathA's vertex 0 stands for it.
    const PathVertex* r = i < a ? &pathA.vertices[i] : &pathB.vertices[a + b - 1 - i];
    const Vector from = placeOf(*q), to = placeOf(*r);
    const Vector d = to - from;
    const double dist = d.length();
    const Vector w = dist > 0.0 ? d / dist : Vector(0.0f, 0.0f, 0.0f);
    const double cR = hasNormal(*r) ? std::fabs(dot(r->normal, w)) : 1.0;
    const double cQ = hasNormal(*q) ? std::fabs(dot(q->normal, w)) : 1.0;
    const double inside = double(q->dirDensity) * cR * cQ;
    double p = inside;
    // The joining edge was sampled by neither subpath, so the stored dirDensity, which belongs to
    // the vertex's own outgoing ray, is only the fallback.
    if (i == a) {
      if (q->brdf)
        p = chosenReflection(*q, w) * cR;
      else if (r->context)
        p = double(origin.pdf(*r->context, -w, float(cQ), from)) * cQ * cR;
    } else if (i == a + 1 && q->brdf) {
      p = cPrevious > 1e-6 ? cQ * cR * chosenReflection(*q, -wPrevious) / cPrevious : kHuge;
    }
    // Coincident vertices: as unlikely as a grazing edge.
    values[i] = dist > 0.0 ? p / (dist * dist) * values[i - 1] : kHuge * values[i - 1];
    q = r;
    cPrevious = cR;
    wPrevious = w;
  }
}

double strategyWeight(const PathRecord& cameraPath, PathRecord& lightPath, int t, int s, int maxVertices, int kind,
                      LightInterface* light, OriginSampler& camera) {
  const int n = t + s - 1;
  if (maxVertices < n || t < 1 || s < 0 || t > PathRecord::kCapacity || s > PathRecord::kCapacity) return 0.0;
  PathVertex& origin = lightPath.vertices[0];
  const PathVertex saved = origin;
  // Each return after the light's vertex is saved must go through here; it also turns NaN and
  // infinity into 0.
  const auto restored = [&](double w) {
    origin.position = saved.position;
    origin.normal = saved.normal;
    origin.areaDensity = saved.areaDensity;
    origin.dirDensity = saved.dirDensity;
    return std::isfinite(w) ? std::clamp(w, 0.0, 1.0) : 0.0;
  };
  int r = hasNormal(origin) ? 0 : origin.dirDensity < kDeltaDensity ? 1 : 2;
  LightInterface* originLight = light;
  const PathVertex& end = cameraPath.vertices[t - 1];
  const bool emitterHit = end.flags & vertexEmitterHit;
  if (emitterHit) {
    LightInterface* l = end.emitter ? end.emitter : light;
    if (l && end.context) {
      const NyraContext& hit = *end.context;
      float area = 0.0f, dir = 0.0f;
      l->getPhotonBounds(&hit, area, dir);
      const double c = std::fabs(dot(hit.normal, hit.dir));
      // Brought to the form of a vertex's dirDensity, a density over the cosine, since pdfChain
      // multiplies the cosine back in.
      origin.areaDensity = area;
      origin.dirDensity = c < 1e-6 ? float(kHuge) : float(dir / c);
      origin.position = hit.point.toVector();
      origin.normal = hit.normal;
      r = 0;
      originLight = l;
    }
  }
  double A[2 * PathRecord::kCapacity], B[2 * PathRecord::kCapacity], q[2 * PathRecord::kCapacity + 1];
  LightOrigin lightEnd(originLight, origin.normal);
  pdfChain(cameraPath, lightPath, t, s, A, camera);
  pdfChain(lightPath, cameraPath, s, t, B, lightEnd);
  // Entry k has k + 1 camera vertices. With t = 2, s = 1, A = 1, 0.125 and B = 0.25, 0.004, q is
  // 0.004, 0.03125 and the second split weighs about 0.984.
  for (int k = 0; k < n; ++k) q[k] = A[k] * B[s + t - 2 - k];
  int terms = n;
  double m = origin.areaDensity;
  if (r == 0) {
    const PathVertex* v = s >= 2 ? &lightPath.vertices[1]
                          : emitterHit ? (t >= 2 ? &cameraPath.vertices[t - 2] : nullptr)
                                       : &cameraPath.vertices[t - 1];
    // v is the light point's neighbour on the path, from which a direct-light sample would be
    // drawn.
    LightSampler* sampler = v && v->context && originLight ? originLight->newLightSampler(*v->context) : nullptr;
    if (sampler) {
      const Vector d = origin.position - v->position;
      const double dist = d.length();
      const Vector w = dist > 0.0 ? d / dist : Vector(0.0f, 0.0f, 0.0f);
      const double c = hasNormal(origin) ? std::fabs(dot(origin.normal, w)) : 1.0;
      // Solid angle to area: the sampler's density times the light's cosine over the squared
      // distance.
      m = dist > 0.0 ? double(sampler->getPdf(*v->context, w)) / (dist * dist) * c : kHuge;
      if (n >= 1) q[n - 1] = A[n - 1] * m;
      originLight->deleteLightSampler(*v->context, sampler);
    }
    q[n] = A[n];
    terms = n + 1;
    // No emission point of a light at infinity is joined to the camera: a path of the camera and
    // the light alone is the camera path's own.
    if (n == 1 && originLight && originLight->atInfinity()) q[0] = 0.0;
  }
  // A light with a normal adds a term: t = 2, s = 3 needs maxVertices 5 instead of 4.
  if (terms > maxVertices) return restored(0.0);
  double sum = 0.0;
  for (int k = 0; k < terms; ++k) sum += q[k] * q[k];
  if (sum == 0.0) return restored(0.0);
  const double x = kind == 1 ? A[terms - 1] : (kind == 2 && r == 0) ? (n >= 1 ? A[n - 1] * m : 0.0) : (t - 1 < terms ? q[t - 1] : 0.0);
  return restored(x * x / sum);
}

}  // namespace NUtils
