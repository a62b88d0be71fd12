// GeomDisplacedMesh: a geometry source that displaces the triangles of another plug-in's mesh
// ("mesh") by a texture. The plug-in holds the parameters, cached into its displacement record at
// each instance's compile; its instance reads the frame's record.
#pragma once

#include <memory>

#include "plugins/geometry/meshbase/displacingsource.h"

namespace nyra_GeomStaticDisplacedMesh {

using namespace NUtils;

class GeomDisplacedMesh;

// The instance of a scene node. Until its displaced primitives take part, it hands the ray server
// the mesh plug-in's own instance, undisplaced, so scenes that displace still show the mesh.
class DisplacedMeshInstance : public BaseDisplacedMeshInstance {
 public:
  DisplacedMeshInstance(PluginBase* mesh, GeomDisplacedMesh* plugin, MaterialInterface* material, BSDFInterface* bsdf,
                        int nodeKey, VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                        int objectID, const char* userAttributes, int primaryVisibility);
  ~DisplacedMeshInstance() override;

  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;

  GeomDisplacedMesh* displacedPlugin;
  StaticGeomSourceInterface* meshSource = nullptr;
  NyraStaticGeometry* undisplaced = nullptr;
};

class GeomDisplacedMesh : public DisplacingGeomSource {
 public:
  static constexpr const char* typeName = "GeomDisplacedMesh";
  static constexpr PluginID pluginID = 2006102901;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  static void parameters(ParamTable<GeomDisplacedMesh>& p);

  explicit GeomDisplacedMesh(NyraPluginDesc* desc) : DisplacingGeomSource(desc) {}

  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                                  int objectID, const char* userAttributes, int primaryVisibility) override;
};

}  // namespace nyra_GeomStaticDisplacedMesh
