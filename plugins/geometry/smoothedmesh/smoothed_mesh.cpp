/*
 * Turns another plug-in's mesh into smoothed primitives on the ray server. The source makes an
 * instance once; each compile then takes the settings, runs the base compile and registers
 * primitives built on the instance and a sample index. The server gets bare pointers while the
 * instance keeps ownership, so compile, clear and the destructor all drop the primitives through
 * one helper.
 */
#include "plugins/geometry/smoothedmesh/smoothed_mesh.h"

#include "core/records.h"
#include "core/renderer.h"

namespace nyra_GeomStaticSmoothedMesh {

NyraStaticGeometry* GeomStaticSmoothedMesh::newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                                        VolumetricInterface* volume, NyraPluginList* lights,
                                                        const TraceTransform& base, int objectID,
                                                        const char* userAttributes, int primaryVisibility) {
  // The mesh is read once: a later change of "mesh" reaches only instances made afterwards.
  PluginBase* mesh = meshPlugin();
  return new SmoothedMeshInstance(mesh, this, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                                  primaryVisibility);
}

SmoothedMeshInstance::SmoothedMeshInstance(PluginBase* mesh, GeomStaticSmoothedMesh* plugin,
                                           MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                           VolumetricInterface* volume, NyraPluginList* lights,
                                           const TraceTransform& base, int objectID, const char* userAttributes,
                                           int primaryVisibility)
    : BaseDisplacedMeshInstance(mesh, plugin, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                                primaryVisibility),
      smoothedPlugin(plugin) {}

// The primitives were built with a pointer to this instance, so they are dropped while its base
// part still exists.
SmoothedMeshInstance::~SmoothedMeshInstance() { deletePrimitives(); }

void SmoothedMeshInstance::deletePrimitives() {
  staticPrimitive.reset();
  movingPrimitives.clear();
}

void SmoothedMeshInstance::compileGeometry(NyraRenderer* renderer_, const TraceTransform* tms, const double* times_,
                                           int count) {
  DisplacementParams record;
  if (smoothedPlugin) smoothedPlugin->getDisplacementParams(record, renderer_);
  // Set before the base compile, so that it already runs with this frame's settings; without a
  // plug-in the record keeps its defaults.
  setDisplacementParams(record);
  // A compile without a clear first drops the previous frame's primitives.
  deletePrimitives();
  BaseDisplacedMeshInstance::compileGeometry(renderer_, tms, times_, count);
  // Without a mesh interface, a sample or a first mesh there is nothing to register, and the
  // instance stays without primitives.
  if (!meshInfoInterface || sampleCount < 1 || meshes.empty() || !meshes[0]) return;
  NyraSequenceData* sd = renderer_ ? renderer_->getSequenceData() : nullptr;
  RayServerInterface* server = sd ? sd->rayServer : nullptr;
  if (!server) return;
  if (sampleCount == 1) {
    staticPrimitive = std::make_unique<StaticSmoothedMeshPrimitive>(this, 0);
    server->addStaticPrimitive(staticPrimitive.get(), nullptr, server->newRayId());
    return;
  }
  // Three samples give intervals 0 and 1. An interval whose first sample has no mesh is skipped,
  // so the vector can be shorter than sampleCount - 1.
  for (int i = 0; i + 1 < sampleCount; ++i) {
    if (!meshes[size_t(i)]) continue;
    movingPrimitives.push_back(std::make_unique<MovingSmoothedMeshPrimitive>(this, i));
    server->addMovingPrimitive(movingPrimitives.back().get(), nullptr, server->newRayId());
  }
}

int SmoothedMeshInstance::clearGeometry(NyraRenderer* renderer_) {
  deletePrimitives();
  BaseDisplacedMeshInstance::clearGeometry(renderer_);
  return 0;
}

}  // namespace nyra_GeomStaticSmoothedMesh
