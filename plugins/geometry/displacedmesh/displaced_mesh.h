// GeomDisplacedMesh: a geometry source that displaces the triangles of another plug-in's mesh
// ("mesh") by a texture. The plug-in holds the parameters, cached into its displacement record at
// each instance's compile; its instance reads the frame's record.
#pragma once

#include <memory>
#include <vector>

#include "core/shading/thread_context.h"
#include "plugins/geometry/displacedmesh/displacement_map2d.h"
#include "plugins/geometry/displacedmesh/helpers.h"
#include "plugins/geometry/meshbase/displacingsource.h"

namespace nyra_GeomStaticDisplacedMesh {

using namespace NUtils;

class GeomDisplacedMesh;

// The instance of a scene node. Until its displaced primitives take part, it hands the ray server
// the mesh plug-in's own instance, undisplaced, so scenes that displace still show the mesh.
// Its compile checks the mesh and the map channel that vector and 2D displacement read (with a
// warning for each fault, once a compile); for 2D displacement it samples the texture on one
// shading context per render thread into the frame's sample map, whose range bounds the
// displacement.
class DisplacedMeshInstance : public BaseDisplacedMeshInstance, public TextureSampler {
 public:
  DisplacedMeshInstance(PluginBase* mesh, GeomDisplacedMesh* plugin, MaterialInterface* material, BSDFInterface* bsdf,
                        int nodeKey, VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                        int objectID, const char* userAttributes, int primaryVisibility);
  ~DisplacedMeshInstance() override;

  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;

  // The displacement texture at (u, v) on the context of the calling worker's thread index; 0 for
  // an index without a context (there are none outside a 2D compile).
  float sample(float u, float v, int thread) override;
  int samplerContextCount() const { return int(samplerContexts.size()); }
  NyraContext* samplerContext(int thread) {
    return thread >= 0 && thread < samplerContextCount() ? &samplerContexts[size_t(thread)]->context() : nullptr;
  }

  // The frame's 2D sample map (null outside a 2D compile).
  DisplacementMap2d* sampleMap() { return map2d.get(); }

  GeomDisplacedMesh* displacedPlugin;
  PluginBase* meshPlugin = nullptr;
  StaticGeomSourceInterface* meshSource = nullptr;
  NyraStaticGeometry* undisplaced = nullptr;

 private:
  // The checks of a compile after the meshes are read; false when there is no mesh to displace.
  bool checkMesh();
  // One context per render thread of the sequence, each prepared for sampling the record's texture.
  void makeSamplerContexts();
  // The 2D set-up: the contexts, the sample map and its tree, and the bounds from its range.
  void setUp2d();

  std::vector<std::unique_ptr<ThreadShadingContext>> samplerContexts;
  std::unique_ptr<DisplacementMap2d> map2d;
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
