// The glossy, Phong and mirror BRDF libraries as the plug-in manager loads them: names, ids,
// descriptions, parameter tables, the interfaces descriptors report and instances answer, the
// material description an instance writes from its defaults, and what each type sets up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/render_channels.h"
#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "plugins/framework/def_float_param.h"
#include "plugins/materials/brdfbases/blinn.h"
#include "plugins/materials/brdfbases/mirror.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

namespace NyraMaterialTest {
namespace {

using namespace NUtils;

using Collect = NyraMaterialTest::DescList;

// Loads the built libraries from the folder in NYRA_PLUGIN_DIR and compares them with tables of
// expected values. The first three tests pass a LibraryCase to expectLibrary, which walks the
// enumerated descriptors in step with the listed types and makes one instance of each. The last
// test goes through RenderFixture instead, since it needs a running frame before it can ask a BSDF
// for a sampler.
struct TypeCase {
  const char* name;
  PluginID id;
  int rows;  // the leading rows of the reflective table it declares
  const char* description;  // what a default instance writes for "MaterialDescriptor"
};

struct LibraryCase {
  const char* file;
  const char* name;
  const char* description;
  std::vector<TypeCase> types;  // in the order the library enumerates them
};

// Returns void because the ASSERT_ macros need it; a fatal failure leaves this helper but not the
// test that called it.
void expectLibrary(const LibraryCase& lc) {
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  ASSERT_NE(dir, nullptr);
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginLibDesc* lib = manager.loadLibrary((std::string(dir) + "/" + lc.file).c_str(), &host, nullptr);
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), lc.name);
  EXPECT_STREQ(lib->getDescription(), lc.description);
  Collect all;
  EXPECT_EQ(lib->enumDescs(&all), int(lc.types.size()));
  // Fatal, since the loop indexes the collected descriptors by the position of the expected types.
  ASSERT_EQ(all.descs.size(), lc.types.size());
  for (size_t i = 0; i < lc.types.size(); ++i) {
    const TypeCase& tc = lc.types[i];
    SCOPED_TRACE(tc.name);
    PluginDesc* desc = all.descs[i];
    EXPECT_STREQ(desc->getName(), tc.name);
    EXPECT_EQ(desc->getPluginID(), tc.id);
    EXPECT_TRUE(desc->supportsInterface(EXT_BSDF));
    EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
    // The descriptor must deny EXT_RTMTL although the instance made below answers it, so code that
    // asks the descriptor alone would not find the interface.
    EXPECT_FALSE(desc->supportsInterface(EXT_RTMTL));
    auto* nd = static_cast<NyraPluginDesc*>(desc);
    ASSERT_NE(nd->paramListDesc, nullptr);
    expectReflectiveRows(*nd->paramListDesc, tc.rows);

    Plugin* plugin = manager.newPlugin(tc.name, &host, 0);
    ASSERT_NE(plugin, nullptr);
    PluginInterface* bsdf = plugin->newInterface(EXT_BSDF);
    EXPECT_NE(bsdf, nullptr);
    PluginInterface* rtmtl = plugin->newInterface(EXT_RTMTL);
    ASSERT_NE(rtmtl, nullptr);
    EXPECT_EQ(rtmtl->getInterfaceID(), InterfaceID(2009112702));
    EXPECT_STREQ(rtmtl->getInterfaceName(), "EXT_RTMTL");
    EXPECT_EQ(rtmtl->getPlugin(), static_cast<PluginBase*>(plugin));
    // Sets a bit above the low 32 of a valid id. An instance that compared ids cut to 32 bits
    // would take this for EXT_RTMTL and answer it.
    EXPECT_EQ(plugin->newInterface(EXT_RTMTL | (InterfaceID(1) << 32)), nullptr);
    auto* np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    ASSERT_NE(np, nullptr);
    // Caches the parameters at time 0 before the writer is asked for the text that prints their
    // values.
    np->getParameterList()->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    ShaderSource source;
    OCLData ocl;
    auto* writer = static_cast<RTMtlInterface*>(rtmtl);
    EXPECT_EQ(writer->getRTMtlFlags(), 0);
    EXPECT_EQ(writer->getRTMtlSource("initBRDF", "r", "MaterialDescriptor", source, ocl), 1);
    EXPECT_EQ(source.text(), tc.description);
  }
  // The host is declared after the manager and so is destroyed before it; the instances made with
  // that host are deleted while it still exists.
  manager.deleteAll();
}

TEST(ReflectiveLibraries, Glossy) {
  // Both types print these five switches as one block, but at different places. The text is
  // compared as a whole, so the order of the blocks matters: Ward starts with the reflection,
  // Blinn with the switches.
  const char* switches =
      "lock_glossiness 0\naffect_shadows 0\ndouble_sided 0\nreflect_on_backside 0\nclamp_colors 1\n";
  const std::string reflection = "reflection\ncolor 0.000000 0.000000 0.000000\ninvert_color\n";
  const std::string ward = reflection + "reflection_glossiness\nfloat 0.800000\n" + switches +
                           "reflection_maxdepth -1\nbrdf_type 2\nhilight_glossiness\nfloat 0.800000\n";
  const std::string blinn = std::string(switches) +
                            "brdf_type 1\nhilight_glossiness\nfloat 0.800000\nreflection_glossiness\nfloat 0.800000\n" +
                            reflection + "reflection_maxdepth -1\n";
  // The file is named after Blinn while the library calls itself BRDFGlossy, and Ward is
  // enumerated first. The c_str() pointers stay valid because both strings outlive the call.
  expectLibrary({"nyra_BRDFBlinn.so",
                 "BRDFGlossy",
                 "Glossy BRDFs for Nyra",
                 {{"BRDFWard", 2007012601, kAnisoBlock, ward.c_str()},
                  {"BRDFBlinn", 2004101903, kAnisoBlock, blinn.c_str()}}});
}

// Phong writes brdf_type 0 and, unlike the other three types, no reflection_maxdepth line.
TEST(ReflectiveLibraries, Phong) {
  expectLibrary({"nyra_BRDFPhong.so",
                 "BRDFPhong",
                 "Phong BRDF plugin for Nyra",
                 {{"BRDFPhong", 2004101933, kGlossyBlock,
                   "reflection\ncolor 0.000000 0.000000 0.000000\ninvert_color\nreflection_glossiness\nfloat 0.800000\n"
                   "lock_glossiness 0\naffect_shadows 0\ndouble_sided 0\nreflect_on_backside 0\nclamp_colors 1\n"
                   "brdf_type 0\nhilight_glossiness\nfloat 0.800000\n"}}});
}

// The glossiness is expected as the literal 1.0, not with six decimals like the other floats, and
// there are no brdf_type or hilight lines.
TEST(ReflectiveLibraries, Mirror) {
  expectLibrary({"nyra_BRDFMirror.so",
                 "BRDFMirror",
                 "Mirror BRDF plugin for Nyra",
                 {{"BRDFMirror", 2004101902, kReflectiveBlock,
                   "reflection\ncolor 0.000000 0.000000 0.000000\ninvert_color\nreflection_glossiness\nfloat 1.0\n"
                   "lock_glossiness 0\naffect_shadows 0\ndouble_sided 0\nreflect_on_backside 0\nclamp_colors 1\n"
                   "reflection_maxdepth -1\n"}}});
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// The loaded types' set-up of a point: the colour under linear workflow (Blinn, Phong and the
// mirror raise it to the gamma, Ward does not), the anisotropy on shadow rays (Ward is isotropic
// there) and the caustics multiplier of the surface properties on photon rays.
TEST(ReflectiveLibraries, SetUpOfAPointByType) {
  // The raised colour is 0.5 to the power 2.2, about 0.218, well apart from the untouched 0.5 and
  // the 0.25 of the photon rows.
  const float g = 2.2f, raised = std::pow(0.5f, g);
  struct Case {
    const char* type;
    int linearWorkflow;
    int rayFlags;
    float red;
    float anisotropy;  // -1: not a Blinn or Ward sampler
  };
  // Each row switches on one effect: linear workflow with no ray flags, flag 8 for a shadow ray,
  // or 0x20 for a photon ray. In the photon rows the colour 0.5 times the caustics multiplier 0.5
  // gives 0.25.
  const Case cases[] = {
      {"BRDFBlinn", 1, 0, raised, 0.5f},    {"BRDFWard", 1, 0, 0.5f, 0.5f},
      {"BRDFPhong", 1, 0, raised, -1.0f},   {"BRDFMirror", 1, 0, raised, -1.0f},
      {"BRDFBlinn", 0, 8, 0.5f, 0.5f},      {"BRDFWard", 0, 8, 0.5f, 0.0f},
      {"BRDFBlinn", 0, 0x20, 0.25f, 0.5f},  {"BRDFPhong", 0, 0x20, 0.25f, -1.0f},
      {"BRDFMirror", 0, 0x20, 0.25f, -1.0f},
  };
  // A minimal plug-in that answers EXT_SURFACE_PROPERTIES with its own props, whose owner is set
  // in the constructor so that getPlugin() leads back to it. It outlives the loop, as each context
  // points to it.
  struct Surface : PluginBase {
    struct Props : DefaultNyraSurfaceProperties {
      PluginBase* owner = nullptr;
      PluginBase* getPlugin() override { return owner; }
    } props;
    Surface() {
      props.owner = this;
      props.generateCaustics = 0.5f;
    }
    PluginInterface* newInterface(InterfaceID id) override {
      if (id == EXT_SURFACE_PROPERTIES) return &props;
      return PluginBase::newInterface(id);
    }
  } surface;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " flags " << c.rayFlags << " linear " << c.linearWorkflow);
    RenderFixture f;
    // Three libraries cover the four types, because BRDFWard comes out of the BRDFBlinn one.
    for (const char* lib : {"BRDFBlinn", "BRDFPhong", "BRDFMirror"}) ASSERT_NE(f.load(lib), nullptr);
    Plugin* plugin = f.make(c.type);
    ASSERT_NE(plugin, nullptr);
    auto* np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    auto* bsdf = static_cast<BSDFInterface*>(plugin->newInterface(EXT_BSDF));
    DefColorParam color("color", Color(0.5f, 0.5f, 0.5f));
    DefFloatParam anisotropy("anisotropy", 0.5f);
    // Both parameters are set before begin() runs the render and frame hooks. The anisotropy is
    // given to every type but checked just for Blinn and Ward.
    np->setParameter(&color);
    np->setParameter(&anisotropy);
    ASSERT_TRUE(f.begin(1));
    // Changed after begin(), which initialises the renderer these services are taken from, and
    // before newBSDF() sets up the point.
    f.services()->mtl.linearWorkflow = c.linearWorkflow;
    f.services()->gamma = g;
    NyraContext rc;
    rc.init(f.services(), 0);
    rc.rayFlags = c.rayFlags;
    rc.surfaceProperties = &surface;
    BSDFSampler* s = bsdf->newBSDF(rc, 0);
    ASSERT_NE(s, nullptr);
    // The static_cast is unchecked, so the type name must pick the right class: the mirror has its
    // own sampler, while the other three share GlossyReflectiveBRDF.
    if (std::string(c.type) == "BRDFMirror") {
      EXPECT_NEAR(static_cast<MirrorBRDF*>(s)->reflectionColor.r, c.red, 1e-6f);
    } else {
      EXPECT_NEAR(static_cast<GlossyReflectiveBRDF*>(s)->reflectionColor.r, c.red, 1e-6f);
    }
    if (c.anisotropy >= 0.0f) {
      // Exact comparison works because 0.5 and 0 have exact float values; the colour above needs a
      // tolerance for the power.
      EXPECT_EQ(static_cast<BlinnBSDF*>(s)->anisotropy, c.anisotropy);
    }
    // The sampler goes back to the BSDF that made it, with the same context, before the fixture's
    // destructor ends the frame and deletes the plug-in.
    bsdf->deleteBSDF(rc, s);
  }
}

}  // namespace
}  // namespace NyraMaterialTest
