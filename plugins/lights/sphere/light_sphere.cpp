// The sphere light: a sphere of `radius` around the transform's offset that lights a point through
// the cone of directions under which it is seen, emits photons from its surface and is seen as a
// mesh of `sphere_segments` x `sphere_segments` quads in the ray server.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "plugins/lights/base/area_light.h"

namespace nyra_LightSphere {
using namespace NUtils;

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// At most 2 x 256^2 triangles per motion key (some 40 MB with the ray server's share): a sphere
// looks no rounder with more, and a mistyped count cannot ask for hundreds of megabytes (the
// light clamps it with a line).
constexpr int kMaxSphereSegments = 256;

class SphereLight;

// The sampler of one shading point: directions uniform over the cone the sphere subtends.
class SphereSampler : public PhotoAreaLightSampler {
public:
  float prepareSampling(const NyraContext& rc, float& multiplier) override;
  bool generateSample(const NyraContext& rc, float u, float v, AreaLightSample& sample) override;
  float getMaxShadowDistance(const NyraContext&) override { return 1e18f; }

  // Not owned. Both sampling methods reach the light through this pointer, so it must be set
  // before prepareSampling runs; illuminate sets it by hand on its local sampler.
  SphereLight* owner = nullptr;
  // prepareSampling fills the fields from here down for one shading point and time, and
  // generateSample only reads them. A new point or time needs a new prepareSampling first.
  double cosMax = 0.0;
  Vector frame[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  float distance = 0.0f;
  Vector centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  Color lightColor{0.0f, 0.0f, 0.0f};
};

// The record of the sphere's mesh for the interactive engine: one unit normal per face, every face
// naming the same three placeholder vertices.
class SphereLightMesh : public MeshInfoBase {
public:
  explicit SphereLightMesh(int segments) : segments(segments) {
    // For 5 segments this makes 50 faces, hence 50 normals and 150 entries in both index lists.
    // With the room reserved here, adding exactly that many faces never reallocates, so pointers
    // already taken from the getters stay valid.
    const int faces = 2 * segments * segments;
    normals.reserve(size_t(faces));
    faceList.reserve(size_t(faces) * 3);
    normalIndices.reserve(size_t(faces) * 3);
  }
  // Face k refers to normal k at its three corners, so the two index lists have to grow in step
  // with the normals.
  void addFace(const Vector& normal) {
    const int k = int(normals.size());
    normals.push_back(normal);
    faceList.insert(faceList.end(), {0, 1, 2});
    normalIndices.insert(normalIndices.end(), {k, k, k});
  }
  int getNumCorners() const { return 6 * segments * segments; }
  // The placeholder vertices are all there is: a reader of the vertex list stays inside it.
  int getNumVertices() override { return 3; }
  // The counts come from the segment number and not from the faces added so far, so addFace must
  // have run 2 n^2 times before a reader walks the arrays by them.
  int getNumFaces() override { return 2 * segments * segments; }
  int getNumNormals() override { return 2 * segments * segments; }
  const Vector* getVertices() override { return vertices; }
  const Vector* getNormals() override { return normals.data(); }
  const int* getFaces() override { return faceList.data(); }
  const int* getFaceNormals() override { return normalIndices.data(); }
  int getNumMapChannels() override { return 0; }
  MapChannel* getMapChannel(int) override { return nullptr; }
  void ensureNormals() override {}
  int facesAdded() const { return int(normals.size()); }

  int segments;
  Vector vertices[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(1.0f, 1.0f, 0.0f)};
  std::vector<Vector> normals;
  std::vector<int> faceList;
  std::vector<int> normalIndices;
};

// The sphere's triangles in the ray server.
class SphereLightGeomGen : public AreaLightGeometry {
public:
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
};

class SphereLight : public PhotoAreaLight, public RTLightInterface {
public:
  static constexpr const char* typeName = "LightSphere";
  static constexpr PluginID pluginID = 2006092700;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<SphereLight>& p) {
    areaParameters(p, areaLightNoDecayParam);
    p.addParamFloat("radius", &SphereLight::radius, 1.0f, -1);
    p.addParamInt("sphere_segments", &SphereLight::segments, 20, -1);
  }

  explicit SphereLight(NyraPluginDesc* desc) : PhotoAreaLight(desc, areaLightNoDecayParam) {
    bindParameters(this);
    // setIntersectionData casts this pointer back to SphereLight to find the stored triangles, so
    // it has to point at this very object.
    geomGen.light = this;
  }

  PluginInterface* newInterface(InterfaceID id) override {
    // The explicit cast matters: RTLightInterface is the second base, and a caller that casts the
    // result back to it needs the pointer adjusted to that base.
    if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
    return PhotoAreaLight::newInterface(id);
  }
  PluginBase* getPlugin() override { return PhotoAreaLight::getPlugin(); }
  using PhotoAreaLight::getInterfaceID;
  using PhotoAreaLight::getInterfaceName;

  // The centre and radius at a time of the frame (a fraction in [0, 1]).
  void sphereAt(double t, Vector& c, float& r) const {
    const int n = int(samples.size());
    if (n <= 1) {
      c = position;
      r = radius;
      return;
    }
    // The samples are evenly spaced over the frame. With 3 samples and t = 0.75, x is 1.5, so the
    // result lies halfway between samples 1 and 2.
    const double x = double(n - 1) * t;
    int i = std::clamp(int(std::floor(x)), 0, n - 1);
    float f = 0.0f;
    // At t = 1 the index falls on the last sample, which has no successor. Stepping back one and
    // taking the whole of the second sample avoids reading past the end.
    if (i == n - 1) {
      i = n - 2;
      f = 1.0f;
    } else {
      f = float(x - i);
    }
    const Sample& a = samples[size_t(i)];
    const Sample& b = samples[size_t(i + 1)];
    c = a.centre * (1.0f - f) + b.centre * f;
    r = a.radius * (1.0f - f) + b.radius * f;
  }

  float getEmissionArea(int perSample, double time) override {
    float r = radius;
    if (perSample != 0 && samples.size() > 1) {
      Vector c;
      sphereAt(time, c, r);
    }
    // The sphere's surface, 4 pi r^2, times pi: a radius of 0.5 gives pi^2, about 9.87. The radius
    // follows the motion samples only when perSample is set.
    return 4.0f * kPi * kPi * r * r;
  }
  // The density is constant over the cone, so the direction is ignored. The value is 1 / (1 - cos)
  // of the cone's half-angle, without the factor 1 / (2 pi), the same scale as the density in
  // generateSample, so that the two can be weighed against each other.
  float getDirectionPdf(const Vector& p, const Vector&, double time) override {
    Vector c;
    float r = 0.0f;
    sphereAt(time, c, r);
    const float d = (c - p).length();
    // At the centre itself the ratio 2 stands for "inside": the root below clamps to 0, k becomes
    // 1 and the density is that of a hemisphere.
    const float s = d > 0.0f ? r / d : 2.0f;
    const float k = 1.0f - std::sqrt(std::max(0.0f, 1.0f - s * s));
    return k > 1e-6f ? 1.0f / k : 1e18f;
  }
  Color getRadiance(const NyraContext& rc, Color& transparency) override {
    transparency = Color(0.0f, 0.0f, 0.0f);
    return areaColorAt(rc);
  }
  PhotoAreaLightSampler* newSampler(const NyraContext& rc) override { return spherePools.take(rc, this, 1); }
  void deleteSampler(const NyraContext& rc, PhotoAreaLightSampler* s) override { spherePools.giveBack(rc, s); }

  void renderBegin(NyraRenderer* renderer) override {
    PhotoAreaLight::renderBegin(renderer);
    // The pools are sized by thread count here, before newSampler draws on them, and are released
    // in renderEnd.
    spherePools.init(getRenderThreadCount(renderer));
  }
  void renderEnd(NyraRenderer* renderer) override {
    PhotoAreaLight::renderEnd(renderer);
    spherePools.free();
    rtMesh.reset();
  }
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override {
    PhotoAreaLight::frameEnd(renderer);
    spherePools.reclaimAll();
  }

  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* irradiance) override {
    // This sampler lives on the stack for one call and does not come from the pools, so its owner
    // is set here and nothing has to be given back.
    SphereSampler sampler;
    sampler.owner = this;
    sampler.finite = 1;
    return illuminateArea(rc, brdf, irradiance, sampler);
  }
  void emitPhoton(NyraContext& P, float weight) override;
  void getPhotonBounds(const void* record, float& areaDensity, float& dirDensity) override {
    areaDensity = dirDensity = 0.0f;
    if (!record) return;
    const auto& rc = *static_cast<const NyraContext*>(record);
    Vector c;
    float r = 0.0f;
    sphereAt(rc.timeFraction, c, r);
    // 2 pi times the uniform density 1 / (4 pi r^2), so a radius of 0.5 gives 2. emitPhoton stores
    // the same values for the photons it sends, and the two must stay in step.
    areaDensity = r > 0.0f ? 1.0f / (2.0f * r * r) : 0.0f;
    // Cosine-weighted about the normal, as the photons leave.
    dirDensity = std::max(0.0f, -2.0f * float(dot(normalize0(rc.point.toVector() - c), normalize0(rc.dir))));
  }

  int compileGeometry(NyraRenderer* renderer) override;
  int clearGeometry(NyraRenderer*) override {
    rtMesh.reset();
    return 1;
  }

  RTLightData* newRTLightData() override {
    // Eleven words, of which 2 to 10 are written below. The record holds a single position, so a
    // moving sphere is represented by its first motion sample.
    RTLightData* r = newRTLightRecord(rtLightSphere, 11);
    Vector c = position;
    float rad = radius;
    if (samples.size() > 1) {
      c = samples[0].centre;
      rad = samples[0].radius;
    }
    setRTLightWord(*r, 2, c.x);
    setRTLightWord(*r, 3, c.y);
    setRTLightWord(*r, 4, c.z);
    setRTLightWord(*r, 5, color.r);
    setRTLightWord(*r, 6, color.g);
    setRTLightWord(*r, 7, color.b);
    setRTLightWord(*r, 8, shadowBias);
    setRTLightWord(*r, 9, rad);
    setRTLightWord(*r, 10, invisible ? 1.0f : 0.0f);
    return r;
  }
  void deleteRTLightData(RTLightData* r) override { deleteRTLightRecord(r); }

  // The sphere's triangles, as compileGeometry handed them to the ray server: per motion key
  // (one without motion) 2 n^2 triangles of three points each.
  struct Triangle {
    Vector p[3];
  };
  // The triangles of the unit sphere's quads of n segments, in the server's order.
  static std::vector<Triangle> unitTriangles(int n);
  // The sizes are refused before the render when the sphere has none or their squares overflow.
  void prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) override {
    PhotoAreaLight::prepareFrame(renderer, numbers);
    checkSize(numbers, "radius", radius, false);
    // With motion samples sphereAt reads their radii instead of the member, so these need the same
    // check.
    for (const Sample& s : samples) checkSize(numbers, "radius", s.radius, false);
  }

  struct Sample {
    Vector centre;
    float radius;
  };
  float radius = 1.0f;
  int segments = 20;
  // Empty unless the frame has motion samples; sphereAt then falls back on the plain position and
  // radius.
  std::vector<Sample> samples;
  SphereLightGeomGen geomGen;
  AreaSamplerPools<SphereSampler> spherePools;
  std::unique_ptr<SphereLightMesh> rtMesh;
  // What the server holds: the triangles (static), or per key the start and end triangles.
  std::vector<Triangle> staticTriangles;
  // Both are indexed by face id and filled together: entry i holds one triangle at the start and
  // at the end of its key.
  std::vector<Triangle> keyStart, keyEnd;
  // 0 means that the mesh is static and staticTriangles holds it.
  int keys = 0;
};

float SphereSampler::prepareSampling(const NyraContext& rc, float& multiplier) {
  owner->sphereAt(rc.timeFraction, centre, radius);
  lightColor = owner->areaColorAt(rc);
  const Vector p = rc.point.toVector();
  const Vector delta = centre - p;
  const double l = double(delta.lengthSqr());
  const double r2 = double(radius) * radius;
  // Cosine of the cone's half-angle. At distance 3 a sphere of radius 1 gives sqrt(8 / 9), about
  // 0.943. Inside the sphere the clamp gives 0, which opens the cone to the hemisphere towards the
  // centre; the test on l avoids a division by zero at the centre.
  cosMax = l > 0.0 ? std::sqrt(std::max(0.0, l - r2) / l) : 0.0;
  distance = float(std::sqrt(l));
  // The third axis points at the centre, so that generateSample can build directions around it. At
  // the centre no direction is preferred and z serves.
  frame[2] = distance > 0.0f ? delta / distance : Vector(0.0f, 0.0f, 1.0f);
  makeLightFrame(frame[2], frame[0], frame[1]);
  // Without decay the point weighs 1 whatever the cone's size, and multiplier keeps the caller's
  // value.
  if (owner->noDecay) return 1.0f;
  // The cone's solid angle 2 pi (1 - cosMax) divided by pi; for the cosine 0.943 this is about
  // 0.114. It carries the falloff with distance.
  multiplier = float(2.0 * (1.0 - cosMax));
  return multiplier;
}

bool SphereSampler::generateSample(const NyraContext& rc, float u, float v, AreaLightSample& s) {
  // Equal steps of the cosine cover equal solid angles, so a uniform u spreads the directions
  // evenly: u = 0 lies on the cone's edge and u = 1 on its axis.
  const double cosT = cosMax + (1.0 - cosMax) * double(u);
  const double sinT = std::sqrt(std::max(0.0, 1.0 - cosT * cosT));
  const float phi = kTwoPi * v;
  const Vector d = frame[0] * float(std::cos(phi) * sinT) + frame[1] * float(std::sin(phi) * sinT) + frame[2] * float(cosT);
  s.cosine = float(dot(rc.gnormal, d));
  // Directions below the surface are dropped, judged by the bumped normal or the geometric one as
  // the light asks. The negated comparison also rejects a cosine that is not a number.
  if (owner->bumpedBelowSurfaceCheck ? dot(rc.normal, d) < 1e-6 : !(s.cosine >= 1e-6f)) return false;
  const Vector o = origin.toVector();
  const Vector e = o - centre;
  const double A = double(d.lengthSqr()), B = double(dot(d, e));
  const double C = double(e.lengthSqr()) - double(radius) * radius;
  double t = distance;
  // The nearer root of A t^2 + 2 B t + C = 0, where the direction enters the sphere. From inside
  // (C < 0), or when the discriminant is below 1e-6 as for a grazing direction or a tiny sphere, t
  // stays the distance to the centre.
  if (!(C < 0.0) && B * B - A * C >= 1e-6) t = (-B - std::sqrt(B * B - A * C)) / A;
  s.vector = d * float(t);
  s.length = s.vector.length();
  s.dir = d;
  s.color = lightColor;
  // The reciprocal of the cone's 1 - cos, about 17.5 for radius 1 at distance 3. A nearly closed
  // cone gets 1e18 instead of a division by almost zero.
  s.density = cosMax >= 0.999999 ? 1e18f : float(1.0 / (1.0 - cosMax));
  s.extra = o + d * float(t);
  s.lightNormal = radius > 0.0f ? (s.extra - centre) / radius : Vector(0.0f, 0.0f, 0.0f);
  return true;
}

void SphereLightGeomGen::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  const SphereLight& l = static_cast<const SphereLight&>(*light);
  // compileGeometry numbers the triangles from firstFaceId + 1, so this gives an index from 0 into
  // the stored triangles. An index out of range leaves the three points at zero.
  const int face = ray.hit.hitId - firstFaceId - 1;
  Vector p[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  if (l.keys == 0) {
    if (face >= 0 && face < int(l.staticTriangles.size()))
      for (int k = 0; k < 3; ++k) p[k] = l.staticTriangles[size_t(face)].p[k];
  } else if (face >= 0 && face < int(l.keyStart.size())) {
    // Face ids run over the keys in order; a key spans the times k / keys to (k + 1) / keys.
    const int perKey = int(l.keyStart.size()) / l.keys;
    const int key = perKey > 0 ? face / perKey : 0;
    // How far the ray's time has run through its key. With 2 keys of 32 triangles, face 40 belongs
    // to key 1, and time 0.75 gives 0.75 * 2 - 1 = 0.5. The clamp absorbs rounding at the key's
    // ends.
    const float h = std::clamp(float(ray.time) * float(l.keys) - float(key), 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k)
      p[k] = l.keyStart[size_t(face)].p[k] * (1.0f - h) + l.keyEnd[size_t(face)].p[k] * h;
  }
  const Vector n = normalize0(crossProduct(p[1] - p[0], p[2] - p[0]));
  data.gnormal = n;
  data.normal = n;
  data.faceIndex = face;
  // One corner followed by the two edges leaving it, not three corners.
  data.triangle[0] = p[0];
  data.triangle[1] = p[1] - p[0];
  data.triangle[2] = p[2] - p[0];
  fillLightHit(data);
}

std::vector<SphereLight::Triangle> SphereLight::unitTriangles(int n) {
  auto at = [n](int a, int b) {
    // Row a runs from the south pole at 0 to the north pole at n, and column b goes once round the
    // z axis.
    const float lambda = kPi * float(a) / float(n) - 0.5f * kPi;
    const float mu = kTwoPi * float(b) / float(n);
    return Vector(std::cos(lambda) * std::cos(mu), std::cos(lambda) * std::sin(mu), std::sin(lambda));
  };
  std::vector<Triangle> out;
  out.reserve(size_t(2 * n * n));
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      // The corners are ordered so that the cross product of a triangle's edges points out of the
      // sphere, which the normals in setIntersectionData and compileGeometry rely on. In the rows
      // at the poles two corners meet and one triangle of the quad shrinks to almost nothing, but
      // it is kept so that the count remains 2 n^2.
      const Vector q0 = at(a, b + 1), q1 = at(a + 1, b + 1), q2 = at(a + 1, b), q3 = at(a, b);
      out.push_back({{q0, q1, q2}});
      out.push_back({{q0, q2, q3}});
    }
  return out;
}

void SphereLight::frameBegin(NyraRenderer* renderer) {
  // The motion samples first (the common part gives their positions), so that the units
  // conversion of the photometric part sees this frame's radii.
  CommonLight::frameBegin(renderer);
  samples.clear();
  if (mbSampleCount > 1 && mbPositions.size() == size_t(mbSampleCount)) {
    const NyraFrameData* frame = renderer ? &renderer->getFrameData() : nullptr;
    NyraPluginParameter* r = getParameter("radius");
    for (int i = 0; i < mbSampleCount; ++i) {
      const double t = frame ? motionSampleTime(*frame, i, mbSampleCount) : 0.0;
      const Vector c = mbPositions[size_t(i)].toVector();
      samples.push_back({c, r ? r->getFloat(0, t) : 1.0f});
    }
  }
  PhotoAreaLight::frameBegin(renderer);
}

int SphereLight::compileGeometry(NyraRenderer* renderer) {
  // Old triangles go before the early returns, so a disabled light or a missing server leaves no
  // geometry of an earlier frame in these lists.
  staticTriangles.clear();
  keyStart.clear();
  keyEnd.clear();
  keys = 0;
  if (!enabled) return 0;
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  RayServerInterface* server = sequence ? sequence->rayServer : nullptr;
  if (!server) return 0;
  const int n = clampCount(renderer, "sphere_segments", segments, 1, kMaxSphereSegments);
  const int m = std::max(1, int(samples.size()));
  // An id block beyond the int range (a huge motion-sample count) makes no mesh.
  if (2LL * n * n * m + 1 > 2147483647LL) return 0;
  // The first id of the block stays unused and the triangles start at F + 1; for 5 segments
  // without motion that is 51 ids for 50 triangles.
  const int F = server->newRenderIDs(2 * n * n * m + 1);
  geomGen.firstFaceId = F;
  const std::vector<Triangle> unit = unitTriangles(n);
  auto place = [](const Triangle& t, const Vector& c, float r) {
    Triangle out;
    for (int k = 0; k < 3; ++k) out.p[k] = c + t.p[k] * r;
    return out;
  };
  int id = F + 1;
  if (m == 1) {
    rtMesh = std::make_unique<SphereLightMesh>(n);
    TraceTransform identity(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    // The record is registered while it is still empty and is filled by addFace in the loop below.
    // The light owns it and must keep it until clearGeometry or renderEnd.
    server->storeInstance(rtMesh.get(), &identity, F + 1);
    for (const Triangle& u : unit) {
      const Triangle t = place(u, position, radius);
      staticTriangles.push_back(t);
      server->addStaticTriangle(static_cast<GeometryGenerator*>(&geomGen), id++, &t.p[0].x, &t.p[1].x, &t.p[2].x);
      rtMesh->addFace(normalize0(crossProduct(t.p[1] - t.p[0], t.p[2] - t.p[0])));
    }
    server->setInstanceShading(static_cast<PluginBase*>(this), renderID);
    return 1;
  }
  keys = m - 1;
  // m samples bound m - 1 keys: 3 samples give the spans 0 to 0.5 and 0.5 to 1. The ids run
  // through a whole key before the next, the order from which setIntersectionData recovers the
  // key.
  for (int k = 0; k < keys; ++k) {
    const float t0 = float(k) / float(keys), t1 = float(k + 1) / float(keys);
    for (const Triangle& u : unit) {
      const Triangle a = place(u, samples[size_t(k)].centre, samples[size_t(k)].radius);
      const Triangle b = place(u, samples[size_t(k + 1)].centre, samples[size_t(k + 1)].radius);
      keyStart.push_back(a);
      keyEnd.push_back(b);
      server->addMovingTriangle(static_cast<GeometryGenerator*>(&geomGen), id++, &a.p[0].x, &a.p[1].x, &a.p[2].x,
                                &b.p[0].x, &b.p[1].x, &b.p[2].x, t0, t1);
    }
  }
  return 1;
}

void SphereLight::emitPhoton(NyraContext& P, float weight) {
  const float power = photonMult(P, weight);
  const float t = photonTime(P);
  Vector c;
  float r = 0.0f;
  sphereAt(t, c, r);
  const float r1 = P.getDMCValue(), r2 = P.getDMCValue();
  // A height uniform in [-1, 1] gives points uniform over the sphere's surface, because bands of
  // equal height have equal area.
  const float z = 1.0f - 2.0f * r1;
  const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
  const float phi = kTwoPi * r2;
  const Vector n(std::cos(phi) * s, std::sin(phi) * s, z);
  Vector t1, t2;
  makeLightFrame(n, t1, t2);
  const float r3 = P.getDMCValue(), r4 = P.getDMCValue();
  const float a = kTwoPi * r4;
  // The cosine with the normal is sqrt(r3), which makes the directions cosine-weighted. With r3 =
  // 0.25 the photon leaves at 60 degrees from the normal.
  const Vector dir = n * std::sqrt(r3) + (t1 * std::cos(a) + t2 * std::sin(a)) * std::sqrt(1.0f - r3);
  P.setRay(TracePoint(c + n * r), dir, 0.0, 1e18);
  P.timeFraction = t;
  P.rayWeight = Color(1.0f, 1.0f, 1.0f);
  // The factor 2 r^2 is the reciprocal of the area density stored below: a radius of 0.5 gives
  // power 0.5 times the colour and density 2. The ray and the time are set first, since getColorAt
  // is handed the context that carries them.
  P.photonPower = getColorAt(P) * (power * 2.0f * r * r);
  markContext(P, 1);
  if (P.rayFlags & photonFlagStoreBounds) {
    P.photonBounds[0] = r > 0.0f ? 1.0f / (2.0f * r * r) : 0.0f;
    // Twice the cosine with the normal, which is 2 pi times the density cos / pi of the direction
    // chosen above.
    P.photonBounds[1] = 2.0f * std::sqrt(r3);
    P.normal = n;
  }
}

}  // namespace nyra_LightSphere

NYRA_PLUGIN_LIBRARY(nyra_LightSphere::SphereLight, "Sphere light plugin for Nyra")
