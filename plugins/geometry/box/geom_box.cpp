// GeomBox: an axis-aligned box centred at the origin of its object space, traced directly. Its
// volumetric mode lets a camera ray that starts inside the box hit it at distance 0 once per path.
#include <cmath>
#include <vector>

#include "core/plugin_numbers.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshbase/instance.h"
#include "core/shading/primitives.h"
#include "plugins/geometry/meshbase/meshinstance.h"
#include "plugins/geometry/meshbase/shadedata.h"

namespace nyra_GeomBox {
using namespace NUtils;

class BoxInstance;
class BoxRootPrimitive;

// Hit kinds kept in the hit record's face index.
enum HitKind { kEntering = 0, kStartInside = 1, kLeaving = 2 };

constexpr int kBoxPrimitiveType = 0x04020215;

// The 3 x 3 inverse by cofactors over the determinant: products in double, entries in float.
Matrix cofactorInverse(const Matrix& m) {
  const Vector &c0 = m.f[0], &c1 = m.f[1], &c2 = m.f[2];
  auto d = [](float x) { return double(x); };
  const double det = d(c0.x) * (d(c1.y) * d(c2.z) - d(c2.y) * d(c1.z)) +
                     d(c0.y) * (d(c2.x) * d(c1.z) - d(c1.x) * d(c2.z)) +
                     d(c0.z) * (d(c1.x) * d(c2.y) - d(c2.x) * d(c1.y));
  Matrix r;
  // Row i of the inverse is the cross product of the other two columns over the determinant.
  r.f[0] = Vector(float((d(c1.y) * d(c2.z) - d(c2.y) * d(c1.z)) / det), float((d(c2.y) * d(c0.z) - d(c0.y) * d(c2.z)) / det),
                  float((d(c0.y) * d(c1.z) - d(c1.y) * d(c0.z)) / det));
  r.f[1] = Vector(float((d(c2.x) * d(c1.z) - d(c1.x) * d(c2.z)) / det), float((d(c0.x) * d(c2.z) - d(c2.x) * d(c0.z)) / det),
                  float((d(c1.x) * d(c0.z) - d(c0.x) * d(c1.z)) / det));
  r.f[2] = Vector(float((d(c1.x) * d(c2.y) - d(c2.x) * d(c1.y)) / det), float((d(c2.x) * d(c0.y) - d(c0.x) * d(c2.y)) / det),
                  float((d(c0.x) * d(c1.y) - d(c1.x) * d(c0.y)) / det));
  return r;
}

// m * v in double.
void mulDouble(const Matrix& m, const double v[3], double out[3]) {
  for (int k = 0; k < 3; ++k)
    out[k] = double(m.f[0][k]) * v[0] + double(m.f[1][k]) * v[1] + double(m.f[2][k]) * v[2];
}

void splitStatic(const StaticBox& box, int axisCode, float position, StaticBox& lower, StaticBox& upper) {
  lower = upper = box;
  lower.pmax[axisCode & 3] = position;
  upper.pmin[axisCode & 3] = position;
}

// Path marks of one render thread: per ray level, the path that started inside the box.
struct InsideMark {
  int pathId = 0;
  int flag = 0;
};

// The box as the dynamic trees hold it.
// Its hits go up to the root, its owner in the tree.
class BoxPrimitive : public DynamicPrimitive<StaticBox> {
 public:
  explicit BoxPrimitive(BoxRootPrimitive* root) : root(root) { skipsSurfaceLeft = 1; }

  void getBBox(StaticBox& box) override { box = worldBounds; }
  void splitBBox(int axisCode, float position, StaticBox& lower, StaticBox& upper) override {
    splitStatic(worldBounds, axisCode, position, lower, upper);
  }
  int getTypeCode() override { return kBoxPrimitiveType; }

  void setup(const Matrix& m, const Vector& t, const float local[2][3], const StaticBox& bounds, int threads,
             int isVolumetric) {
    for (int k = 0; k < 3; ++k) {
      box[0][k] = local[0][k];
      box[1][k] = local[1][k];
    }
    worldBounds = bounds;
    M = m;
    offs = t;
    volumetric = isVolumetric;
    W = cofactorInverse(m);
    w = -(W * t);
    // One table per render thread, at least as many as the render has now.
    if (int(marks.size()) < threads) marks.resize(size_t(threads));
    for (std::vector<InsideMark>& table : marks) {
      for (InsideMark& e : table) e.pathId = 0;
    }
    N = cofactorMatrix(m);
    if (mirrorDeterminant(m) < 0.0f) N = N * -1.0f;
  }

  int intersect(RayQuery& ray) override {
    double org[3] = {ray.origin[0], ray.origin[1], ray.origin[2]}, o[3];
    mulDouble(W, org, o);
    for (int k = 0; k < 3; ++k) o[k] += double(w[k]);
    const Vector d = W * Vector(ray.direction[0], ray.direction[1], ray.direction[2]);
    double inv[3];
    int sign[3];
    for (int a = 0; a < 3; ++a) {
      inv[a] = 1.0 / double(d[a]);
      if (inv[a] > 1e18) inv[a] = 1e18;
      if (inv[a] < -1e18) inv[a] = -1e18;
      sign[a] = std::signbit(d[a]) ? 1 : 0;
    }
    double tnear = -double(1e18f), tfar = double(1e18f);
    for (int a = 0; a < 3; ++a) {
      tnear = std::max((double(box[sign[a]][a]) - o[a]) * inv[a], tnear);
      tfar = std::min((double(box[1 - sign[a]][a]) - o[a]) * inv[a], tfar);
    }
    if (!(tfar * 1.0000009536743164 >= tnear)) return 0;
    const double tmin = ray.segStart, tmax = ray.segEnd;
    if (tmin > tfar || tnear > tmax) return 0;
    // A ray that leaves a face of the box never meets that face again: the box is convex, so one
    // that leaves it outwards meets nothing of it, and one that goes in meets its far side. (A ray
    // that leaves a hit inside the box, where a camera ray started, is not on a face.)
    // A ray continuing past one of the box's hits (from the same origin, so its distances are
    // those of that hit bit for bit) meets only what lies beyond it.
    if (ray.leaving == this && ray.passedAt >= 0.0) {
      const double past = ray.passedAt;
      if (tnear > past && tnear > ray.rayStart && ray.skipId != id) {
        if (!(tmin <= tnear && tnear < tmax && tnear < ray.hit.distance)) return 0;
        return record(ray, tnear, kEntering);
      }
      if (!(tfar > past && tmin < tfar && tfar < tmax && tfar < ray.hit.distance)) return 0;
      return record(ray, tfar, kLeaving);
    }
    int axis = 0;
    float side = 0.0f;
    if (ray.leaving == this && faceAt(o, axis, side) > kOnFace) {
      if (!(d[axis] * side < 0.0f)) return 0;
      if (!(tmin < tfar && tfar < tmax && tfar < ray.hit.distance)) return 0;
      return record(ray, tfar, kLeaving);
    }
    if (tnear > ray.rayStart && ray.skipId != id) {
      if (!(tmin <= tnear && tnear < tmax && tnear < ray.hit.distance)) return 0;
      return record(ray, tnear, kEntering);
    }
    // A ray from its origin (a search from past its rounding is one still) starts inside.
    if (volumetric && ray.rayLevel == 0 && ray.skipId != id && mark(ray) == 0 && tmin <= ray.originRounding() &&
        0.0 < tmax && ray.hit.distance > 0.0) {
      return record(ray, 0.0, kStartInside);
    }
    if (!(tmin < tfar && tfar < tmax && tfar < ray.hit.distance)) return 0;
    return record(ray, tfar, kLeaving);
  }

  // The normal of the recorded hit, world space, not normalised. A start-inside hit marks its path.
  Vector gnormal(const RayQuery& ray) {
    const Vector dir(ray.direction[0], ray.direction[1], ray.direction[2]);
    if (ray.hit.faceIndex == kStartInside) {
      if (ray.threadIndex >= 0 && size_t(ray.threadIndex) < marks.size() && ray.rayLevel >= 0) {
        std::vector<InsideMark>& table = marks[size_t(ray.threadIndex)];
        if (size_t(ray.rayLevel) >= table.size()) {
          const size_t n = size_t(ray.rayLevel) + 1;
          if (table.capacity() < n) table.reserve(n + 30 - n % 30);
          table.resize(n);
        }
        table[size_t(ray.rayLevel)] = InsideMark{ray.pathId, 1};
      }
      return -dir;
    }
    // The point in double, as the record's: the face its normal names is then the one a ray
    // leaving it finds it on (faceAt).
    const double t = ray.hit.distance;
    double p[3], l[3];
    for (int k = 0; k < 3; ++k) p[k] = ray.origin[k] + double(dir[k]) * t;
    mulDouble(W, p, l);
    for (int k = 0; k < 3; ++k) l[k] += double(w[k]);
    int axis = 0;
    float side = 0.0f;
    faceAt(l, axis, side);
    Vector local(0.0f, 0.0f, 0.0f);
    local[axis] = side;
    return N * local;
  }

  // The face a point of the box in object space lies on: the axis along which it lies farthest
  // out, relative to the box's half size, and the side (-1 or 1); answers how far out, 1 on a face.
  // In double: rounded to floats, a point a hair from an edge lay as far out on both faces, and the
  // ray leaving it took the other face as the one it left.
  double faceAt(const double l[3], int& axis, float& side) const {
    double q[3];
    for (int k = 0; k < 3; ++k) q[k] = l[k] / (double(box[1][k] - box[0][k]) * 0.5);
    axis = 2;
    if (std::fabs(q[0]) > std::fabs(q[1]) && std::fabs(q[0]) > std::fabs(q[2])) {
      axis = 0;
    } else if (std::fabs(q[1]) > std::fabs(q[2]) && std::fabs(q[1]) > std::fabs(q[0])) {
      axis = 1;
    }
    side = q[axis] < 0.0 ? -1.0f : 1.0f;
    return std::fabs(q[axis]);
  }
  // How far out a point lies on a face, at least (float rounding of the transform).
  static constexpr double kOnFace = 0.9999;

  BoxRootPrimitive* root;
  Matrix M{1}, W{1}, N{1};
  Vector offs{0.0f, 0.0f, 0.0f}, w{0.0f, 0.0f, 0.0f};
  StaticBox worldBounds;
  float box[2][3] = {{0, 0, 0}, {0, 0, 0}};
  std::vector<std::vector<InsideMark>> marks;
  int volumetric = 0;

 private:
  int mark(const RayQuery& ray) const {
    if (ray.threadIndex < 0 || size_t(ray.threadIndex) >= marks.size()) return 0;
    const std::vector<InsideMark>& table = marks[size_t(ray.threadIndex)];
    if (ray.rayLevel < 0 || size_t(ray.rayLevel) >= table.size()) return 0;
    const InsideMark& e = table[size_t(ray.rayLevel)];
    return e.pathId == ray.pathId ? e.flag : 0;
  }
  int record(RayQuery& ray, double t, int kind) {
    ray.hit.distance = t;
    ray.hit.primitive = this;
    ray.hit.faceIndex = kind;
    ray.hit.hitId = id;
    return 1;
  }
};

class BoxShadeData : public BaseShadeData, public MappedSurface {
 public:
  explicit BoxShadeData(BaseInstance* owner) : BaseShadeData(owner) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_MAPPED_SURFACE) return static_cast<MappedSurface*>(this);
    return BaseShadeData::newInterface(id);
  }
  void getUVWTransform(Transform& result, const NyraContext& rc, int) override {
    result.m = uvw.m;
    result.offs = uvwAt(rc);
  }
  void getUVW(Vector& result, const NyraContext& rc, int) override { result = uvwAt(rc); }

  // 0.01 times the object-space point.
  TraceTransform uvw;

 private:
  Vector uvwAt(const NyraContext& rc) const {
    const double p[3] = {rc.point.x, rc.point.y, rc.point.z};
    double r[3];
    mulDouble(uvw.m, p, r);
    return Vector(float(r[0] + uvw.offs.x), float(r[1] + uvw.offs.y), float(r[2] + uvw.offs.z));
  }
};

// The primitive the ray server holds for an instance; it inserts the box into the dynamic tree it
// lands in and fills the record of the box's hits.
class BoxRootPrimitive : public DynamicPrimitive<StaticBox> {
 public:
  explicit BoxRootPrimitive(BoxInstance* instance);

  void getBBox(StaticBox& box) override { box = worldBounds; }
  void splitBBox(int axisCode, float position, StaticBox& lower, StaticBox& upper) override {
    splitStatic(worldBounds, axisCode, position, lower, upper);
  }
  int expand(DynamicRaycaster<StaticBox>* registry, int key) override {
    if (!registry) return 0;
    if (registrationID == -1) registrationID = registry->newRayId();
    registry->insert(key, &leaf, this, registrationID);
    return 0;
  }
  int collapse(DynamicRaycaster<StaticBox>* registry, int key) override {
    if (registry) registry->remove(key, &leaf);
    return 0;
  }
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;

  BoxPrimitive leaf;
  int registrationID = -1;
  BoxShadeData shadeData;
  BaseShadeInstance<0, BaseInstance> shadeInstance;
  BoxInstance* instance;
  StaticBox worldBounds;
};

class BoxInstance : public BaseInstance {
 public:
  BoxInstance(PluginBase* plugin, const float size_[3], int volumetric_, MaterialInterface* material,
              BSDFInterface* bsdf, int nodeKey, VolumetricInterface* volume, NyraPluginList* lights,
              const TraceTransform& base, int objectID, const char* userAttributes, int primaryVisibility)
      : BaseInstance(plugin, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                     primaryVisibility),
        root(this),
        volumetric(volumetric_) {
    for (int k = 0; k < 3; ++k) size[k] = size_[k];
  }

  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* t, int count) override {
    BaseInstance::compileGeometry(renderer, tms, t, count);
    if (count < 1) return;
    const Matrix m = tms[0].m;
    const Vector offs = tms[0].offs.toVector();
    float local[2][3];
    for (int k = 0; k < 3; ++k) {
      local[0][k] = -size[k] * 0.5f;
      local[1][k] = size[k] * 0.5f;
    }
    // The uvw transform: 0.01 times the world-to-object transform.
    const Matrix inv = cofactorInverse(m);
    const double to[3] = {tms[0].offs.x, tms[0].offs.y, tms[0].offs.z};
    double io[3];
    mulDouble(inv, to, io);
    root.shadeData.uvw.m = inv * 0.01f;
    root.shadeData.uvw.spare = 0.0f;
    root.shadeData.uvw.offs = TracePoint(double(float(-io[0] * 0.01)), double(float(-io[1] * 0.01)), double(float(-io[2] * 0.01)));
    StaticBox bounds;
    for (int i = 0; i < 8; ++i) {
      const Vector corner(local[i & 1][0], local[(i >> 1) & 1][1], local[(i >> 2) & 1][2]);
      const Vector p = m * corner + offs;
      const float pf[3] = {p.x, p.y, p.z};
      bounds.grow(pf);
    }
    root.worldBounds = bounds;
    NyraSequenceData* seq = renderer ? renderer->getSequenceData() : nullptr;
    root.leaf.setup(m, offs, local, bounds, seq ? seq->renderThreadCount() : 1, volumetric);
    root.registrationID = -1;
    if (seq && seq->rayServer) seq->rayServer->addStaticPrimitive(&root, nullptr, seq->rayServer->newRayId());
  }

  PluginBase* getShadeData(const NyraContext&) override { return root.shadeData.asShadeData(); }
  PluginBase* getShadeInstance(const NyraContext&) override {
    return static_cast<NyraShadeInstance*>(&root.shadeInstance);
  }

  BoxRootPrimitive root;
  float size[3] = {1.0f, 1.0f, 1.0f};
  int volumetric = 0;
};

BoxRootPrimitive::BoxRootPrimitive(BoxInstance* instance)
    : leaf(this), shadeData(instance), shadeInstance(0, instance), instance(instance) {
  needsPreparation = 1;
}

void BoxRootPrimitive::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  data.primitive = ray.hit.primitive;
  data.shadeData = shadeData.asShadeable();
  data.shadeDataInterface = shadeData.asShadeData();
  data.shadeInstance = static_cast<NyraShadeInstance*>(&shadeInstance);
  data.material = instance->material;
  data.bsdf = instance->bsdf;
  data.volume = instance->volumeBinding;
  data.objectId = instance->objectID;
  data.hitId = ray.hit.hitId;
  data.distance = ray.hit.distance;
  const double t = ray.hit.distance;
  data.point = TracePoint(ray.origin[0] + double(ray.direction[0]) * t, ray.origin[1] + double(ray.direction[1]) * t,
                          ray.origin[2] + double(ray.direction[2]) * t);
  const Vector n = leaf.gnormal(ray);
  data.normal = n;
  data.gnormal = n;
  data.faceIndex = 0;
  data.weights[0] = data.weights[1] = data.weights[2] = 0.0f;
}

class GeomBox : public NyraStaticGeomSource {
 public:
  static constexpr const char* typeName = "GeomBox";
  static constexpr PluginID pluginID = 2010082301;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  static void parameters(ParamTable<GeomBox>& p) {
    p.addParamFloat("size_x", &GeomBox::sizeX, 1.0f, -1, "The size in the X direction");
    p.addParamFloat("size_y", &GeomBox::sizeY, 1.0f, -1, "The size in the X direction");
    p.addParamFloat("size_z", &GeomBox::sizeZ, 1.0f, -1, "The size in the X direction");
    p.addParamBool("is_volumetric", &GeomBox::volumetric, false, -1,
                   "true to handle the case when the camera is inside the box");
  }

  explicit GeomBox(NyraPluginDesc* desc) : NyraStaticGeomSource(desc) { bindParameters(this); }

  void renderBegin(NyraRenderer* renderer) override {
    NyraStaticGeomSource::renderBegin(renderer);
    leftOut.reset();
  }
  void frameBegin(NyraRenderer* renderer) override {
    NyraStaticGeomSource::frameBegin(renderer);
    sequence = renderer ? renderer->getSequenceData() : nullptr;
  }

  // A size that is not finite or below 0 makes no box (the sign is not dropped): the node's box is
  // left out, said once a render.
  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                                  int objectID, const char* userAttributes, int primaryVisibility) override {
    const float size[3] = {sizeX, sizeY, sizeZ};
    static const char* const names[3] = {"size_x", "size_y", "size_z"};
    for (int k = 0; k < 3; ++k) {
      if (size[k] >= 0.0f && std::isfinite(size[k])) continue;
      leftOut.say(sequence, this,
                  PluginNumbers::named(names[k], size[k]) +
                      (std::isfinite(size[k]) ? " is negative" : " is not finite") + "; the box is left out");
      return nullptr;
    }
    return new (std::nothrow) BoxInstance(this, size, volumetric, material, bsdf, nodeKey, volume, lights, base,
                                          objectID, userAttributes, primaryVisibility);
  }
  void deleteInstance(NyraStaticGeometry* instance) override { delete instance; }

  float sizeX = 1.0f, sizeY = 1.0f, sizeZ = 1.0f;
  int volumetric = 0;

 private:
  NyraSequenceData* sequence = nullptr;
  LeftOutNotice leftOut;
};

}  // namespace nyra_GeomBox

NYRA_PLUGIN_LIBRARY(nyra_GeomBox::GeomBox, "A box primitive for Nyra; useful for fluid boxes")
