/*
 * Turns another plug-in's mesh into displaced-mesh primitives for the ray server and answers
 * sampling and normal queries for them. A compile loads the displacement record, drops the last
 * frame's objects, lets the base class read the mesh, then checks that mesh and corrects the
 * record. For 2D displacement it next samples the texture into a map, on one shading context per
 * render thread, and takes the bounds from the map's range. Primitives are registered last, so
 * that they find the instance's record and map finished. Primitives, map and contexts last until
 * the next compile or clear.
 */
#include "plugins/geometry/displacedmesh/displaced_mesh.h"

#include <algorithm>

#include "core/camera.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/geometry/displacedmesh/displaced_primitives.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "sdk/utils/progress.h"

namespace nyra_GeomStaticDisplacedMesh {

namespace {

// A plug-in's scene name; empty without one.
const char* pluginName(PluginBase* plugin) {
  auto* part = plugin ? static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
  const char* name = part ? NyraPlugin::fromInterface(part)->getName() : nullptr;
  return name ? name : "";
}

}  // namespace

void GeomDisplacedMesh::parameters(ParamTable<GeomDisplacedMesh>& p) {
  addSourceParams(p);
  addQualityParams(p);
  addContinuityParams(p);
  p.addParamBool("vector_displacement", nullptr, false, -1,
                 "When this is true, the red, green and blue channels of displacement_tex_color will be used to "
                 "perform vector displacement.");
  // A channel's own index, not its position in the mesh's list; checkMesh looks it up and falls
  // back to the first channel's index when the mesh lacks it.
  p.addParamInt("map_channel", nullptr, 0, -1, "The mapping channel to use for vector and 2d displacement.");
  addBoundsParams(p);
  p.addParamBool("displace_2d", nullptr, false, -1,
                 "Use to enable 2d displacement. Overrides the vector_displacement flag.");
  p.addParamInt("resolution", nullptr, 256, -1, "Resolution at which to sample the displacement map for 2d displacement.");
  p.addParamInt("precision", nullptr, 8, -1, "Increase for curved surfaces to avoid artifacts.");
  p.addParamInt("tight_bounds", nullptr, 0, -1,
                "When this is on, initialization will be slower, but tighter bounds will be computed for the "
                "displaced triangles making rendering faster.");
  p.addParamBool("filter_texture", nullptr, false, -1, "Filter the texture for 2d displacement.");
  p.addParamFloat("filter_blur", nullptr, 0.001f, -1,
                  "The amount of UV space to average for filtering purposes. A value of 1.0 will average thw whole "
                  "texture.");
}

NyraStaticGeometry* GeomDisplacedMesh::newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                                   VolumetricInterface* volume, NyraPluginList* lights,
                                                   const TraceTransform& base, int objectID,
                                                   const char* userAttributes, int primaryVisibility) {
  PluginBase* mesh = meshPlugin();
  return new DisplacedMeshInstance(mesh, this, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                                   primaryVisibility);
}

DisplacedMeshInstance::DisplacedMeshInstance(PluginBase* mesh, GeomDisplacedMesh* plugin, MaterialInterface* material,
                                             BSDFInterface* bsdf, int nodeKey, VolumetricInterface* volume,
                                             NyraPluginList* lights, const TraceTransform& base, int objectID,
                                             const char* userAttributes, int primaryVisibility)
    : BaseDisplacedMeshInstance(mesh, plugin, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                                primaryVisibility),
      displacedPlugin(plugin),
      meshPlugin(mesh) {}

// Frees explicitly because members would otherwise die in reverse order of declaration, which
// drops map2d before the primitives that were built on this instance.
DisplacedMeshInstance::~DisplacedMeshInstance() { freeFrame(); }

// Primitives go before the map and contexts. The ray server was given plain pointers to them, so
// no ray may be traced through the old scene after this.
void DisplacedMeshInstance::freeFrame() {
  staticPrimitive.reset();
  staticPrimitive2d.reset();
  movingPrimitives.clear();
  movingPrimitives2d.clear();
  map2d.reset();
  samplerContexts.clear();
}

int DisplacedMeshInstance::primitiveCount() const {
  return (staticPrimitive ? 1 : 0) + (staticPrimitive2d ? 1 : 0) + int(movingPrimitives.size()) +
         int(movingPrimitives2d.size());
}

void DisplacedMeshInstance::compileGeometry(NyraRenderer* renderer_, const TraceTransform* tms, const double* times_,
                                            int count) {
  DisplacementParams record;
  if (displacedPlugin) displacedPlugin->getDisplacementParams(record, renderer_);
  setDisplacementParams(record);
  // A compile without a clear first drops the previous frame's primitives, map and contexts.
  freeFrame();
  BaseDisplacedMeshInstance::compileGeometry(renderer_, tms, times_, count);
  if (!checkMesh()) return;
  if (params.displacement2d) {
    setUp2d();
    registerPrimitives(staticPrimitive2d, movingPrimitives2d);
  } else {
    registerPrimitives(staticPrimitive, movingPrimitives);
  }
}

template <class Static, class Moving>
void DisplacedMeshInstance::registerPrimitives(std::unique_ptr<Static>& single,
                                               std::vector<std::unique_ptr<Moving>>& intervals) {
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  RayServerInterface* server = sd ? sd->rayServer : nullptr;
  if (!server || sampleCount < 1) return;
  if (sampleCount == 1) {
    single = std::make_unique<Static>(this, 0);
    const int id = server->newRayId();
    server->addStaticPrimitive(single.get(), nullptr, id);
    return;
  }
  // Each interval joins samples i and i + 1, so three samples give the intervals 0 to 1 and 1 to
  // 2.
  for (int i = 0; i + 1 < sampleCount; ++i) {
    // Held by pointer so that growing the vector moves the unique_ptr and not the primitive, whose
    // address has gone to the ray server.
    intervals.push_back(std::make_unique<Moving>(this, i));
    const int id = server->newRayId();
    server->addMovingPrimitive(intervals.back().get(), nullptr, id);
  }
}

bool DisplacedMeshInstance::checkMesh() {
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  ProgressCallback* progress = sd ? sd->progress : nullptr;
  const char* own = pluginName(displacedPlugin);
  MeshInfo* mesh = meshes.empty() ? nullptr : meshes[0];
  if (!mesh) {
    if (progress) progress->warning("%s has no underlying mesh !", own);
    return false;
  }
  // A missing channel does not fail the compile. The first channel of the mesh is used instead,
  // for example index 1 when 3 was asked for; with no channels at all, displacement is switched
  // off and the mesh is kept.
  if ((params.vectorDisplacement || params.displacement2d) && mesh->findMapChannel(params.mapChannel) == -1) {
    if (progress)
      progress->warning(
          "map_channel with index %d for vector/2d displacement, specified in plug-in \"%s\" not present in "
          "underlying mesh \"%s\" !",
          params.mapChannel, own, pluginName(meshPlugin));
    ::MapChannel* first = mesh->getNumMapChannels() != 0 ? mesh->getMapChannel(0) : nullptr;
    DisplacementParams changed = params;
    if (first) {
      changed.mapChannel = first->index;
      if (progress) progress->warning("Using map channel with index %d instead !", changed.mapChannel);
    } else {
      if (progress) progress->warning("Turning off displacement for %s !", own);
      changed.amount = 0.0f;
      changed.vectorDisplacement = 0;
      changed.displacement2d = 0;
      // The bounds must follow the zero amount, or they would still describe the old displacement.
      // With displacement2d cleared too, compileGeometry takes the ordinary branch and does not
      // reach setUp2d.
      computeDisplacementRange(changed);
    }
    setDisplacementParams(changed);
  }
  return true;
}

void DisplacedMeshInstance::makeSamplerContexts() {
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  const int threads = sd ? sd->renderThreadCount() : 0;
  // A negative count cast to size_t would become a huge reservation.
  samplerContexts.reserve(size_t(std::max(threads, 0)));
  for (int i = 0; i < threads; ++i) {
    // The position in the vector must equal the thread index, which holds because freeFrame
    // emptied it first.
    samplerContexts.push_back(std::make_unique<ThreadShadingContext>(renderer, i));
    prepareSamplingContext(samplerContexts.back()->context(), params);
  }
}

void DisplacedMeshInstance::setUp2d() {
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  ProgressCallback* progress = sd ? sd->progress : nullptr;
  // Needed before the map is filled: sample() returns 0 for a thread without a context, which
  // would give a flat map.
  makeSamplerContexts();
  map2d = std::make_unique<DisplacementMap2d>();
  DisplacementMap2d::Settings s;
  s.sampler = this;
  s.amount = params.amount;
  s.shift = params.shift;
  // A level at or below -1e29 counts as no water level: -1e30 leaves clipping off, while 0 turns
  // it on.
  s.clip = params.waterLevel > -1e29f ? 1 : 0;
  s.waterLevel = params.waterLevel;
  s.precision = params.precision;
  s.resolution = params.resolution;
  s.tight = params.tightBounds;
  // The workers' indices are those of the render threads, whose contexts the sampler reads.
  map2d->init(s, progress, sd ? sd->threadManager : nullptr, samplerContextCount());
  map2d->buildTree(progress);
  float lo = 0.0f, hi = 0.0f;
  map2d->rawRange(lo, hi);
  // A negative amount swaps the ends of the range, hence the min and max below: raw values 0 to 1
  // with amount -2 and shift 0.5 give a = 0.5 and b = -1.5, so the bounds become -1.5 to 0.5.
  const float a = lo * params.amount + params.shift, b = hi * params.amount + params.shift;
  params.minDisplacement = Vector(0.0f, 0.0f, std::min(a, b));
  params.maxDisplacement = Vector(0.0f, 0.0f, std::max(a, b));
  // Ids of the map's cells, which a ray leaving a 2D hit skips.
  RayServerInterface* server = sd ? sd->rayServer : nullptr;
  if (server && map2d->size > 0) {
    // Multiplied in 64 bits, as 65536 squared is 2^32 and overflows int. The count is capped at
    // 2^24 = 16777216, which a size of 4096 reaches exactly.
    map2d->cellIdCount = int(std::min<int64_t>(int64_t(map2d->size) * map2d->size, int64_t(1) << 24));
    map2d->cellIdBase = server->reserveRayIds(map2d->cellIdCount);
  }
}

float DisplacedMeshInstance::sample(float u, float v, int thread) {
  // Each call writes to the context of the index it is given, so two threads must not pass the
  // same index at once.
  NyraContext* rc = samplerContext(thread);
  if (!rc) return 0.0f;
  // Each sample is a shading point of its own: the textures' per-thread caches see a new stamp.
  rc->point.x = u;
  rc->point.y = v;
  rc->hitStamp = NyraThreadData::newHitStamp();
  return sampleDisplacementTexture(params, *rc, u, v);
}

int DisplacedMeshInstance::clearGeometry(NyraRenderer* renderer_) {
  freeFrame();
  BaseDisplacedMeshInstance::clearGeometry(renderer_);
  return 0;
}

namespace {

// Runs the normal shader as the shading of a mesh point.
class NormalShading : public Shadeable {
 public:
  explicit NormalShading(DisplacementNormalShader& shader) : shader(shader) {}
  PluginBase* getPlugin() { return this; }
  void shade(NyraContext& rc) override { shader.evaluate(rc); }
  // Borrowed, so the shader must outlive this object; the caller reads the result from
  // shader.normal after shadePoint returns.
  DisplacementNormalShader& shader;
};

}  // namespace

// Without textures the normal comes straight from getNormal. Otherwise the mesh point is shaded
// once through NormalShading, at the interpolated pose if the mesh moves, and the result is read
// back from the shader. Without motion samples the zero vector is returned.
Vector DisplacedMeshInstance::smoothNormal(int thread, int face, const Vector& w, float time) {
  Vector out(0.0f, 0.0f, 0.0f);
  if (sampleCount < 1) return out;
  if (!params.colorTex && !params.floatTex) {
    if (sampleCount < 2) return getNormal(out, 0, face, w.y, w.z);
    return getNormal(out, 0, face, w.y, w.z, time);
  }
  DisplacementNormalShader shader(&params);
  NormalShading shading(shader);
  ThreadShadingContext tc(renderer, thread);
  NyraContext& rc = tc.context();
  if (sampleCount < 2) {
    BaseMeshShadeData<0> sd(0, this);
    BaseMeshShadeInstance<0> si(0, this);
    meshes[0]->shadePoint(rc, face, w, 1, 0x20001, 0.0, transforms[0], normalMatrices[0], &shading, sd.asShadeable(),
                          static_cast<NyraShadeInstance*>(&si), nullptr, nullptr);
    return shader.normal;
  }
  int k = 0;
  float s = 0.0f;
  // Yields interval k and the fraction s within it; k + 1 must also be a valid sample, as both
  // ends are indexed below.
  intervalAt(time, k, s);
  MeshInfo* mesh = meshes[size_t(k)];
  if (!mesh) return out;
  const TraceTransform& a = transforms[size_t(k)];
  const TraceTransform& b = transforms[size_t(k + 1)];
  TraceTransform tm;
  tm.m = blendMatrices(a.m, b.m, s);
  tm.offs = TracePoint(a.offs.x * (1.0 - s) + b.offs.x * s, a.offs.y * (1.0 - s) + b.offs.y * s,
                       a.offs.z * (1.0 - s) + b.offs.z * s);
  const Matrix nm = blendMatrices(normalMatrices[size_t(k)], normalMatrices[size_t(k + 1)], s);
  BaseMeshShadeData<1> sd(k, this);
  BaseMeshShadeInstance<1> si(k, this);
  mesh->shadePoint(rc, face, w, 1, 0x20001, double(time), tm, nm, &shading, sd.asShadeable(),
                   static_cast<NyraShadeInstance*>(&si), nullptr, nullptr);
  return shader.normal;
}

float DisplacedMeshInstance::footprint(double distance) const {
  if (!renderer) return 0.0f;
  const NyraFrameData& fd = renderer->getFrameData();
  // Grows linearly with distance: with a factor of 1 and an image 1000 wide, a distance of 50
  // gives 0.05.
  return float(distance) * frameFovFactor(fd) / float(frameImageWidth(fd));
}

}  // namespace nyra_GeomStaticDisplacedMesh
