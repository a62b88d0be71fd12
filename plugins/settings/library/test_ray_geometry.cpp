// A test geometry library: a flat-coloured rectangle facing +z that hands its two triangles to the
// render's ray server at every frame begin, or to the environment geometry.
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/rayserver.h"
#include "plugins/framework/plugin_library.h"

namespace nyra_TestRayGeometry {
using namespace NUtils;

// One object is plugin, geometry and material at once: frameBegin registers its triangles,
// setIntersectionData names the object itself as the hit's material, and shade then returns the
// parameter colour.
class TestRectangle : public NyraPlugin, public GeometryGenerator, public MaterialInterface {
public:
  static constexpr const char* typeName = "TestRectangle";
  static constexpr PluginID pluginID = 2026121931;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TestRectangle>& p) {
    using T = TestRectangle;
    p.addParamFloat("x0", &T::x0, 0.0f, -1, "Left edge");
    p.addParamFloat("x1", &T::x1, 1.0f, -1, "Right edge");
    p.addParamFloat("y0", &T::y0, 0.0f, -1, "Lower edge");
    p.addParamFloat("y1", &T::y1, 1.0f, -1, "Upper edge");
    p.addParamFloat("z", &T::z, 0.0f, -1, "Height");
    p.addParamColor("color", &T::color, Color(1.0f, 1.0f, 1.0f), -1, "Colour");
    p.addParamBool("environment", &T::environment, false, -1, "Add to the environment geometry");
  }

  explicit TestRectangle(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
  // The cast picks the NyraPlugin base explicitly, since the class has several bases.
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }

  void frameBegin(NyraRenderer* renderer) override {
    NyraPlugin::frameBegin(renderer);
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (!sequence) return;
    // The triangles go to exactly one place: with the flag on, the sequence's own ray server is
    // not touched, even if the environment interface cannot be had.
    if (environment) {
      auto* g = static_cast<SequenceDataEnvironmentGeometry*>(sequence->newInterface(EXT_SDATA_ENVIRONMENTGEOMETRY));
      if (!g) return;
      add(g->getRayServer());
      // Comes after add, so both triangles are in the environment's server before this contributor
      // reports that it is done.
      g->contributorDone();
    } else if (sequence->rayServer) {
      add(sequence->rayServer);
    }
  }

  void setIntersectionData(const RayQuery&, IntersectionData& data) override {
    // The normal is +z for both triangles, whichever side the ray came from.
    data.normal = data.gnormal = Vector(0.0f, 0.0f, 1.0f);
    data.material = this;
  }
  // No light is sampled: the colour is written as it is, fully opaque.
  void shade(NyraContext& rc) override {
    rc.result.color = color;
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    rc.result.alphaTransparency = Color(0.0f, 0.0f, 0.0f);
  }
  int getMtlID(const NyraContext&) override { return 0; }

  float x0 = 0, x1 = 1, y0 = 0, y1 = 1, z = 0;
  Color color{1.0f, 1.0f, 1.0f};
  int environment = 0;

private:
  void add(RayServerInterface* server) {
    // The corners run counter-clockwise seen from +z when x0 < x1 and y0 < y1; by default they are
    // (0,0), (1,0), (1,1) and (0,1).
    const float a[3] = {x0, y0, z}, b[3] = {x1, y0, z}, c[3] = {x1, y1, z}, d[3] = {x0, y1, z};
    // The two triangles take the consecutive ids id and id + 1, and share the diagonal from a to
    // c.
    const int id = server->reserveRayIds(2);
    server->addStaticTriangle(static_cast<GeometryGenerator*>(this), id, a, b, c);
    server->addStaticTriangle(static_cast<GeometryGenerator*>(this), id + 1, a, c, d);
  }
};

}  // namespace nyra_TestRayGeometry

NYRA_PLUGIN_LIBRARY(nyra_TestRayGeometry::TestRectangle, "Test rectangle geometry for the ray server")
