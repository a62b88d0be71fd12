#include "plugins/geometry/displacedmesh/displaced_mesh.h"

namespace nyra_GeomStaticDisplacedMesh {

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
      displacedPlugin(plugin) {
  meshSource = mesh ? static_cast<StaticGeomSourceInterface*>(mesh->newInterface(EXT_STATIC_GEOM_SOURCE)) : nullptr;
  if (meshSource)
    undisplaced = meshSource->newInstance(material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                                          primaryVisibility);
}

DisplacedMeshInstance::~DisplacedMeshInstance() {
  if (meshSource && undisplaced) meshSource->deleteInstance(undisplaced);
}

void DisplacedMeshInstance::compileGeometry(NyraRenderer* renderer_, const TraceTransform* tms, const double* times_,
                                            int count) {
  DisplacementParams record;
  if (displacedPlugin) displacedPlugin->getDisplacementParams(record, renderer_);
  setDisplacementParams(record);
  BaseDisplacedMeshInstance::compileGeometry(renderer_, tms, times_, count);
  if (undisplaced) undisplaced->compileGeometry(renderer_, tms, times_, count);
}

int DisplacedMeshInstance::clearGeometry(NyraRenderer* renderer_) {
  if (undisplaced) undisplaced->clearGeometry(renderer_);
  BaseDisplacedMeshInstance::clearGeometry(renderer_);
  return 0;
}

}  // namespace nyra_GeomStaticDisplacedMesh
