#include "plugins/geometry/displacedmesh/displaced_mesh.h"

#include <algorithm>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/services.h"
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
      meshPlugin(mesh) {
  meshSource = mesh ? static_cast<StaticGeomSourceInterface*>(mesh->newInterface(EXT_STATIC_GEOM_SOURCE)) : nullptr;
  if (meshSource)
    undisplaced = meshSource->newInstance(material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                                          primaryVisibility);
}

DisplacedMeshInstance::~DisplacedMeshInstance() {
  map2d.reset();
  samplerContexts.clear();
  if (meshSource && undisplaced) meshSource->deleteInstance(undisplaced);
}

void DisplacedMeshInstance::compileGeometry(NyraRenderer* renderer_, const TraceTransform* tms, const double* times_,
                                            int count) {
  DisplacementParams record;
  if (displacedPlugin) displacedPlugin->getDisplacementParams(record, renderer_);
  setDisplacementParams(record);
  // A compile without a clear first drops the previous frame's map and contexts.
  map2d.reset();
  samplerContexts.clear();
  BaseDisplacedMeshInstance::compileGeometry(renderer_, tms, times_, count);
  if (!checkMesh()) return;
  if (params.displacement2d) setUp2d();
  if (undisplaced) undisplaced->compileGeometry(renderer_, tms, times_, count);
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
      computeDisplacementRange(changed);
    }
    setDisplacementParams(changed);
  }
  return true;
}

void DisplacedMeshInstance::makeSamplerContexts() {
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  const int threads = sd ? sd->renderThreadCount() : 0;
  samplerContexts.reserve(size_t(std::max(threads, 0)));
  for (int i = 0; i < threads; ++i) {
    samplerContexts.push_back(std::make_unique<ThreadShadingContext>(renderer, i));
    prepareSamplingContext(samplerContexts.back()->context(), params);
  }
}

void DisplacedMeshInstance::setUp2d() {
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  ProgressCallback* progress = sd ? sd->progress : nullptr;
  makeSamplerContexts();
  map2d = std::make_unique<DisplacementMap2d>();
  DisplacementMap2d::Settings s;
  s.sampler = this;
  s.amount = params.amount;
  s.shift = params.shift;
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
  const float a = lo * params.amount + params.shift, b = hi * params.amount + params.shift;
  params.minDisplacement = Vector(0.0f, 0.0f, std::min(a, b));
  params.maxDisplacement = Vector(0.0f, 0.0f, std::max(a, b));
}

float DisplacedMeshInstance::sample(float u, float v, int thread) {
  NyraContext* rc = samplerContext(thread);
  if (!rc) return 0.0f;
  // Each sample is a shading point of its own: the textures' per-thread caches see a new stamp.
  rc->point.x = u;
  rc->point.y = v;
  rc->hitStamp = NyraThreadData::newHitStamp();
  return sampleDisplacementTexture(params, *rc, u, v);
}

int DisplacedMeshInstance::clearGeometry(NyraRenderer* renderer_) {
  map2d.reset();
  samplerContexts.clear();
  if (undisplaced) undisplaced->clearGeometry(renderer_);
  BaseDisplacedMeshInstance::clearGeometry(renderer_);
  return 0;
}

}  // namespace nyra_GeomStaticDisplacedMesh
