// nyra_TexDirt as the plug-in manager loads it, its answers that need no sampling on filled
// contexts, and a box on a floor rendered through the core with the dirt as both colours.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "sdk/interfaces/context.h"
#include "sdk/params/list_params.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;
using plugin_testing::Instance;
using plugin_testing::LoadedLibrary;

const LoadedLibrary& dirtLibrary() {
  static LoadedLibrary lib((render_test::pluginDir() + "/nyra_TexDirt.so").c_str());
  return lib;
}

TEST(TexDirt, LoadsWithItsNamesIdAndTable) {
  PluginLibDesc* lib = dirtLibrary().get();
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "TexDirt");
  EXPECT_STREQ(lib->getDescription(), "Dirt Texture plugin for Nyra");
  const auto descs = dirtLibrary().descriptors();
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_EQ(descs[0]->getPluginID(), PluginID(200602170));
  EXPECT_TRUE(descs[0]->supportsInterface(EXT_TEXTURE));
  const std::vector<std::string> names = {"white_color",
                                          "black_color",
                                          "radius",
                                          "distribution",
                                          "falloff",
                                          "subdivs",
                                          "bias_x",
                                          "bias_y",
                                          "bias_z",
                                          "ignore_for_gi",
                                          "consider_same_object_only",
                                          "invert_normal",
                                          "double_sided",
                                          "work_with_transparency",
                                          "ignore_self_occlusion",
                                          "render_nodes",
                                          "affect_result_nodes",
                                          "affect_result_nodes_inclusive",
                                          "mode",
                                          "environment_occlusion",
                                          "affect_reflection_elements",
                                          "glossiness"};
  NyraParameterListDesc* params = static_cast<NyraPluginDesc*>(descs[0])->paramListDesc;
  ASSERT_EQ(params->getParamCount(), int(names.size()));
  for (int i = 0; i < params->getParamCount(); ++i) EXPECT_EQ(params->getParamDecl(i).name, names[size_t(i)]);
}

// The answers that need no tracing.
TEST(TexDirt, DeepRaysGIRaysAndAVanishingNormal) {
  NyraTextureTest::RecordRenderer renderer;
  Instance dirt(dirtLibrary(), "TexDirt");
  ASSERT_NE(dirt.plugin, nullptr);
  dirt.setFloat("bias_z", -1.0);
  dirt.nyra()->renderBegin(&renderer);
  dirt.nyra()->frameBegin(&renderer);
  auto* tex = dirt.as<TextureInterface>(EXT_TEXTURE);
  NyraContext rc;
  rc.core = &renderer;
  rc.normal = Vector(0.0f, 0.0f, 1.0f);
  rc.hitStamp = 1;
  // The normal plus the bias has no length: transparent black.
  AColor c = tex->getTexColor(rc);
  EXPECT_EQ(c.alpha, 0.0f);
  EXPECT_EQ(c.color.r, 0.0f);
  // A GI ray sees the white colour, untraced.
  rc.rayFlags = rayFlagGI;
  c = tex->getTexColor(rc);
  EXPECT_EQ(c.alpha, 1.0f);
  EXPECT_EQ(c.color.g, 1.0f);
  // Ray depth 150 and beyond: transparent black.
  rc.rayLevel = 150;
  c = tex->getTexColor(rc);
  EXPECT_EQ(c.alpha, 0.0f);
  EXPECT_EQ(c.color.b, 0.0f);
  AColor low, high;
  tex->getTexColorBounds(low, high);
  EXPECT_EQ(low.color.r, 0.0f);
  EXPECT_EQ(high.color.r, 1.0f);
  EXPECT_EQ(low.alpha, 1.0f);
  dirt.nyra()->renderEnd(&renderer);
}

constexpr int kW = uvw_render::kWidth, kH = uvw_render::kHeight;

// A mesh through a node with the unlit material that shows the texture.
NyraPlugin* addMesh(render_test::OriginCamera& renderer, const uvw_render::Setter& set, const wchar_t* name,
                    const std::vector<Vector>& points, const std::vector<int>& faces, uvw_render::TextureMaterial& mtl) {
  NyraPlugin* mesh = renderer.new_plugin("GeomStaticMesh", (std::wstring(name) + L"Mesh").c_str());
  NyraPlugin* node = renderer.new_plugin("Node", name);
  EXPECT_TRUE(mesh && node);
  if (!mesh || !node) return nullptr;
  auto* verts = new DefVectorListParam("vertices");
  verts->setCount(int(points.size()));
  for (size_t i = 0; i < points.size(); ++i) (*verts)[int(i)] = points[i];
  set(mesh, verts);
  auto* list = new DefIntListParam("faces");
  list->setCount(int(faces.size()));
  for (size_t i = 0; i < faces.size(); ++i) (*list)[int(i)] = faces[i];
  set(mesh, list);
  set(node, new DefPluginParam("geometry", mesh));
  set(node, new DefPluginParam("material", &mtl));
  set(node, new DefTransformParam("transform", Transform(1)));
  return node;
}

// The floor z = -5 across the view and a unit box standing on it at the centre, both coloured by
// one dirt texture of radius 2 that `setup` adjusts (the box and floor nodes given).
std::vector<Color> renderBoxOnFloor(const std::function<void(NyraPlugin*, NyraPlugin*, NyraPlugin*, const uvw_render::Setter&)>& setup,
                                    const Color* background = nullptr, uvw_render::TextureMaterial* boxMaterial = nullptr) {
  uvw_render::TextureMaterial mtl;
  return uvw_render::render({"nyra_TexDirt"}, [&](render_test::OriginCamera& renderer, const uvw_render::Setter& set) {
    NyraPlugin* floor =
        addMesh(renderer, set, L"/floor",
                {Vector(-6.0f, -6.0f, -5.0f), Vector(6.0f, -6.0f, -5.0f), Vector(6.0f, 6.0f, -5.0f), Vector(-6.0f, 6.0f, -5.0f)}, {0, 1, 2, 0, 2, 3}, mtl);
    std::vector<Vector> corners;
    for (int i = 0; i < 8; ++i)
      corners.push_back(Vector(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? -4.0f : -5.0f));
    const std::vector<int> boxFaces = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                       2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5};
    NyraPlugin* box = addMesh(renderer, set, L"/box", corners, boxFaces, boxMaterial ? *boxMaterial : mtl);
    NyraPlugin* dirt = renderer.new_plugin("TexDirt", L"/dirt");
    ASSERT_TRUE(floor && box && dirt);
    set(dirt, new DefRealParam("radius", 2.0));
    if (background) {
      NyraPlugin* environment = renderer.new_plugin("SettingsEnvironment", L"/environment");
      ASSERT_NE(environment, nullptr);
      set(environment, new DefColorParam("bg_color", *background));
    }
    setup(dirt, box, floor, set);
    mtl.texture = static_cast<TextureInterface*>(dirt->newInterface(EXT_TEXTURE));
  });
}

// Floor pixels on the centre row: next to the box's right side and two radii away from it.
const int kNear = kH / 2 * kW + 26, kFar = kH / 2 * kW + 39;

void expectWhite(const Color& c, const char* what) {
  EXPECT_NEAR(c.r, 1.0f, 1e-5f) << what;
  EXPECT_NEAR(c.g, 1.0f, 1e-5f) << what;
  EXPECT_NEAR(c.b, 1.0f, 1e-5f) << what;
}

TEST(TexDirtRender, TheFloorDarkensTowardsTheBox) {
  const std::vector<Color> pixels = renderBoxOnFloor([](NyraPlugin*, NyraPlugin*, NyraPlugin*, const uvw_render::Setter&) {});
  ASSERT_EQ(pixels.size(), size_t(kW * kH));
  expectWhite(pixels[kFar], "far from the box");
  EXPECT_LT(pixels[kNear].r, 0.85f);
  EXPECT_GT(pixels[kNear].r, 0.2f);
  // Darker the nearer: along the row from the far pixel to the box's side.
  EXPECT_LT(pixels[kNear].r, pixels[kNear + 4].r);
  // The box's front face sees nothing in front of it.
  expectWhite(pixels[kH / 2 * kW + kW / 2], "box front");
}

TEST(TexDirtRender, NodeListsChooseOccludersAndSpareReceivers) {
  struct Case {
    const char* what;
    int occluders;  // 0 none, 1 the box, 2 the floor
    int inclusive;
    bool floorSpared;
    bool darkened;
  };
  const Case cases[] = {
      {"the box listed, exclusive: it does not occlude", 1, 0, false, false},
      {"the box listed, inclusive: only it occludes", 1, 1, false, true},
      {"the floor listed, inclusive: the box does not occlude", 2, 1, false, false},
      {"an empty list with inclusive on: every object occludes", 0, 1, false, true},
      {"the floor in render_nodes is never darkened", 0, 0, true, false},
  };
  for (const Case& c : cases) {
    const std::vector<Color> pixels =
        renderBoxOnFloor([&](NyraPlugin* dirt, NyraPlugin* box, NyraPlugin* floor, const uvw_render::Setter& set) {
          if (c.occluders) {
            auto* list = new DefPluginListParam("affect_result_nodes");
            list->addPlugin(c.occluders == 1 ? box : floor);
            set(dirt, list);
          }
          set(dirt, new DefIntParam("affect_result_nodes_inclusive", c.inclusive));
          if (c.floorSpared) {
            auto* list = new DefPluginListParam("render_nodes");
            list->addPlugin(floor);
            set(dirt, list);
          }
        });
    ASSERT_EQ(pixels.size(), size_t(kW * kH)) << c.what;
    if (c.darkened)
      EXPECT_LT(pixels[kNear].r, 0.85f) << c.what;
    else
      expectWhite(pixels[kNear], c.what);
  }
}

// The reflection modes with glossiness 1 sample only the mirror direction, which leaves the floor
// away from the box; a mode outside 0 to 3 samples as ambient occlusion.
TEST(TexDirtRender, ReflectionModesFollowTheMirrorDirection) {
  struct Case {
    int mode;
    bool darkened;
  };
  for (const Case& c : {Case{1, false}, {2, false}, {3, false}, {7, true}}) {
    const std::vector<Color> pixels =
        renderBoxOnFloor([&](NyraPlugin* dirt, NyraPlugin*, NyraPlugin*, const uvw_render::Setter& set) {
          set(dirt, new DefIntParam("mode", c.mode));
          set(dirt, new DefRealParam("glossiness", 1.0));
        });
    ASSERT_EQ(pixels.size(), size_t(kW * kH)) << c.mode;
    if (c.darkened)
      EXPECT_LT(pixels[kNear].r, 0.85f) << c.mode;
    else
      expectWhite(pixels[kNear], "mirror");
  }
}

// A material that lets half the light through.
class HalfClearMaterial : public uvw_render::TextureMaterial {
 public:
  void shade(NyraContext& rc) override {
    rc.result.color = Color(0.0f, 0.0f, 0.0f);
    rc.result.alpha = Color(0.5f, 0.5f, 0.5f);
    rc.result.transparency = Color(0.5f, 0.5f, 0.5f);
  }
};

// A half-transparent box occludes less when the dirt looks through transparency: a sample ray
// crossing it meets two faces, each stopping half of what reaches it, 3/4 in all.
TEST(TexDirtRender, TransparentOccludersLetPartOfTheSampleThrough) {
  float near[2] = {0.0f, 0.0f};
  for (int through : {0, 1}) {
    HalfClearMaterial glass;
    const std::vector<Color> pixels = renderBoxOnFloor(
        [&](NyraPlugin* dirt, NyraPlugin*, NyraPlugin*, const uvw_render::Setter& set) {
          set(dirt, new DefIntParam("work_with_transparency", through));
        },
        nullptr, &glass);
    ASSERT_EQ(pixels.size(), size_t(kW * kH));
    near[through] = pixels[kNear].r;
  }
  EXPECT_LT(near[0], 0.85f);
  EXPECT_NEAR(1.0f - near[1], (1.0f - near[0]) * 0.75f, 0.04f);
}

TEST(TexDirtRender, UnoccludedSamplesTakeTheEnvironment) {
  const Color sky(0.8f, 0.4f, 0.2f);
  const std::vector<Color> pixels = renderBoxOnFloor(
      [](NyraPlugin* dirt, NyraPlugin*, NyraPlugin*, const uvw_render::Setter& set) {
        set(dirt, new DefIntParam("environment_occlusion", 1));
        set(dirt, new DefAColorParam("white_color", AColor(0.5f, 1.0f, 1.0f, 1.0f)));
      },
      &sky);
  ASSERT_EQ(pixels.size(), size_t(kW * kH));
  // The environment times the white colour.
  EXPECT_NEAR(pixels[kFar].r, 0.4f, 1e-5f);
  EXPECT_NEAR(pixels[kFar].g, 0.4f, 1e-5f);
  EXPECT_NEAR(pixels[kFar].b, 0.2f, 1e-5f);
  EXPECT_LT(pixels[kNear].g, 0.4f * 0.85f);
}

}  // namespace
