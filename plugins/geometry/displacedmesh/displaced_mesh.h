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
template <class Box, int Moving, int TwoD>
class DisplacedMeshPrimitive;
using StaticDisplacedMeshPrimitive = DisplacedMeshPrimitive<StaticBox, 0, 0>;
using MovingDisplacedMeshPrimitive = DisplacedMeshPrimitive<MovingBox, 1, 0>;
using StaticDisplacedMeshPrimitive_2d = DisplacedMeshPrimitive<StaticBox, 0, 1>;
using MovingDisplacedMeshPrimitive_2d = DisplacedMeshPrimitive<MovingBox, 1, 1>;

// The instance of a scene node. Its compile checks the mesh and the map channel that vector and
// 2D displacement read (with a warning for each fault, once a compile); for 2D displacement it
// samples the texture on one shading context per render thread into the frame's sample map,
// whose range bounds the displacement. It then registers one displaced-mesh primitive with the
// ray server for one motion sample, or one per motion interval.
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

  // The shading normal of a hit at weights w of a mesh face at the ray's time: the mesh's
  // interpolated normal bent by the texture's bump gradient (without a texture, the normal of the
  // displacement function); not normalised.
  Vector smoothNormal(int thread, int face, const Vector& w, float time);
  // The width of a pixel at a distance from the camera (0 outside a frame).
  float footprint(double distance) const;

  // The primitives the last compile registered.
  int primitiveCount() const;

  GeomDisplacedMesh* displacedPlugin;
  PluginBase* meshPlugin = nullptr;
  std::unique_ptr<StaticDisplacedMeshPrimitive> staticPrimitive;
  std::unique_ptr<StaticDisplacedMeshPrimitive_2d> staticPrimitive2d;
  std::vector<std::unique_ptr<MovingDisplacedMeshPrimitive>> movingPrimitives;
  std::vector<std::unique_ptr<MovingDisplacedMeshPrimitive_2d>> movingPrimitives2d;

 private:
  // The checks of a compile after the meshes are read; false when there is no mesh to displace.
  bool checkMesh();
  // One context per render thread of the sequence, each prepared for sampling the record's texture.
  void makeSamplerContexts();
  // The 2D set-up: the contexts, the sample map and its tree, and the bounds from its range.
  void setUp2d();
  // One static primitive for one sample, else one moving primitive per interval.
  template <class Static, class Moving>
  void registerPrimitives(std::unique_ptr<Static>& single, std::vector<std::unique_ptr<Moving>>& intervals);
  void freeFrame();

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
