// EnvFogMeshGizmo: a closed mesh that confines the environment fog. Each frame it files the
// mesh's triangles in world space in a ray tree, whose nearest-hit queries give the stretches of
// a segment inside the mesh, and whose nodes a nearest-face search walks for distances.
#pragma once

#include <memory>

#include "plugins/framework/plugin_library.h"
#include "plugins/volumes/envfog/envfog.h"
#include "raytrees/statictree.h"
#include "sdk/math/transform.h"

namespace nyra_EnvironmentFog {

class EnvFogMeshGizmo : public NyraPlugin, public EnvFogGizmoInterface {
 public:
  static constexpr const char* typeName = "EnvFogMeshGizmo";
  static constexpr PluginID pluginID = 2010030102;
  static constexpr InterfaceID mainInterface = EXT_ENVFOG_GIZMO;

  static void parameters(ParamTable<EnvFogMeshGizmo>& p);

  explicit EnvFogMeshGizmo(NyraPluginDesc* desc);
  ~EnvFogMeshGizmo() override;

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_ENVFOG_GIZMO) return static_cast<EnvFogGizmoInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void renderBegin(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  int getIntervals(const NyraContext& rc, const Vector& start, const Vector& end, GizmoInterval* intervals,
                   int maxCount) override;
  int getDistance(const Vector& point, float r, float& distance) override;
  NyraPluginList* getLights() override { return lights.get(); }
  float getFadeOutRadius() override { return fadeOutRadius; }

  // Builds the tree of the geometry's faces at `time` (warnings to `log`), for `threads` threads, in
  // the scene space of a frame whose scene offset is `origin`.
  void buildTriangleTree(double time, const TracePoint& origin, ProgressCallback* log, int threads);

  TraceTransform transform = TraceTransform(Transform(1));
  PluginBase* geometry = nullptr;
  float fadeOutRadius = 0.0f;

 private:
  std::unique_ptr<StaticTriangleTree> tree;
  std::unique_ptr<NyraPluginList> lights;
};

}  // namespace nyra_EnvironmentFog
