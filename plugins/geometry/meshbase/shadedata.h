// Shade data and shade instances of mesh hits. N = 0 serves an instance compiled with one time
// sample; N = 1 one motion interval i (samples i and i + 1), blending both by the ray's time.
#pragma once

#include <cmath>

#include "plugins/geometry/meshbase/instance.h"

namespace NUtils {

// The part every geometry's shade data shares: shading through the instance's material or BSDF,
// the node's key and ids, the light list and the user attributes.
class BaseShadeData : public BSDFShadeable, public NyraShadeData, public DefaultNyraShadeData, public LightListInterface {
 public:
  // The owner is kept as a plain pointer and read without a null check, so it must be set and must
  // outlive this object.
  explicit BaseShadeData(BaseInstance* owner) : owner(owner) {}

  PluginInterface* newInterface(InterfaceID id) override;
  void shade(NyraContext& rc) override;

  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override;
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override;

  int getNodeKey(const NyraContext*) override { return owner->nodeKey; }
  // Without a material the id is 0.
  int getMtlID(const NyraContext& rc) override { return owner->material ? owner->material->getMtlID(rc) : 0; }
  int getGBufferFlag(const NyraContext*) override { return owner->primaryVisibility; }
  int getObjectID(const NyraContext*) override { return owner->objectID; }
  const char* getUserAttribute(const char* name) override;
  NyraPluginList* getLightList() override { return owner->lightList; }

  // The object the core asks for the surface's interfaces, and its shading part.
  PluginBase* asShadeable() { return static_cast<Shadeable*>(this); }
  // PluginBase is reached through more than one base, so the cast decides which of these parts is
  // handed out. This pointer and the one from asShadeable() differ although they belong to one
  // object.
  PluginBase* asShadeData() { return static_cast<NyraShadeData*>(this); }

  BaseInstance* owner;
};

template <int N>
class BaseMeshShadeData : public BaseShadeData,
                          public MappedSurface,
                          public SurfaceInfoInterface,
                          public ChamferedEdgesInterface,
                          public NormalDerivativesInterface {
 public:
  // With N = 0 the interval is pinned to 0 whatever the caller passes, so the sample lookups below
  // need no case of their own for still meshes.
  BaseMeshShadeData(int interval, BaseMeshInstance* owner) : BaseShadeData(owner), interval(N ? interval : 0) {}

  // The four surface parts are answered here; every other id goes on to the base, which knows the
  // BSDF, the light list and the default shade data.
  PluginInterface* newInterface(InterfaceID id) override {
    switch (id) {
      case EXT_MAPPED_SURFACE: return static_cast<MappedSurface*>(this);
      case EXT_SURFACE_INFO: return static_cast<SurfaceInfoInterface*>(this);
      case EXT_CHAMFERED_EDGES: return static_cast<ChamferedEdgesInterface*>(this);
      case EXT_NORMAL_DERIVATIVES: return static_cast<NormalDerivativesInterface*>(this);
      default: return BaseShadeData::newInterface(id);
    }
  }

  void getUVWTransform(Transform& result, const NyraContext& rc, int channel) override;
  void getUVW(Vector& result, const NyraContext& rc, int channel) override;
  // Reads the first mesh whatever the interval is; 1 is the answer when there is no mesh.
  float getLastVertexWeight(const NyraContext& rc, int channel) override {
    MeshInfo* m = mesh()->meshes.empty() ? nullptr : mesh()->meshes[0];
    return m ? m->getLastVertexWeight(rc, channel) : 1.0f;
  }

  int getFaceMtlID(const NyraContext& rc) override {
    MeshInfo* m = sampleMesh();
    return m ? m->getMtlID(rc) : 0;
  }
  int getFaceFlags(int arg) override {
    MeshInfo* m = sampleMesh();
    return m ? m->getFaceFlags(arg) : 0;
  }
  // Without a mesh the answer is 7, the same as the default of SurfaceInfoInterface.
  int getFaceEdgeVisibility(const NyraContext& rc) override {
    MeshInfo* m = sampleMesh();
    return m ? m->getEdgeVisibility(rc.isData.faceIndex) : 7;
  }
  // The box comes from the first mesh, without the instance's transform. With no mesh the caller's
  // box is handed back unchanged, so it should be filled beforehand.
  StaticBox& getObjectBBox(StaticBox& box) override {
    MeshInfo* m = mesh()->meshes.empty() ? nullptr : mesh()->meshes[0];
    if (m) box = m->getBBox();
    return box;
  }

  void getChamferedNormal(Vector& result, const NyraContext& rc, float radius) override;
  void getNormalDerivatives(const NyraContext& rc, Vector& d1, Vector& d2) override;

  // The blend factor of the ray's time within the interval.
  float blend(const NyraContext& rc) const {
    // Scales the ray's time to sample steps and subtracts the interval's number. With 5 samples,
    // time 0.6 and interval 2 this is 4 * 0.6 - 2 = 0.4. The value is not clamped, so a time
    // outside the interval extrapolates.
    return N ? float(double(mesh()->sampleCount - 1) * rc.timeFraction - double(interval)) : 0.0f;
  }

  const int interval;

 private:
  // The downcast holds because the constructor takes nothing but a BaseMeshInstance; owner must
  // not be pointed at another kind of instance.
  BaseMeshInstance* mesh() const { return static_cast<BaseMeshInstance*>(owner); }
  MeshInfo* sampleMesh() const {
    const auto& m = mesh()->meshes;
    return size_t(interval) < m.size() ? m[size_t(interval)] : nullptr;
  }
  // Entry i of nextMeshes is the mesh at the end of interval i, so the same index is used as for
  // the start mesh. A missing entry gives null, which callers treat as no motion.
  MeshInfo* nextMesh() const {
    const auto& m = mesh()->nextMeshes;
    return size_t(interval) < m.size() ? m[size_t(interval)] : nullptr;
  }
  // The interval's second sample (the first for N = 0).
  int nextSample() const { return N && interval + 1 < mesh()->sampleCount ? interval + 1 : interval; }
};

// World and object space of the instance at the ray's time. Owner is the instance class whose
// transform tables it reads (any BaseInstance; the mesh classes use BaseMeshInstance).
template <int N, class Owner = BaseMeshInstance>
class BaseShadeInstance : public NyraShadeInstance, public ObjectShadeInstance, public DefaultNyraShadeInstance {
 public:
  BaseShadeInstance(int interval, Owner* owner) : interval(N ? interval : 0), owner(owner) {}

  // Unlike the shade data, this asks PluginBase for ids it does not know.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_DEFAULT_SHADE_INSTANCE) return static_cast<DefaultNyraShadeInstance*>(this);
    if (id == EXT_OBJECT_SHADE_INSTANCE) return static_cast<ObjectShadeInstance*>(this);
    return PluginBase::newInterface(id);
  }

  // Virtual on purpose: getBasePoint builds on it, so the mesh class changes both by overriding
  // this one.
  void getObjectPoint(Vector& result, const NyraContext& rc) override {
    worldToObjectPoint(result, rc, rc.point.toVector());
  }
  void worldToObjectVector(Vector& result, const NyraContext& rc, const Vector& v) override {
    // Each sample's transform is applied to the vector and the results are mixed, which avoids
    // building a blended matrix for every query.
    result = blended(rc, [&](int s) { return transformVector(owner->inverseTransforms[size_t(s)].m, v); });
  }
  void worldToObjectPoint(Vector& result, const NyraContext& rc, const Vector& p) override {
    result = blended(rc, [&](int s) { return transformPoint(owner->inverseTransforms[size_t(s)], p); });
  }
  void objectToWorldVector(Vector& result, const NyraContext& rc, const Vector& v) override {
    result = blended(rc, [&](int s) { return transformVector(owner->transforms[size_t(s)].m, v); });
  }
  void objectToWorldPoint(Vector& result, const NyraContext& rc, const Vector& p) override {
    result = blended(rc, [&](int s) { return transformPoint(owner->transforms[size_t(s)], p); });
  }
  void getVelocity(Vector& result, const NyraContext&) override { result = Vector(0.0f, 0.0f, 0.0f); }
  // Hands on the hit point in its own TracePoint type, without the conversion to Vector that
  // getObjectPoint makes.
  void getTracePoint(TracePoint& result, const NyraContext& rc) override { result = rc.point; }

  // The way to base space goes through object space: first the hit is taken back with the inverse
  // at the ray's time, then the frame chosen by the flag is applied.
  void getBasePoint(Vector& result, const NyraContext& rc, int flag) override {
    Vector p;
    getObjectPoint(p, rc);
    result = transformPoint(frame(flag), p);
  }
  // The transforms may scale, so the direction is brought back to unit length at the end.
  void getBaseDirection(Vector& result, const NyraContext& rc, int flag) override {
    Vector v;
    worldToObjectVector(v, rc, rc.dir);
    result = unit(transformVector(frame(flag).m, v));
  }
  // The object-space normal comes from a virtual call, so a mesh instance supplies its own stored
  // normal here.
  void getBaseNormal(Vector& result, const NyraContext& rc, int flag) override {
    Vector n;
    objectNormal(n, rc);
    toBaseNormal(result, rc, flag, n);
  }
  void getBaseGeomNormal(Vector& result, const NyraContext& rc, int flag) override {
    Vector n;
    objectGeomNormal(n, rc);
    toBaseNormal(result, rc, flag, n);
  }

  // The time blend of interval i (single precision).
  float blend(const NyraContext& rc) const {
    // The product is formed in single precision, while the shade data's blend uses double. The two
    // can differ in the last digits, so neither should be swapped for the other without care.
    return N ? float(rc.timeFraction) * float(owner->sampleCount - 1) - float(interval) : 0.0f;
  }

  const int interval;
  Owner* owner;

 protected:
  // The shading and geometric normal in object space: the context's, taken back.
  virtual void objectNormal(Vector& n, const NyraContext& rc) { worldToObjectVector(n, rc, rc.normal); }
  // The fallback for instances without mesh access; BaseMeshShadeInstance overrides it and reads
  // the face normal directly.
  virtual void objectGeomNormal(Vector& n, const NyraContext& rc) { worldToObjectVector(n, rc, rc.gnormal); }

  // Calls f with a sample index and mixes the results. The second sample is evaluated just when it
  // exists, so f may index the transform tables freely. An owner without samples gives zero.
  template <class F>
  Vector blended(const NyraContext& rc, F f) const {
    if (owner->sampleCount < 1) return Vector(0.0f, 0.0f, 0.0f);
    const Vector a = f(interval);
    if (!N || interval + 1 >= owner->sampleCount) return a;
    const float g = blend(rc);
    return a * (1.0f - g) + f(interval + 1) * g;
  }
  // A non-zero flag selects the first sample's transform; zero, or an owner without samples,
  // selects the base transform.
  const TraceTransform& frame(int flag) const {
    return flag && owner->sampleCount > 0 ? owner->transforms[0] : owner->baseTransform;
  }
  // Must choose by the same condition as frame(), or points and normals would end up in different
  // spaces.
  const Matrix& normalFrame(int flag) const {
    return flag && owner->sampleCount > 0 ? owner->normalMatrices[0] : owner->baseNormalMatrix;
  }
  // The stored mesh normals know nothing of the side that was hit, so the flip for the back side
  // is made here, after the normalization.
  void toBaseNormal(Vector& result, const NyraContext& rc, int flag, const Vector& n) const {
    result = unit(transformVector(normalFrame(flag), n));
    if (rc.backSide) result = -result;
  }
  // A zero vector stays zero.
  static Vector unit(const Vector& v) {
    const float len = v.length();
    return len > 0.0f ? v / len : v;
  }
};

template <int N>
class BaseShadeInstanceReferenceMesh : public BaseShadeInstance<N>, public ReferencedSurface {
 public:
  using BaseShadeInstance<N>::BaseShadeInstance;

  // The interface is offered just when the owner has a reference mesh. Otherwise the answer is
  // null at once, without asking the base class.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_REFERENCED_SURFACE)
      return this->owner->referenceMesh ? static_cast<ReferencedSurface*>(this) : nullptr;
    return BaseShadeInstance<N>::newInterface(id);
  }

  // The hit's face index and weights are used unchanged on the reference mesh, so the result is
  // meaningful when both meshes number their faces alike. An index outside the reference mesh, or
  // no reference mesh, falls back to the hit point itself.
  void getReferencePoint(Vector& result, const NyraContext& rc) override {
    MeshInfo* ref = this->owner->referenceMesh;
    const int f = rc.isData.faceIndex;
    if (ref && f >= 0 && f < ref->getNumFaces()) {
      const float* w = rc.isData.weights;
      result = transformPoint(this->owner->referenceTransform, ref->getInterpolatedPoint(f, Vector(w[0], w[1], w[2])));
      return;
    }
    result = rc.point.toVector();
  }
};

// Takes the hit point, the normals and the motion from the sample's mesh information.
template <int N>
class BaseMeshShadeInstance : public BaseShadeInstanceReferenceMesh<N> {
 public:
  using BaseShadeInstanceReferenceMesh<N>::BaseShadeInstanceReferenceMesh;

  // Takes the point from the mesh at the interval's start by face and weights, which avoids the
  // rounding of going back from world space. The end mesh is not mixed in.
  void getObjectPoint(Vector& result, const NyraContext& rc) override {
    MeshInfo* m = sampleMesh();
    result = m ? m->getInterpolatedPoint(rc.isData.faceIndex, weights(rc)) : Vector(0.0f, 0.0f, 0.0f);
  }
  void getVelocity(Vector& result, const NyraContext& rc) override;

 protected:
  // The length is left as the mesh gives it, since toBaseNormal normalizes later.
  void objectNormal(Vector& n, const NyraContext& rc) override {
    MeshInfo* m = sampleMesh();
    n = m ? m->getInterpolatedNormal(rc.isData.faceIndex, weights(rc)) : Vector(0.0f, 0.0f, 0.0f);
  }
  void objectGeomNormal(Vector& n, const NyraContext& rc) override {
    MeshInfo* m = sampleMesh();
    n = m ? m->getFaceNormal(rc.isData.faceIndex) : Vector(0.0f, 0.0f, 0.0f);
  }
  static Vector weights(const NyraContext& rc) {
    return Vector(rc.isData.weights[0], rc.isData.weights[1], rc.isData.weights[2]);
  }
  MeshInfo* sampleMesh() const {
    const auto& m = this->owner->meshes;
    return size_t(this->interval) < m.size() ? m[size_t(this->interval)] : nullptr;
  }
};

// A shade data with only the mapping interface, for evaluating textures at points of a mesh. The
// parent, when given, is asked first for every interface; uvw transforms are returned in the space
// of the frame matrix.
class MeshShadeData : public NyraShadeData, public MappedSurface {
 public:
  // All three pointers are borrowed. A null frame leaves the derivatives as the channel gives
  // them, a null mesh acts like one without channels, and a null parent is skipped.
  MeshShadeData(const Matrix* frame, DefMeshInfo* mesh, PluginBase* parent) : frame(frame), mesh(mesh), parent(parent) {}

  PluginInterface* newInterface(InterfaceID id) override;
  void getUVWTransform(Transform& result, const NyraContext& rc, int channel) override;
  void getUVW(Vector& result, const NyraContext& rc, int channel) override;
  float getLastVertexWeight(const NyraContext& rc, int channel) override;

  const Matrix* frame;
  DefMeshInfo* mesh;
  PluginBase* parent;

 private:
  ::MapChannel* findChannel(int channel);
};

}  // namespace NUtils
