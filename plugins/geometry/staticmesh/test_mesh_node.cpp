// A test library standing in for a scene node: it asks its geometry source for one instance,
// compiles it with one transform at every frame begin and clears it at frame end; hits on it are
// shaded with the uvw of mapping channel 1 as their colour.
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "sdk/interfaces/context.h"

namespace nyra_TestMeshNode {
using namespace NUtils;

// Draws one mesh instance through the scene-node calls and shades it itself, being passed to the
// source as `this`. The instance is made lazily at the first frame begin that finds a source, then
// kept over the frames: frameEnd clears only its compiled geometry, and renderEnd or the
// destructor gives it back. The source pointer has to stay valid until then, since deletion goes
// through it.
class TestMeshNode : public NyraPlugin, public MaterialInterface {
 public:
  static constexpr const char* typeName = "TestMeshNode";
  static constexpr PluginID pluginID = 2026121941;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TestMeshNode>& p) {
    p.addParamPlugin("geometry", nullptr, EXT_STATIC_GEOM_SOURCE, -1, "The geometry source");
  }

  explicit TestMeshNode(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
  ~TestMeshNode() override { deleteInstance(); }
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }

  void frameBegin(NyraRenderer* renderer) override {
    NyraPlugin::frameBegin(renderer);
    if (!instance) {
      NyraPluginParameter* g = getParameter("geometry");
      PluginBase* geometry = g ? g->getObject(0, 0.0) : nullptr;
      source = geometry ? static_cast<StaticGeomSourceInterface*>(geometry->newInterface(EXT_STATIC_GEOM_SOURCE)) : nullptr;
      // Without a source the instance stays null, so frameEnd and deleteInstance do nothing and
      // the next frameBegin asks again.
      if (!source) return;
      instance = source->newInstance(this, nullptr, 1, nullptr, nullptr, identity(), 3, nullptr, 1);
    }
    // The renderer is dereferenced below for the frame time, so a null one ends here, with the
    // instance already made.
    if (!instance || !renderer) return;
    const TraceTransform tm = identity();
    const double t = renderer->getFrameData().t;
    instance->compileGeometry(renderer, &tm, &t, 1);
  }
  void frameEnd(NyraRenderer* renderer) override {
    if (instance) instance->clearGeometry(renderer);
  }
  void renderEnd(NyraRenderer*) override { deleteInstance(); }

  void shade(NyraContext& rc) override {
    // Stays zero, and so shades black, where the hit has no shade data or its data offers no
    // EXT_MAPPED_SURFACE.
    Vector uvw(0.0f, 0.0f, 0.0f);
    if (PluginBase* sd = rc.isData.shadeData) {
      if (auto* mapped = static_cast<MappedSurface*>(sd->newInterface(EXT_MAPPED_SURFACE))) mapped->getUVW(uvw, rc, 1);
    }
    rc.result.color = Color(uvw.x, uvw.y, uvw.z);
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    rc.result.alphaTransparency = Color(0.0f, 0.0f, 0.0f);
  }
  int getMtlID(const NyraContext&) override { return 0; }

 private:
  static TraceTransform identity() { return TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))); }
  void deleteInstance() {
    // The source that made the instance deletes it. Nulling the pointer afterwards makes a second
    // call harmless, as when the destructor follows renderEnd.
    if (instance && source) source->deleteInstance(instance);
    instance = nullptr;
  }

  StaticGeomSourceInterface* source = nullptr;
  NyraStaticGeometry* instance = nullptr;
};

}  // namespace nyra_TestMeshNode

NYRA_PLUGIN_LIBRARY(nyra_TestMeshNode::TestMeshNode, "Test scene node of one geometry instance")
