// Render channels through the core: a scene asks for channels by name and by plug-in, and the
// frame buffer holds each channel's values for the objects the camera sees.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/plugins/scene_render.h"

namespace {

using namespace plugin_testing;

// Camera at the origin looking down -z with a field of view of 90 degrees: pixel x of a 16-pixel
// image sees x = (x + 0.5 - 8) / 8 at z = -1. Sphere A (object 5) on the left, B (object 7) on
// the right, both at z = -10, background between them.
struct ChannelScene : SceneRender {
  ChannelScene() : SceneRender(16, 16) {
    EXPECT_TRUE(load(std::string(NYRA_PLUGIN_DIR) + "/nyra_SettingsRenderChannels.so"));
    EXPECT_TRUE(load(std::string(NYRA_PLUGIN_DIR) + "/nyra_RenderChannelColor.so"));
    EXPECT_TRUE(load(std::string(NYRA_PLUGIN_DIR) + "/nyra_RenderChannelMultiMatte.so"));
    a = sphere(-5.0, 0.0, -10.0, 3.0, 5);
    b = sphere(5.0, 0.0, -10.0, 3.0, 7);
    b->glow.sampler.color = Color(0.5f, 0.25f, 1.0f);
    background = Color(0.1f, 0.2f, 0.3f);
    frame.fov = float(3.14159265358979323846 / 2.0);
  }
  // The distance from the camera to the sphere along the pixel's ray.
  static double distance(int x, int y, double cx) {
    double d[3] = {(x + 0.5 - 8.0) / 8.0, (8.0 - y - 0.5) / 8.0, -1.0};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& c : d) c /= len;
    const double oc[3] = {-cx, 0.0, 10.0};
    const double bq = oc[0] * d[0] + oc[1] * d[1] + oc[2] * d[2];
    const double cc = oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2] - 9.0;
    return -bq - std::sqrt(bq * bq - cc);
  }
  IdShape* a;
  IdShape* b;
};

TEST(ChannelsRender, MatteLibraryAndItsTables) {
  LoadedLibrary lib((std::string(NYRA_PLUGIN_DIR) + "/nyra_RenderChannelMultiMatte.so").c_str());
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "RenderChannelMultiMatte");
  EXPECT_STREQ(lib.get()->getDescription(), "MultiMatte render channel for Nyra");
  const auto descs = lib.descriptors();
  ASSERT_EQ(descs.size(), 2u);
  EXPECT_STREQ(descs[0]->getName(), "RenderChannelObjectSelect");
  EXPECT_EQ(descs[0]->getPluginID(), PluginID(2010041201));
  EXPECT_EQ(descs[1]->getPluginID(), PluginID(2008121101));
  expectTable(lib, "RenderChannelMultiMatte",
              {{"name", S, -1, "\"MultiMatte\"", nullptr},
               {"red_id", I, -1, "0", "The object ID that will be written as the red channel (0 to disable the red channel)"},
               {"green_id", I, -1, "0",
                "The object ID that will be written as the green channel (0 to disable the green channel)"},
               {"blue_id", I, -1, "0", "The object ID that will be written as the blue channel (0 to disable the blue channel)"},
               {"use_mtl_id", B, -1, "0", "true to use the material IDs instead of the object IDs"},
               {"affect_matte_objects", B, -1, "1", "false to not affect Matte Objects"}});
  expectTable(lib, "RenderChannelObjectSelect",
              {{"name", S, -1, "\"ObjectSelect\"", nullptr},
               {"id", I, -1, "0", "The object/material ID that will be extracted"},
               {"use_mtl_id", B, -1, "0", "true to use the material IDs instead of the object IDs"},
               {"affect_matte_objects", B, -1, "1", "false to not affect Matte Objects"},
               {"consider_for_aa", B, -1, "0", nullptr}});
}

TEST(ChannelsRender, RequestedChannelsHoldTheirValues) {
  ChannelScene scene;
  NyraPluginInterface* names = scene.add("SettingsRenderChannels");
  ASSERT_NE(names, nullptr);
  scene.set(names, std::make_unique<StringListParam>(
                       "channel_names", std::vector<const char*>{"ZDepth", "Background", "normals", "Alpha"}));
  scene.set(names, std::make_unique<DefRealParam>("zdepth_black", 0.0));
  scene.set(names, std::make_unique<DefRealParam>("zdepth_white", 20.0));
  NyraPluginInterface* matte = scene.add("RenderChannelMultiMatte");
  ASSERT_NE(matte, nullptr);
  scene.set(matte, std::make_unique<DefIntParam>("red_id", 5));
  scene.set(matte, std::make_unique<DefIntParam>("green_id", 7));
  NyraPluginInterface* select = scene.add("RenderChannelObjectSelect");
  ASSERT_NE(select, nullptr);
  scene.set(select, std::make_unique<DefStringParam>("name", "Sel"));
  scene.set(select, std::make_unique<DefIntParam>("id", 7));
  NyraPluginInterface* depth = scene.add("RenderChannelZDepth");
  scene.set(depth, std::make_unique<DefStringParam>("name", "Depth10"));
  scene.set(depth, std::make_unique<DefRealParam>("depth_white", 10.0));
  ASSERT_TRUE(scene.render());

  struct Pixel {
    int x, y;
    int object;  // 0 background, 5 sphere A, 7 sphere B
  };
  for (const Pixel& p : std::vector<Pixel>{{3, 8, 5}, {4, 6, 5}, {12, 8, 7}, {11, 9, 7}, {8, 8, 0}, {0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    float c[3];
    ASSERT_TRUE(scene.pixel(nullptr, p.x, p.y, c));
    const Color want = p.object == 5 ? Color(0.25f, 0.5f, 0.75f)
                                     : p.object == 7 ? Color(0.5f, 0.25f, 1.0f) : Color(0.1f, 0.2f, 0.3f);
    EXPECT_NEAR(c[0], want.r, 1e-6);
    EXPECT_NEAR(c[2], want.b, 1e-6);
    EXPECT_FLOAT_EQ(scene.alpha(p.x, p.y), p.object ? 1.0f : 0.0f);

    const double d = p.object ? ChannelScene::distance(p.x, p.y, p.object == 5 ? -5.0 : 5.0) : 0.0;
    ASSERT_TRUE(scene.pixel("ZDepth", p.x, p.y, c));
    EXPECT_NEAR(c[0], p.object ? d / 20.0 : 0.0, 1e-5);
    ASSERT_TRUE(scene.pixel("Depth10", p.x, p.y, c));
    EXPECT_NEAR(c[0], p.object ? std::min(1.0, d / 10.0) : 0.0, 1e-5);

    ASSERT_TRUE(scene.pixel("Background", p.x, p.y, c));
    EXPECT_NEAR(c[1], p.object ? 0.0f : 0.2f, 1e-6);
    ASSERT_TRUE(scene.pixel("Alpha", p.x, p.y, c));
    EXPECT_FLOAT_EQ(c[0], p.object ? 1.0f : 0.0f);

    ASSERT_TRUE(scene.pixel("MultiMatte", p.x, p.y, c));
    EXPECT_FLOAT_EQ(c[0], p.object == 5 ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(c[1], p.object == 7 ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);

    ASSERT_TRUE(scene.pixel("Sel", p.x, p.y, c));
    EXPECT_NEAR(c[0], p.object == 7 ? 0.5f : 0.0f, 1e-6);
    EXPECT_NEAR(c[2], p.object == 7 ? 1.0f : 0.0f, 1e-6);
    ASSERT_TRUE(scene.pixel("Sel_filter", p.x, p.y, c));
    EXPECT_FLOAT_EQ(c[1], p.object == 7 ? 1.0f : 0.0f);
    ASSERT_TRUE(scene.pixel("Sel_alpha", p.x, p.y, c));
    EXPECT_FLOAT_EQ(c[0], p.object == 7 ? 1.0f : 0.0f);

    // Normals, mapped from -1..1 to 0..1: on a sphere they point away from its centre.
    ASSERT_TRUE(scene.pixel("Normals", p.x, p.y, c));
    if (p.object) {
      double dir[3] = {(p.x + 0.5 - 8.0) / 8.0, (8.0 - p.y - 0.5) / 8.0, -1.0};
      const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + 1.0);
      const double centre[3] = {p.object == 5 ? -5.0 : 5.0, 0.0, -10.0};
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR(c[k], ((d * dir[k] / len - centre[k]) / 3.0) * 0.5 + 0.5, 1e-4) << "normal " << k;
    }
  }
  // Every channel but the colour is an image of its own: requested by name and by plug-in.
  EXPECT_EQ(scene.nfb->getRenderChannelCount(), 9);
}

// With four samples a pixel on the edge of the selected object is partly covered: the object's
// colour is read out undiminished, its alpha tells the coverage; the matte is diminished.
TEST(ChannelsRender, PartlyCoveredPixelsOfTheSelectedObject) {
  ChannelScene scene;
  scene.sequence.imageSampler.type = 0;
  scene.sequence.imageSampler.fixed_subdivs = 4;
  NyraPluginInterface* select = scene.add("RenderChannelObjectSelect");
  scene.set(select, std::make_unique<DefStringParam>("name", "Sel"));
  scene.set(select, std::make_unique<DefIntParam>("id", 7));
  NyraPluginInterface* matte = scene.add("RenderChannelMultiMatte");
  scene.set(matte, std::make_unique<DefIntParam>("green_id", 7));
  ASSERT_TRUE(scene.render());
  int partial = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 8; x < 16; x++) {
      float c[3], a[3], m[3];
      ASSERT_TRUE(scene.pixel("Sel", x, y, c));
      ASSERT_TRUE(scene.pixel("Sel_alpha", x, y, a));
      ASSERT_TRUE(scene.pixel("MultiMatte", x, y, m));
      EXPECT_NEAR(m[1], a[0], 1e-6);  // the matte is the coverage of the selection
      if (a[0] > 0.0f) {
        EXPECT_NEAR(c[0], 0.5f, 1e-5) << x << "," << y;
      }
      if (a[0] > 0.01f && a[0] < 0.99f) partial++;
    }
  EXPECT_GT(partial, 4);
}

// Shades with a fixed colour and stores a part of it as the diffuse channel, as materials do.
struct StoringMaterial : MaterialInterface {
  PluginBase* getPlugin() override { return nullptr; }
  void shade(NyraContext& rc) override {
    rc.result.color = Color(0.6f, 0.6f, 0.6f);
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    if (rc.channels) rc.channels->store(101, Color(0.2f, 0.4f, 0.6f));
  }
  int getMtlID(const NyraContext&) override { return 0; }
};
struct MaterialSphere : IdShape {
  StoringMaterial material;
  void setIntersectionData(const RayQuery& q, IntersectionData& data) override {
    IdShape::setIntersectionData(q, data);
    data.material = &material;
  }
};

// Channels of what shading stores (here "Diffuse") take the stored values of their pixels.
TEST(ChannelsRender, ShadingStoresIntoColourChannels) {
  ChannelScene scene;
  auto s = std::make_unique<MaterialSphere>();
  s->kind = TestShape::sphere;
  s->c[1] = 5.0;
  s->c[2] = -10.0;
  s->radius = 2.0;
  scene.server.add(std::move(s));
  NyraPluginInterface* names = scene.add("SettingsRenderChannels");
  scene.set(names, std::make_unique<StringListParam>("channel_names", std::vector<const char*>{"Diffuse", "Reflection"}));
  ASSERT_TRUE(scene.render());
  float c[3];
  ASSERT_TRUE(scene.pixel("Diffuse", 8, 4, c));  // the material's sphere
  EXPECT_FLOAT_EQ(c[1], 0.4f);
  ASSERT_TRUE(scene.pixel("Diffuse", 3, 8, c));  // a glowing sphere stores nothing
  EXPECT_FLOAT_EQ(c[1], 0.0f);
  ASSERT_TRUE(scene.pixel("Reflection", 8, 4, c));
  EXPECT_FLOAT_EQ(c[0], 0.0f);
  ASSERT_TRUE(scene.pixel(nullptr, 8, 4, c));
  EXPECT_FLOAT_EQ(c[0], 0.6f);
}

// A light's own surface in front of the scene: it lets `lets` of a camera ray through and glows
// with what it does not, and its shade data says whether it gives G-buffer data.
struct LightSheet : TestShape {
  struct Surface : PluginBase, MaterialInterface, LightInterface {
    PluginInterface* newInterface(InterfaceID id) override {
      if (id == EXT_LIGHT) return static_cast<LightInterface*>(this);
      return PluginBase::newInterface(id);
    }
    PluginBase* getPlugin() override { return this; }
    InterfaceID getInterfaceID() override { return MaterialInterface::getInterfaceID(); }
    const char* getInterfaceName() override { return MaterialInterface::getInterfaceName(); }
    Color illuminate(const NyraContext&, BRDFSampler&, IrradSample*) override { return Color(0, 0, 0); }
    int getMtlID(const NyraContext&) override { return 0; }
    void shade(NyraContext& rc) override {
      if (rc.rayFlags & rayFlagShadow) {
        rc.result.clear();
        return;
      }
      const float opaque = 1.0f - lets;
      rc.result.color = Color(0.5f * opaque, 0.5f * opaque, 0.5f * opaque);
      rc.result.transparency = rc.result.alphaTransparency = Color(lets, lets, lets);
      rc.result.alpha = Color(opaque, opaque, opaque);
    }
    float lets = 1.0f;
  } surface;
  struct Data : NyraShadeData, DefaultNyraShadeData {
    PluginInterface* newInterface(InterfaceID id) override {
      return id == EXT_DEFAULT_SHADE_DATA ? static_cast<DefaultNyraShadeData*>(this) : NyraShadeData::newInterface(id);
    }
    int getGBufferFlag(const NyraContext*) override { return gbuffer; }
    int getObjectID(const NyraContext*) override { return 9; }
    int gbuffer = 0;
  } data;
  void setIntersectionData(const RayQuery& q, IntersectionData& d) override {
    TestShape::setIntersectionData(q, d);
    d.material = &surface;
    d.shadeData = &data;
    d.objectId = 9;
  }
};

// A camera ray that a surface lets through unchanged (an invisible light, a portal) writes the
// G-buffer of what it meets behind it, as if the surface were not there: depths from the camera,
// normals, ids, mattes, the background where it meets nothing. A surface that shows itself keeps
// its own.
TEST(ChannelsRender, ASurfaceTheCameraSeesThroughLeavesTheChannelsToWhatLiesBehind) {
  const std::vector<const char*> names = {"ZDepth", "Background", "Normals", "Alpha", "Node ID", "RenderID"};
  const auto setUp = [&](ChannelScene& scene) {
    NyraPluginInterface* list = scene.add("SettingsRenderChannels");
    scene.set(list, std::make_unique<StringListParam>("channel_names", names));
    scene.set(list, std::make_unique<DefRealParam>("zdepth_black", 0.0));
    scene.set(list, std::make_unique<DefRealParam>("zdepth_white", 20.0));
    NyraPluginInterface* matte = scene.add("RenderChannelMultiMatte");
    scene.set(matte, std::make_unique<DefIntParam>("red_id", 5));
    scene.set(matte, std::make_unique<DefIntParam>("green_id", 7));
    scene.set(matte, std::make_unique<DefIntParam>("blue_id", 9));
    NyraPluginInterface* select = scene.add("RenderChannelObjectSelect");
    scene.set(select, std::make_unique<DefStringParam>("name", "Sel"));
    scene.set(select, std::make_unique<DefIntParam>("id", 7));
  };
  std::vector<const char*> all = names;
  for (const char* n : {"MultiMatte", "Sel", "Sel_alpha", static_cast<const char*>(nullptr)}) all.push_back(n);
  ChannelScene bare;
  setUp(bare);
  ASSERT_TRUE(bare.render());

  struct Case {
    const char* what;
    int gbuffer;
    float lets;
    bool behind;  // the channels are those of the scene without the sheet
  } const cases[] = {
      {"invisible light", 0, 1.0f, true},
      {"light letting the ray by with G-buffer data", 1, 1.0f, true},
      {"half-clear glowing light", 1, 0.5f, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ChannelScene scene;
    setUp(scene);
    auto sheet = std::make_unique<LightSheet>();
    sheet->c[2] = -2.0;
    sheet->surface.lets = k.lets;
    sheet->data.gbuffer = k.gbuffer;
    scene.server.add(std::move(sheet));
    ASSERT_TRUE(scene.render());
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        float d[3];
        ASSERT_TRUE(scene.pixel("ZDepth", x, y, d));
        if (!k.behind) {
          // The sheet's own depth along the pixel's ray, 2 / cos.
          const double dx = (x + 0.5 - 8.0) / 8.0, dy = (8.0 - y - 0.5) / 8.0;
          EXPECT_NEAR(d[0], 2.0 * std::sqrt(dx * dx + dy * dy + 1.0) / 20.0, 1e-5);
          continue;
        }
        for (const char* n : all) {
          SCOPED_TRACE(n ? n : "colour");
          float got[3], want[3];
          ASSERT_TRUE(scene.pixel(n, x, y, got));
          ASSERT_TRUE(bare.pixel(n, x, y, want));
          for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
        }
      }
  }
}

}  // namespace
