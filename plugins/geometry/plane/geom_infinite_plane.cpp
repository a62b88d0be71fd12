// GeomInfinitePlane: an unbounded plane through a point with a normal, traced directly. One class
// is the instance, the filler of its hits' records, the shade data and the shade instance.
#include <cmath>
#include <new>
#include <string>

#include "core/plugin_numbers.h"
#include "core/renderer.h"
#include "core/shading/primitives.h"
#include "core/shading/volume_multi.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshbase/instance.h"
#include "plugins/geometry/meshbase/shadeiface.h"

namespace nyra_GeomInfinitePlane {
using namespace NUtils;

// The plane in world space; its owner is the instance that fills the record of its hits. A ray
// that leaves it never meets it again.
class PlanePrimitive : public InfinitePrimitive {
 public:
  PlanePrimitive() { skipsSurfaceLeft = 1; }
  // Places the plane through the point with the normal.
  void place(const Vector& point, const Vector& n) {
    origin = point;
    normal_ = n;
    axis = n.x == 0.0f && n.y == 0.0f ? 2 : n.x == 0.0f && n.z == 0.0f ? 1 : n.y == 0.0f && n.z == 0.0f ? 0 : -1;
    originAlongAxis = axis >= 0 ? double(point[axis]) : 0.0;
  }
  const Vector& normal() const { return normal_; }

  // In double: the distance a segment crosses the plane at, strictly inside the segment. (Taken
  // in single precision, a hit lay off the plane by 1e-8, below a floor under the walls standing
  // on it, and the rays leaving it met those walls from outside.)
  int intersect(RayQuery& ray) override {
    if (ray.skipId == id || ray.leaving == this) return 0;
    const float* d = ray.direction;
    double num, den;
    if (axis >= 0) {
      // A normal along an axis: the other products are zero.
      num = double(normal_[axis]) * (originAlongAxis - ray.origin[axis]);
      den = double(normal_[axis]) * double(d[axis]);
    } else {
      num = double(normal_.x) * (double(origin.x) - ray.origin[0]) + double(normal_.y) * (double(origin.y) - ray.origin[1]) +
            double(normal_.z) * (double(origin.z) - ray.origin[2]);
      den = double(normal_.x) * double(d[0]) + double(normal_.y) * double(d[1]) + double(normal_.z) * double(d[2]);
    }
    if (den == 0.0) return 0;
    const double t = num / den;
    if (!(t > ray.segStart && t < ray.segEnd && t < ray.hit.distance && t < 1e8)) return 0;
    ray.hit.distance = t;
    ray.hit.primitive = this;
    ray.hit.hitId = id;
    return 1;
  }

 private:
  Vector origin{0.0f, 0.0f, 0.0f};
  Vector normal_{0.0f, 0.0f, 1.0f};
  // The axis the normal lies along (its other two components zero; -1 for none) and the point's
  // coordinate on it.
  int axis = 2;
  double originAlongAxis = 0.0;
};

class InfinitePlaneInstance : public NyraStaticGeometry,
                              public BSDFShadeable,
                              public GeometryGenerator,
                              public NyraShadeData,
                              public MappedSurface,
                              public NyraShadeInstance,
                              public DefaultNyraShadeData,
                              public DefaultNyraShadeInstance,
                              public ObjectShadeInstance,
                              public LightListInterface {
 public:
  InfinitePlaneInstance(const Vector& objectOrigin, const Vector& objectNormal, MaterialInterface* material,
                        BSDFInterface* bsdf, int nodeKey, VolumetricInterface* volume, NyraPluginList* lights,
                        const TraceTransform& tm, int objectID)
      : objectOrigin(objectOrigin), objectNormal(objectNormal) {
    setupInstance(material, bsdf, nodeKey, volume, lights, objectID);
    setTransform(tm);
  }

  // Each compile places the instance's own primitive from the plane's object-space values, so
  // nothing accumulates from compile to compile or from instance to instance.
  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double*, int count) override {
    if (count >= 1) setTransform(tms[0]);
    primitive.place(M * objectOrigin + t, M * objectNormal);
    NyraSequenceData* seq = renderer ? renderer->getSequenceData() : nullptr;
    if (seq && seq->rayServer)
      seq->rayServer->addUnboundedPrimitive(&primitive, static_cast<GeometryGenerator*>(this), seq->rayServer->newRayId());
  }
  int clearGeometry(NyraRenderer*) override { return 0; }
  void setupInstance(MaterialInterface* material_, BSDFInterface* bsdf_, int nodeKey_, VolumetricInterface* volume_,
                     NyraPluginList* lights_, int objectID_) override {
    material = material_;
    bsdf = bsdf_;
    nodeKey = nodeKey_;
    volume = volume_;
    lights = lights_;
    objectID = objectID_;
  }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_MAPPED_SURFACE) return static_cast<MappedSurface*>(this);
    if (id == EXT_BSDF) return static_cast<BSDFInterface*>(this);
    if (id == EXT_DEFAULT_SHADE_DATA) return static_cast<DefaultNyraShadeData*>(this);
    if (id == EXT_OBJECT_SHADE_INSTANCE) return static_cast<ObjectShadeInstance*>(this);
    if (id == EXT_DEFAULT_SHADE_INSTANCE) return static_cast<DefaultNyraShadeInstance*>(this);
    if (id == EXT_LIGHT_LIST) return static_cast<LightListInterface*>(this);
    return nullptr;
  }

  void shade(NyraContext& rc) override {
    if (material) {
      material->shade(rc);
      return;
    }
    BSDFShadeable::shade(rc);
  }
  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override { return bsdf ? bsdf->newBSDF(rc, flags) : nullptr; }
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override {
    if (bsdf) bsdf->deleteBSDF(rc, sampler);
  }

  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override {
    data.primitive = ray.hit.primitive;
    data.shadeData = static_cast<Shadeable*>(this);
    data.shadeDataInterface = static_cast<NyraShadeData*>(this);
    data.shadeInstance = static_cast<NyraShadeInstance*>(this);
    data.material = material;
    data.bsdf = bsdf;
    data.volume = volume ? static_cast<NyraVolume*>(volume) : nullptr;
    data.objectId = objectID;
    data.hitId = ray.hit.hitId;
    data.distance = ray.hit.distance;
    // In double: rounded to floats, the point left the plane (a ray leaving it from below passed
    // under the walls standing on it) and crossed the surfaces at its edges.
    const double along = ray.hit.distance;
    data.point = TracePoint(ray.origin[0] + double(ray.direction[0]) * along,
                            ray.origin[1] + double(ray.direction[1]) * along,
                            ray.origin[2] + double(ray.direction[2]) * along);
    data.normal = primitive.normal();
    data.gnormal = primitive.normal();
    const Vector local = W * data.point.toVector() + w;
    data.faceIndex = 0;
    data.weights[0] = 1.0f - local.x - local.y;
    data.weights[1] = local.x;
    data.weights[2] = local.y;
    data.triangle[0] = t;
    data.triangle[1] = M.f[0];
    data.triangle[2] = M.f[1];
  }

  void getUVWTransform(Transform& result, const NyraContext&, int) override {
    result.m = M;
    result.offs = t;
  }

  int getNodeKey(const NyraContext*) override { return nodeKey; }
  int getMtlID(const NyraContext& rc) override { return material ? material->getMtlID(rc) : 0; }
  int getObjectID(const NyraContext*) override { return objectID; }
  const char* getUserAttribute(const char*) override { return nullptr; }

  void getBasePoint(Vector& result, const NyraContext& rc, int) override { result = rc.point.toVector(); }
  void getBaseDirection(Vector& result, const NyraContext& rc, int) override { result = rc.normal; }
  void getBaseNormal(Vector& result, const NyraContext&, int) override { result = primitive.normal(); }
  void getBaseGeomNormal(Vector& result, const NyraContext&, int) override { result = primitive.normal(); }

  void getObjectPoint(Vector& result, const NyraContext& rc) override { result = W * rc.point.toVector() + w; }
  void worldToObjectVector(Vector& result, const NyraContext&, const Vector& v) override { result = W * v; }
  void worldToObjectPoint(Vector& result, const NyraContext&, const Vector& p) override { result = W * p + w; }
  void objectToWorldVector(Vector& result, const NyraContext&, const Vector& v) override { result = M * v; }
  void objectToWorldPoint(Vector& result, const NyraContext&, const Vector& p) override { result = M * p + t; }
  void getVelocity(Vector& result, const NyraContext&) override { result = Vector(0.0f, 0.0f, 0.0f); }
  void getTracePoint(TracePoint& result, const NyraContext& rc) override { result = rc.point; }

  NyraPluginList* getLightList() override { return lights; }

  Matrix M{1}, W{1};
  Vector t{0.0f, 0.0f, 0.0f}, w{0.0f, 0.0f, 0.0f};
  MaterialInterface* material = nullptr;
  BSDFInterface* bsdf = nullptr;
  VolumetricInterface* volume = nullptr;
  NyraPluginList* lights = nullptr;
  int nodeKey = 0;
  int objectID = 0;
  PlanePrimitive primitive;

 private:
  void setTransform(const TraceTransform& tm) {
    M = tm.m;
    t = tm.offs.toVector();
    // A singular matrix gives the zero inverse.
    W = inverseTransform(tm).m;
    w = -(W * t);
  }

  Vector objectOrigin, objectNormal;
};

class InfinitePlaneGeomSource : public NyraStaticGeomSource {
 public:
  static constexpr const char* typeName = "GeomInfinitePlane";
  static constexpr PluginID pluginID = 2006122055;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  static void parameters(ParamTable<InfinitePlaneGeomSource>& p) {
    p.addParamVector("origin", &InfinitePlaneGeomSource::origin, Vector(0.0f, 0.0f, 0.0f), -1, "origin for plane");
    p.addParamVector("normal", &InfinitePlaneGeomSource::normal, Vector(0.0f, 0.0f, 1.0f), -1, "normal for plane");
  }

  explicit InfinitePlaneGeomSource(NyraPluginDesc* desc) : NyraStaticGeomSource(desc) { bindParameters(this); }

  void renderBegin(NyraRenderer*) override {
    if (NyraParameterList* list = getParameterList()) list->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    leftOut.reset();
  }
  void frameBegin(NyraRenderer* renderer) override {
    NyraStaticGeomSource::frameBegin(renderer);
    sequence = renderer ? renderer->getSequenceData() : nullptr;
  }

  // A plane without a direction, or through a point or along a normal that is not finite, is
  // left out (and said once a render): no ray would meet it.
  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& tm,
                                  int objectID, const char*, int) override {
    const auto finite = [](const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    std::string fault;
    if (!finite(origin))
      fault = PluginNumbers::named("origin", origin) + " is not finite";
    else if (!finite(normal))
      fault = PluginNumbers::named("normal", normal) + " is not finite";
    else if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f)
      fault = PluginNumbers::named("normal", normal) + " has no direction";
    if (!fault.empty()) {
      leftOut.say(sequence, this, fault + "; the plane is left out");
      return nullptr;
    }
    return new (std::nothrow) InfinitePlaneInstance(origin, normal, material, bsdf, nodeKey, volume, lights, tm, objectID);
  }
  void deleteInstance(NyraStaticGeometry* instance) override { delete instance; }

  Vector origin{0.0f, 0.0f, 0.0f};
  Vector normal{0.0f, 0.0f, 1.0f};

 private:
  NyraSequenceData* sequence = nullptr;
  LeftOutNotice leftOut;

  // The axis the normal lies along (its other two components zero), or -1.
  int normalAxis() const {
    if (normal.x == 0.0f && normal.y == 0.0f) return 2;
    if (normal.x == 0.0f && normal.z == 0.0f) return 1;
    if (normal.y == 0.0f && normal.z == 0.0f) return 0;
    return -1;
  }
};

}  // namespace nyra_GeomInfinitePlane

NYRA_PLUGIN_LIBRARY(nyra_GeomInfinitePlane::InfinitePlaneGeomSource, "Infinite plane geometry plugin for Nyra")
