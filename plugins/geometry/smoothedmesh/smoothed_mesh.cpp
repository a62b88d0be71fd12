#include "plugins/geometry/smoothedmesh/smoothed_mesh.h"

#include "core/records.h"
#include "core/renderer.h"

namespace nyra_GeomStaticSmoothedMesh {

void GeomStaticSmoothedMesh::parameters(ParamTable<GeomStaticSmoothedMesh>& p) {
  p.addParam("mesh", nullptr, paramtype_object, -1, "The triangle mesh that will be displaced");
  p.addParamTexture("displacement_tex_color", nullptr, -1, "The displacement texture");
  p.addParamTextureFloat("displacement_tex_float", nullptr, -1, "The displacement texture");
  p.addParamFloat("displacement_amount", nullptr, 1.0f, -1,
                  "Determines the displacement amount for white areas in the displacement map; if use_globals is "
                  "true this is multiplied by the global displacement amount option.");
  p.addParamFloat("displacement_shift", nullptr, 0.0f, -1, "This constant value is added to the displacement map");
  p.addParamBool("keep_continuity", nullptr, false, -1,
                 "If true, the plugin will attempt to keep the continuity of the displaced surface");
  p.addParamFloat("water_level", nullptr, -1e30f, -1, "Geometry below this displacement level will be clipped away");
  p.addParamBool("use_globals", &GeomStaticSmoothedMesh::useGlobals, true, -1,
                 "If true, the global displacement quality settings will be used.");
  p.addParamInt("view_dep", nullptr, 1, -1,
                "If use_globals is false, this determines if view-dependent tesselation is used");
  p.addParamFloat("edge_length", nullptr, 4.0f, -1,
                  "If use_globals is false, this determines the approximate edge length for the sub-triangles");
  p.addParamInt("max_subdivs", nullptr, 256, -1,
                "If use_globals is false, this determines the maximum subdivisions for a triangle of the original "
                "mesh");
  p.addParamBool("use_bounds", nullptr, false, -1,
                 "If true, the min/max values for the displacement texture are specified by the min_bound and "
                 "max_bound parameters; if false, these are calculated automatically.");
  p.addParamColor("min_bound", nullptr, Color(0.0f, 0.0f, 0.0f), -1, "The lowest value for the displacement texture");
  p.addParamColor("max_bound", nullptr, Color(1.0f, 1.0f, 1.0f), -1, "The biggest value for the displacement texture");
}

GeomStaticSmoothedMesh::GeomStaticSmoothedMesh(NyraPluginDesc* desc) : NyraStaticGeomSource(desc) {
  NyraParameterList* list = getParameterList();
  if (!list) return;
  // The record's fields are the parameters' caches, bound in this order.
  list->setParamCache("displacement_tex_color", &params.colorTex);
  list->setParamCache("displacement_tex_float", &params.floatTex);
  list->setParamCache("displacement_amount", &params.amount);
  list->setParamCache("displacement_shift", &params.shift);
  list->setParamCache("keep_continuity", &params.keepContinuity);
  list->setParamCache("water_level", &params.waterLevel);
  list->setParamCache("use_globals", &useGlobals);
  list->setParamCache("view_dep", &params.viewDependent);
  list->setParamCache("edge_length", &params.edgeLength);
  list->setParamCache("max_subdivs", &params.maxSubdivs);
  list->setParamCache("use_bounds", &params.useBounds);
  list->setParamCache("min_bound", &params.minBound);
  list->setParamCache("max_bound", &params.maxBound);
}

NyraStaticGeometry* GeomStaticSmoothedMesh::newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                                        VolumetricInterface* volume, NyraPluginList* lights,
                                                        const TraceTransform& base, int objectID,
                                                        const char* userAttributes, int primaryVisibility) {
  PluginBase* mesh = nullptr;
  if (NyraParameterList* list = getParameterList()) {
    if (NyraPluginParameter* m = list->getParam("mesh")) mesh = m->getObject(0, 0.0);
  }
  // The mesh is read once: a later change of "mesh" reaches only instances made afterwards.
  if (mesh == this) mesh = nullptr;
  return new SmoothedMeshInstance(mesh, this, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                                  primaryVisibility);
}

DisplacementParams& GeomStaticSmoothedMesh::getDisplacementParams(DisplacementParams& out, NyraRenderer* renderer) {
  if (NyraParameterList* list = getParameterList()) {
    const double time = renderer ? renderer->getFrameData().t : 0.0;
    list->cacheParams(time, TracePoint(0.0, 0.0, 0.0));
  }
  out = params;
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  if (useGlobals && sd) {
    const NyraParams::Displacement& g = sd->displacement;
    out.viewDependent = g.viewDependent;
    out.edgeLength = g.edgeLength;
    out.maxSubdivs = g.maxSubdivs;
    out.amount *= g.amount;
    out.shift *= g.amount;
  }
  computeDisplacementRange(out);
  return out;
}

SmoothedMeshInstance::SmoothedMeshInstance(PluginBase* mesh, GeomStaticSmoothedMesh* plugin,
                                           MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                           VolumetricInterface* volume, NyraPluginList* lights,
                                           const TraceTransform& base, int objectID, const char* userAttributes,
                                           int primaryVisibility)
    : BaseDisplacedMeshInstance(mesh, plugin, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                                primaryVisibility),
      smoothedPlugin(plugin) {}

SmoothedMeshInstance::~SmoothedMeshInstance() { deletePrimitives(); }

void SmoothedMeshInstance::deletePrimitives() {
  staticPrimitive.reset();
  movingPrimitives.clear();
}

void SmoothedMeshInstance::compileGeometry(NyraRenderer* renderer_, const TraceTransform* tms, const double* times_,
                                           int count) {
  DisplacementParams record;
  if (smoothedPlugin) smoothedPlugin->getDisplacementParams(record, renderer_);
  setDisplacementParams(record);
  // A compile without a clear first drops the previous frame's primitives.
  deletePrimitives();
  BaseDisplacedMeshInstance::compileGeometry(renderer_, tms, times_, count);
  if (!meshInfoInterface || sampleCount < 1 || meshes.empty() || !meshes[0]) return;
  NyraSequenceData* sd = renderer_ ? renderer_->getSequenceData() : nullptr;
  RayServerInterface* server = sd ? sd->rayServer : nullptr;
  if (!server) return;
  if (sampleCount == 1) {
    staticPrimitive = std::make_unique<StaticSmoothedMeshPrimitive>(this, 0);
    server->addStaticPrimitive(staticPrimitive.get(), nullptr, server->newRayId());
    return;
  }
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
