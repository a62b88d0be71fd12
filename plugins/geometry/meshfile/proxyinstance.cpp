/*
 * Places a mesh file in the scene as a ray-traced instance and answers shading queries about hits
 * on it. compileGeometry turns the node's transforms into motion keys and registers either the
 * static or the moving primitive with the ray server. setIntersectionData records the face of a
 * hit, and the shading methods use it to fetch the hit voxel again through a ProxyHitVoxel that
 * lives for one call. They read the mesh file, keys and playback rate from the owning instance, so
 * velocity queries depend on compileGeometry having run.
 */
#include "plugins/geometry/meshfile/proxyinstance.h"

#include "core/records.h"
#include "core/renderer.h"
#include "plugins/geometry/meshfile/voxelshading.h"

namespace NUtils {

namespace {

// The face's object-space point at the weights, and its interpolated vertex velocity (zero
// without velocities).
bool objectHit(MeshVoxel& voxel, int face, const float w[3], Vector& point, Vector& velocity) {
  Vector p[3];
  if (!voxelFaceCorners(voxel, face, p)) return false;
  point = p[0] * w[0] + p[1] * w[1] + p[2] * w[2];
  velocity = Vector(0.0f, 0.0f, 0.0f);
  const MeshChannel* vel = voxel.findChannel(MESH_CHANNEL_VELOCITIES);
  const MeshChannel* verts = voxel.findChannel(MESH_CHANNEL_VERTICES);
  const uint32_t* f = voxel.getFaces();
  // Velocities are indexed by the vertex numbers in the face list, so the channel must hold
  // 12-byte vectors and at least as many of them as there are vertices. Otherwise the velocity
  // stays zero and the call still succeeds.
  if (vel && vel->data && vel->elementSize == 12 && verts && vel->numElements >= verts->numElements && f) {
    const Vector* v = static_cast<const Vector*>(vel->data);
    // Three indices per face: face 4 reads entries 12, 13 and 14, and each corner's velocity
    // counts by that corner's weight.
    for (int c = 0; c < 3; ++c) velocity += v[f[3 * face + c]] * w[c];
  }
  return true;
}

}  // namespace

// Takes the voxel from the file for as long as this object lives. A hit on some other kind of
// primitive fails the cast and takes no voxel, which is why the callers test the voxel before
// using it.
ProxyHitVoxel::ProxyHitVoxel(MeshFile* file_, const NyraContext& rc) : file(file_) {
  hit = dynamic_cast<const MeshVoxelHit*>(rc.isData.primitive);
  face = rc.isData.faceIndex;
  if (hit && file) voxel = file->getVoxel(hit->hitVoxelIndex(), nullptr);
}

// Pairs with getVoxel in the constructor, so callers must copy what they need out of the voxel
// before the object goes out of scope.
ProxyHitVoxel::~ProxyHitVoxel() {
  if (voxel) file->releaseVoxel(voxel, nullptr);
}

// ---- shade data ----

MeshFileShadeData::MeshFileShadeData(MeshFileInstance* owner) : BaseShadeData(owner), proxy(owner) {}

PluginInterface* MeshFileShadeData::newInterface(InterfaceID id) {
  if (id == EXT_MAPPED_SURFACE) return static_cast<MappedSurface*>(this);
  if (id == EXT_SURFACE_INFO) return static_cast<SurfaceInfoInterface*>(this);
  return BaseShadeData::newInterface(id);
}

// The matrix of the first transform sample is used even when the instance moves. With no samples
// there is no transforms[0] to read, so that case shares the identity result of a hit without a
// voxel.
void MeshFileShadeData::getUVWTransform(Transform& result, const NyraContext& rc, int channel) {
  ProxyHitVoxel hit(proxy->meshFile, rc);
  if (!hit.voxel || proxy->sampleCount < 1) {
    result = Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f));
    return;
  }
  result = voxelUVWTransform(*hit.voxel, channel, hit.face, rc.isData.weights, rc.isData.triangle[1],
                             rc.isData.triangle[2], proxy->transforms[0].m);
}

void MeshFileShadeData::getUVW(Vector& result, const NyraContext& rc, int channel) {
  ProxyHitVoxel hit(proxy->meshFile, rc);
  result = hit.voxel ? voxelUVW(*hit.voxel, channel, hit.face, rc.isData.weights) : Vector(0.0f, 0.0f, 0.0f);
}

float MeshFileShadeData::getLastVertexWeight(const NyraContext& rc, int channel) {
  ProxyHitVoxel hit(proxy->meshFile, rc);
  return hit.voxel ? voxelUVWMissingWeight(*hit.voxel, channel, hit.face, rc.isData.weights) : 1.0f;
}

int MeshFileShadeData::getFaceMtlID(const NyraContext& rc) {
  ProxyHitVoxel hit(proxy->meshFile, rc);
  return hit.voxel ? voxelFaceInfo(*hit.voxel, hit.face).mtlID : 0;
}

int MeshFileShadeData::getFaceEdgeVisibility(const NyraContext& rc) {
  ProxyHitVoxel hit(proxy->meshFile, rc);
  return hit.voxel ? voxelFaceInfo(*hit.voxel, hit.face).edgeVisibility : 7;
}

int MeshFileShadeData::getFaceInfoWord(const NyraContext& rc) {
  ProxyHitVoxel hit(proxy->meshFile, rc);
  return hit.voxel ? voxelFaceInfo(*hit.voxel, hit.face).infoWord : 0;
}

// ---- shade instances ----

template <int N>
MeshFileShadeInstance<N>::MeshFileShadeInstance(int key, MeshFileInstance* owner)
    : BaseShadeInstance<N, BaseInstance>(key, owner), proxy(owner) {}

template <int N>
void MeshFileShadeInstance<N>::getObjectPoint(Vector& result, const NyraContext& rc) {
  // N is a template constant: the version for 0 leaves the point to the base class, the other
  // rebuilds it from the voxel's corners and the hit weights.
  if (!N) {
    BaseShadeInstance<N, BaseInstance>::getObjectPoint(result, rc);
    return;
  }
  ProxyHitVoxel hit(proxy->meshFile, rc);
  Vector velocity;
  // objectHit leaves the result untouched when the face has no corners, so zero is written here
  // for that case too.
  if (!hit.voxel || !objectHit(*hit.voxel, hit.face, rc.isData.weights, result, velocity))
    result = Vector(0.0f, 0.0f, 0.0f);
}

template <int N>
void MeshFileShadeInstance<N>::getVelocity(Vector& result, const NyraContext& rc) {
  result = Vector(0.0f, 0.0f, 0.0f);
  ProxyHitVoxel hit(proxy->meshFile, rc);
  Vector p, v;
  if (!hit.voxel || !objectHit(*hit.voxel, hit.face, rc.isData.weights, p, v)) return;
  // Vertex velocities are scaled by the playback rate before being joined with the motion of the
  // keys: at rate 2, a velocity of (1, 0, 0) goes in as (2, 0, 0).
  result = proxyHitVelocity(proxy->keys, this->interval, p, v * proxy->playbackRate, proxy->frameInterval);
}

template <int N>
void MeshFileShadeInstance<N>::objectNormal(Vector& n, const NyraContext& rc) {
  if (!N) {
    BaseShadeInstance<N, BaseInstance>::objectNormal(n, rc);
    return;
  }
  ProxyHitVoxel hit(proxy->meshFile, rc);
  n = hit.voxel ? voxelSmoothNormal(*hit.voxel, hit.face, rc.isData.weights) : Vector(0.0f, 0.0f, 0.0f);
}

template <int N>
void MeshFileShadeInstance<N>::objectGeomNormal(Vector& n, const NyraContext& rc) {
  if (!N) {
    BaseShadeInstance<N, BaseInstance>::objectGeomNormal(n, rc);
    return;
  }
  ProxyHitVoxel hit(proxy->meshFile, rc);
  n = hit.voxel ? voxelGeometricNormal(*hit.voxel, hit.face) : Vector(0.0f, 0.0f, 0.0f);
}

// The template bodies are in this source file, so other sources can link only against the versions
// instantiated here.
template class MeshFileShadeInstance<0>;
template class MeshFileShadeInstance<1>;

// ---- the instance ----

MeshFileInstance::MeshFileInstance(PluginBase* plugin, MeshFile* file, float rate, float scale_, int animated,
                                   MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                   VolumetricInterface* volume, NyraPluginList* lightList,
                                   const TraceTransform& baseTransform, int objectID, const char* userAttributes,
                                   int primaryVisibility)
    : BaseInstance(plugin, material, bsdf, nodeKey, volume, lightList, baseTransform, objectID, userAttributes,
                   primaryVisibility),
      shadeData(this),
      staticShadeInstance(0, this),
      movingShadeInstance(0, this),
      playbackRate(rate),
      isAnimated(animated),
      scale(scale_),
      meshFile(file) {}

MeshFileInstance::~MeshFileInstance() = default;

PluginBase* MeshFileInstance::hitShadeInstance() {
  return isMoving ? static_cast<NyraShadeInstance*>(&movingShadeInstance)
                  : static_cast<NyraShadeInstance*>(&staticShadeInstance);
}

// The keys come first because the base class is compiled with their transforms and times, not the
// node's, whenever there are any. The early returns come after the keys, moving flag and time
// scale are stored, so these are set even if nothing is registered.
void MeshFileInstance::compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times_,
                                       int count) {
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  ProxyMotion motion;
  if (sequence) {
    motion.motionBlur = sequence->motionBlur.on != 0;
    motion.duration = sequence->motionBlur.duration;
  }
  if (renderer) {
    motion.frameStart = renderer->getFrameData().frameStart;
    motion.frameEnd = renderer->getFrameData().frameEnd;
  }
  keys = prepareProxyKeys(tms, times_, count, scale, isAnimated != 0, playbackRate, motion);
  frameInterval = motion.frameEnd - motion.frameStart;
  const int n = int(keys.transforms.size());
  BaseInstance::compileGeometry(renderer, n ? keys.transforms.data() : tms, n ? keys.times.data() : times_, n);
  RayServerInterface* server = sequence ? sequence->rayServer : nullptr;
  // The instance owns the runner and the primitives get a bare pointer to it, so it has to outlive
  // their use of it. It is null without a thread manager.
  runner.reset(sequence && sequence->threadManager ? new ThreadManagerJobRunner(sequence->threadManager) : nullptr);
  isMoving = keys.moving ? 1 : 0;
  vertexTimeScale = keys.vertexTimeScale;
  if (!server || !meshFile || n < 1) return;
  if (isMoving) {
    movingPrimitive.init(meshFile, n, transforms.data(), runner.get(), this, vertexTimeScale);
    // The box is known only after init, and a primitive without a valid one is not given to the
    // ray server.
    if (!movingPrimitive.bbox.isValid()) return;
    server->addMovingPrimitive(&movingPrimitive, nullptr, server->newRayId());
  } else {
    staticPrimitive.init(meshFile, transforms[0], runner.get(), this);
    if (!staticPrimitive.bbox.isValid()) return;
    server->addStaticPrimitive(&staticPrimitive, nullptr, server->newRayId());
  }
}

// The common hit data is filled first, then the face index that ProxyHitVoxel reads back during
// shading. The voxel hit adds its geometry last, on top of both.
void MeshFileInstance::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  fillInstanceHit(ray, data, *this, hitShadeable(), hitShadeData(), hitShadeInstance());
  data.faceIndex = ray.hit.faceIndex;
  if (auto* hit = dynamic_cast<const MeshVoxelHit*>(ray.hit.primitive)) hit->fillHitGeometry(ray, data);
}

}  // namespace NUtils
