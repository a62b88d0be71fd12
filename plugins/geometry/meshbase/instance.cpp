/*
 * Keeps one scene node's use of a geometry: the links its hits report, the transforms of each
 * motion sample and, for meshes, the mesh of each sample. Constructors take the links and ask the
 * plug-in for its interfaces; compileGeometry then fills arrays with one entry per sample, and
 * clearGeometry empties them. The mesh class first gives back the meshes it still holds, lets the
 * base store the samples, then fetches a mesh for each stored time. invertMapping reads the first
 * sample, so it finds a point only between those two calls.
 */
#include "plugins/geometry/meshbase/instance.h"

#include <cmath>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/volume_multi.h"

namespace NUtils {

namespace {

// a x b in double, rounded to float.
Vector crossD(const Vector& a, const Vector& b) {
  // Widening one factor makes each product double, so two nearly equal products are subtracted
  // before the rounding to float.
  return Vector(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                float(double(a.x) * b.y - double(a.y) * b.x));
}

ProgressCallback* sequenceProgress(NyraRenderer* renderer) {
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  return sd ? sd->progress : nullptr;
}

}  // namespace

Matrix cofactorMatrix(const Matrix& m) { return Matrix(crossD(m.f[1], m.f[2]), crossD(m.f[2], m.f[0]), crossD(m.f[0], m.f[1])); }

float mirrorDeterminant(const Matrix& m) { return float(dot(crossD(m.f[0], m.f[1]), m.f[2])); }

// The cross products of the columns are the inverse's rows times the determinant d. With scale 2
// and offset (4, 0, 0), r0 is (4, 0, 0) and d is 8, so the first row is (0.5, 0, 0) and the x
// offset -2: x = 6 goes back to 1.
TraceTransform inverseTransform(const TraceTransform& tm) {
  const Matrix& m = tm.m;
  const Vector r0 = crossD(m.f[1], m.f[2]), r1 = crossD(m.f[2], m.f[0]), r2 = crossD(m.f[0], m.f[1]);
  const float d = float(dot(m.f[0], r0));
  TraceTransform inv;
  inv.spare = 0.0f;
  // Catches an overflowed or NaN determinant along with zero, so none of these reaches the
  // divisions below.
  if (d == 0.0f || !std::isfinite(d)) {
    inv.m.makeZero();
    inv.offs = TracePoint(0.0, 0.0, 0.0);
    return inv;
  }
  // Rows r0 / d, r1 / d, r2 / d.
  inv.m.setRow(0, r0 / d);
  inv.m.setRow(1, r1 / d);
  inv.m.setRow(2, r2 / d);
  // inv.m * (p - offs) equals inv.m * p - inv.m * offs, hence the matrix alone is applied to the
  // offset and the result negated.
  const TracePoint o = transformTracePoint(TraceTransform(Transform(inv.m, Vector(0.0f, 0.0f, 0.0f))), tm.offs);
  inv.offs = TracePoint(-o.x, -o.y, -o.z);
  return inv;
}

TracePoint transformTracePoint(const TraceTransform& tm, const TracePoint& p) { return tm * p; }

TraceTransform composeTransforms(const TraceTransform& a, const TraceTransform& b) {
  TraceTransform r;
  r.spare = 0.0f;
  r.m = a.m * b.m;
  r.offs = transformTracePoint(a, b.offs);
  return r;
}

BaseInstance::BaseInstance(PluginBase* plugin_, MaterialInterface* material_, BSDFInterface* bsdf_, int nodeKey_,
                           VolumetricInterface* volume_, NyraPluginList* lightList_,
                           const TraceTransform& baseTransform_, int objectID_, const char* userAttributes_,
                           int primaryVisibility_)
    : material(material_),
      nodeKey(nodeKey_),
      primaryVisibility(primaryVisibility_),
      plugin(plugin_),
      bsdf(bsdf_),
      volume(volume_),
      volumeBinding(volume_ ? static_cast<NyraVolume*>(volume_) : nullptr),
      lightList(lightList_),
      objectID(objectID_),
      baseTransform(baseTransform_) {
  baseNormalMatrix = cofactorMatrix(baseTransform.m);
  applyPluginVisibility();
  if (userAttributes_) userAttributes.parse(userAttributes_);
}

BaseInstance::~BaseInstance() = default;

void fillInstanceHit(const RayQuery& ray, IntersectionData& data, const BaseInstance& instance, PluginBase* shadeable,
                     PluginBase* shadeData, PluginBase* shadeInstance) {
  // The shadeable object goes to shadeData and the shadeData argument to shadeDataInterface; both
  // arguments have the same type, so the compiler would not notice a swap.
  data.shadeData = shadeable;
  data.shadeDataInterface = shadeData;
  data.shadeInstance = shadeInstance;
  data.volume = instance.volumeBinding;
  data.material = instance.material;
  data.bsdf = instance.bsdf;
  data.objectId = instance.objectID;
  data.hitId = ray.hit.hitId;
  data.distance = ray.hit.distance;
  // Direction and distance are multiplied in double, which keeps the point of a far hit from being
  // rounded to float.
  const double t = ray.hit.distance;
  data.point = TracePoint(ray.origin[0] + double(ray.direction[0]) * t, ray.origin[1] + double(ray.direction[1]) * t,
                          ray.origin[2] + double(ray.direction[2]) * t);
  for (int k = 0; k < 3; ++k) data.weights[k] = ray.hit.weights[k];
}

// Can only turn visibility off: a node that is already hidden stays hidden whatever the plug-in
// answers, and a plug-in without the interface leaves the node's value alone.
void BaseInstance::applyPluginVisibility() {
  if (!plugin) return;
  auto* pv = static_cast<PrimaryVisibilityInterface*>(plugin->newInterface(EXT_PRIMARY_VISIBILITY));
  if (pv && pv->getPrimaryVisibility() == 0) primaryVisibility = 0;
}

// Copies the caller's arrays. A count below 1 or a null array drops the previous samples instead
// of keeping stale ones.
void BaseInstance::compileGeometry(NyraRenderer*, const TraceTransform* tms, const double* times_, int count) {
  if (count < 1 || !tms || !times_) {
    freeSamples();
    return;
  }
  sampleCount = count;
  times.assign(times_, times_ + count);
  transforms.assign(tms, tms + count);
  inverseTransforms.resize(size_t(count));
  baseFromSample.resize(size_t(count));
  normalMatrices.resize(size_t(count));
  // Decided by the first sample and used for all of them, so the normals do not change side
  // between samples.
  mirrored = mirrorDeterminant(tms[0].m) < 0.0f ? 1 : 0;
  for (int i = 0; i < count; ++i) {
    inverseTransforms[size_t(i)] = inverseTransform(tms[i]);
    Matrix nm = cofactorMatrix(tms[i].m);
    // The cofactor matrix carries the determinant's sign. For scale (-1, 1, 1) it is diag(1, -1,
    // -1), which would turn normals inside out; negated it is diag(-1, 1, 1), the inverse
    // transpose.
    if (mirrored) nm = nm * -1.0f;
    normalMatrices[size_t(i)] = nm;
    // Takes a world point at this sample back to object space and from there to its place under
    // the base transform.
    baseFromSample[size_t(i)] = composeTransforms(baseTransform, inverseTransforms[size_t(i)]);
  }
}

// The vectors keep their capacity, so a later compile with no more samples need not allocate.
void BaseInstance::freeSamples() {
  sampleCount = 0;
  times.clear();
  transforms.clear();
  inverseTransforms.clear();
  baseFromSample.clear();
  normalMatrices.clear();
}

int BaseInstance::clearGeometry(NyraRenderer*) {
  freeSamples();
  return 0;
}

// Changes links only and leaves the compiled samples as they are; fillInstanceHit reads the links
// at hit time, so later hits report the new ones.
void BaseInstance::setupInstance(MaterialInterface* material_, BSDFInterface* bsdf_, int nodeKey_,
                                 VolumetricInterface* volume_, NyraPluginList* lightList_, int objectID_) {
  material = material_;
  bsdf = bsdf_;
  nodeKey = nodeKey_;
  volumeBinding = volume_ ? static_cast<NyraVolume*>(volume_) : nullptr;
  lightList = lightList_;
  objectID = objectID_;
}

BaseMeshInstance::BaseMeshInstance(PluginBase* plugin_, MaterialInterface* material_, BSDFInterface* bsdf_,
                                   int nodeKey_, VolumetricInterface* volume_, NyraPluginList* lightList_,
                                   const TraceTransform& baseTransform_, int objectID_, const char* userAttributes_,
                                   int primaryVisibility_)
    : BaseInstance(plugin_, material_, bsdf_, nodeKey_, volume_, lightList_, baseTransform_, objectID_,
                   userAttributes_, primaryVisibility_) {
  // Set before the early returns, so an instance without a plug-in or parameters still has an
  // identity reference transform.
  referenceTransform = TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
  if (!plugin) return;
  meshInfoInterface = static_cast<MeshInfoInterface*>(plugin->newInterface(EXT_MESH_INFO));
  applyPluginVisibility();
  auto* np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
  if (!np) return;
  if (NyraPluginParameter* ref = np->getParameter("reference_mesh")) {
    if (PluginBase* refPlugin = ref->getObject(0, 0.0))
      referenceMeshInterface = static_cast<MeshInfoInterface*>(refPlugin->newInterface(EXT_MESH_INFO));
  }
  if (NyraPluginParameter* rt = np->getParameter("reference_transform")) referenceTransform = rt->getTransform(0, 0.0);
}

// Meshes go back through the interfaces that supplied them, so the plug-in and the reference
// plug-in must still exist here.
BaseMeshInstance::~BaseMeshInstance() { releaseMeshes(); }

PluginInterface* BaseMeshInstance::newInterface(InterfaceID id) {
  if (id == EXT_INVERT_MAPPING) return static_cast<InvertMappingInterface*>(this);
  return PluginBase::newInterface(id);
}

void BaseMeshInstance::compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times_,
                                       int count) {
  // Without a mesh interface nothing is compiled, the base's samples included.
  if (!meshInfoInterface) return;
  releaseMeshes();
  BaseInstance::compileGeometry(renderer, tms, times_, count);
  const int n = sampleCount;
  ProgressCallback* log = sequenceProgress(renderer);
  meshes.assign(size_t(n), nullptr);
  nextMeshes.assign(size_t(n), nullptr);
  firstMeshes.assign(size_t(n), nullptr);
  for (int i = 0; i < n; ++i) {
    // A null mesh keeps its slot, so the mesh arrays stay parallel to times and transforms.
    MeshInfo* m = meshInfoInterface->getMeshInfo(times[size_t(i)]);
    if (m) m->load(log);
    meshes[size_t(i)] = m;
  }
  auto sameCounts = [](MeshInfo* a, MeshInfo* b) {
    return a && b && a->getNumVertices() == b->getNumVertices() && a->getNumFaces() == b->getNumFaces();
  };
  // These entries are borrowed from meshes and never released themselves. With vertex counts 8, 8
  // and 10, sample 0 gets mesh 1 as its next; sample 1 keeps itself as next, because 8 and 10
  // differ, and has mesh 0 as its first.
  for (int i = 0; i < n; ++i) {
    MeshInfo* own = meshes[size_t(i)];
    nextMeshes[size_t(i)] = own;
    firstMeshes[size_t(i)] = own;
    if (i + 1 < n) {
      if (sameCounts(own, meshes[size_t(i + 1)])) nextMeshes[size_t(i)] = meshes[size_t(i + 1)];
      if (sameCounts(own, meshes[0])) firstMeshes[size_t(i)] = meshes[0];
    }
  }
  if (referenceMeshInterface) {
    // One reference mesh serves all samples, taken at the frame time, or at the first sample's
    // time when there is no renderer.
    const double t = renderer ? renderer->getFrameData().t : (n > 0 ? times[0] : 0.0);
    referenceMesh = referenceMeshInterface->getMeshInfo(t);
    if (referenceMesh) referenceMesh->load(log);
  }
}

// Leaves null pointers and empty lists behind, so the destructor can follow clearGeometry without
// releasing a mesh twice.
void BaseMeshInstance::releaseMeshes() {
  if (meshInfoInterface) {
    for (MeshInfo*& m : meshes) {
      if (m) meshInfoInterface->releaseMeshInfo(m);
      m = nullptr;
    }
  }
  meshes.clear();
  nextMeshes.clear();
  firstMeshes.clear();
  if (referenceMesh && referenceMeshInterface) referenceMeshInterface->releaseMeshInfo(referenceMesh);
  referenceMesh = nullptr;
}

int BaseMeshInstance::clearGeometry(NyraRenderer* renderer) {
  releaseMeshes();
  return BaseInstance::clearGeometry(renderer);
}

void BaseMeshInstance::clearHitFields(IntersectionData& result) {
  result.primitive = nullptr;
  result.shadeData = nullptr;
  result.shadeInstance = nullptr;
  result.shadeDataInterface = nullptr;
  result.volume = nullptr;
  result.hitId = 0;
}

// Works on the first sample only. A nonempty mesh list implies that transforms[0] and
// normalMatrices[0] exist, since all are filled for the same count and emptied together.
int BaseMeshInstance::invertMapping(int channel, const Vector& uvw, IntersectionData& result) {
  if (meshes.empty() || !meshes[0]) {
    clearHitFields(result);
    return 0;
  }
  MeshSurfacePoint sp;
  const int found = meshes[0]->invertMapping(uvw, channel, sp, transforms[0], normalMatrices[0], 0.0f);
  if (!found) {
    clearHitFields(result);
    return 0;
  }
  result.faceIndex = sp.face;
  for (int k = 0; k < 3; ++k) result.weights[k] = sp.weights[k];
  result.gnormal = sp.gnormal;
  result.normal = sp.normal;
  result.point = sp.point;
  // The record's triangle holds one corner and two edge vectors, not three corners.
  result.triangle[0] = sp.corner;
  result.triangle[1] = sp.edge1;
  result.triangle[2] = sp.edge2;
  return 1;
}

}  // namespace NUtils
