// A test BSDF plug-in library: a tinted mirror built on the pooled BSDF base.
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"

namespace nyra_TestShadingBSDF {
using namespace NUtils;

// Reflects the ray about the normal through the core's forward trace, tinted by the colour.
struct MirrorSampler : BRDFSampler, BSDFSampler {
  // Black until initBSDF copies the plug-in's colour in, so that call has to come before
  // getNewContext, which hands this value to the spawned ray.
  Color tint{0.0f, 0.0f, 0.0f};
  Color getDiffuseColor(Color&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color getLightMult(Color& m) override { return m; }
  // A perfect mirror scatters into a single direction, so evaluating any given direction yields
  // black and the reflection comes from the spawned ray alone.
  Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0.0f, 0.0f, 0.0f); }
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int) override {
    samplerID = 0x3002;
    return rc.newSpawnContext(2, tint, 0x8002, rc.normal);
  }
  float setupContext(const NyraContext& rc, NyraContext& nrc, float, int) override {
    const Vector v = rc.viewDir;
    // Computes v - 2(v·n)n, which keeps the length of v only for a unit normal. With v = (0.6, 0,
    // -0.8) and n = (0, 0, 1) the dot product is -0.8 and the result (0.6, 0, 0.8). Flipping n
    // changes nothing, since it enters twice.
    nrc.setRay(rc.point, normalize(v - rc.normal * float(2.0 * dot(v, rc.normal))), 1e-4, 1e18);
    return 1.0f;
  }
  // The element is its own BRDF for either side, so nothing is allocated here.
  BRDFSampler* getBRDF(BSDFSide) override { return this; }
};

class TestMirrorBSDF : public SimpleBSDF<MirrorSampler> {
public:
  static constexpr const char* typeName = "TestMirrorBSDF";
  static constexpr PluginID pluginID = 2026121924;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  static void parameters(ParamTable<TestMirrorBSDF>& p) {
    p.addParamColor("tint", &TestMirrorBSDF::tint, Color(1.0f, 1.0f, 1.0f), -1, "Reflection colour");
  }

  explicit TestMirrorBSDF(NyraPluginDesc* desc) : SimpleBSDF(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void initBSDF(const NyraContext&, Element* e, int) override { e->tint = tint; }

  Color tint{0.0f, 0.0f, 0.0f};
};

}  // namespace nyra_TestShadingBSDF

NYRA_PLUGIN_LIBRARY(nyra_TestShadingBSDF::TestMirrorBSDF, "Test mirror BSDF on the pooled BSDF base")
