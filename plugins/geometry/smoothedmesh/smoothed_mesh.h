// GeomStaticSmoothedMesh: a geometry source that renders another plug-in's triangle mesh as the
// smooth limit surface of its subdivision, displaced by a texture; and its instance, which hands
// the ray server one smoothed-mesh primitive per motion interval each frame.
#pragma once

#include <memory>
#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/displacingsource.h"
#include "plugins/geometry/meshbase/smoothedmesh.h"

namespace nyra_GeomStaticSmoothedMesh {

using namespace NUtils;

class GeomStaticSmoothedMesh;

class SmoothedMeshInstance : public BaseDisplacedMeshInstance {
 public:
  SmoothedMeshInstance(PluginBase* mesh, GeomStaticSmoothedMesh* plugin, MaterialInterface* material,
                       BSDFInterface* bsdf, int nodeKey, VolumetricInterface* volume, NyraPluginList* lights,
                       const TraceTransform& base, int objectID, const char* userAttributes, int primaryVisibility);
  ~SmoothedMeshInstance() override;

  // The frame's displacement settings, the base compile, then one static primitive (one sample)
  // or one moving primitive per interval, each registered with its own render id.
  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;

  GeomStaticSmoothedMesh* smoothedPlugin;
  std::unique_ptr<StaticSmoothedMeshPrimitive> staticPrimitive;
  std::vector<std::unique_ptr<MovingSmoothedMeshPrimitive>> movingPrimitives;

 private:
  void deletePrimitives();
};

class GeomStaticSmoothedMesh : public DisplacingGeomSource {
 public:
  static constexpr const char* typeName = "GeomStaticSmoothedMesh";
  static constexpr PluginID pluginID = 2005072401;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  static void parameters(ParamTable<GeomStaticSmoothedMesh>& p) {
    addSourceParams(p);
    addContinuityParams(p);
    addQualityParams(p);
    addBoundsParams(p);
  }

  explicit GeomStaticSmoothedMesh(NyraPluginDesc* desc) : DisplacingGeomSource(desc) {}

  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                                  int objectID, const char* userAttributes, int primaryVisibility) override;
};

}  // namespace nyra_GeomStaticSmoothedMesh
