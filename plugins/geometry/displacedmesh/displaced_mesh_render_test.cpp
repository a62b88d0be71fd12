// Displaced meshes placed by scene nodes and rendered through the core: a flat square facing a
// camera at the origin, displaced by constant and checker textures, seen in the colour (the hit
// point) and in the z-depth channel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/shading/interfaces.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;
using render_test::OriginCamera;
using render_test::pluginDir;
using render_test::RenderTarget;
using render_test::SceneBuilder;

// Shows the hit point: red x, green y, blue z + 10.
class HitMaterial : public PluginBase, public MaterialInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MATERIAL ? static_cast<MaterialInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void shade(NyraContext& rc) override {
    rc.result.color = Color(float(rc.point.x), float(rc.point.y), float(rc.point.z) + 10.0f);
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
  }
  int getMtlID(const NyraContext&) override { return 0; }
};

// Shows whether a ray from the camera's hit towards a light along (1, 0, 1) is blocked: red 1 in
// shadow, else 0; blue the hit's z + 10. Hits of the light rays shade nothing.
class ShadowMaterial : public HitMaterial {
 public:
  void shade(NyraContext& rc) override {
    HitMaterial::shade(rc);
    if (rc.rayLevel > 0) return;
    NyraContext* ray = rc.newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), 0, rc.normal);
    float blocked = 0.0f;
    if (ray) {
      ray->traceUnitRay(rc.point, normalize0(Vector(1.0f, 0.0f, 1.0f)), 1e-3, 1e18);
      blocked = ray->hasHit ? 1.0f : 0.0f;
      ray->releaseContext();
    }
    rc.result.color = Color(blocked, 0.0f, float(rc.point.z) + 10.0f);
  }
};

// The uv of the shaded point through its surface's first channel; (-1, -1) without one.
Vector surfaceUV(const NyraContext& rc) {
  auto* surface = rc.isData.shadeDataInterface
                      ? static_cast<MappedSurface*>(rc.isData.shadeDataInterface->newInterface(EXT_MAPPED_SURFACE))
                      : nullptr;
  Vector uvw(-1.0f, -1.0f, 0.0f);
  if (surface) surface->getUVW(uvw, rc, 0);
  return uvw;
}

// A float texture: a constant, or a checker of 4 x 4 squares over the uv square, 1 on the squares
// whose row and column add up to an odd number, else 0.
class FloatTexture : public PluginBase, public TextureFloatInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_FLOAT ? static_cast<TextureFloatInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  float getTexFloat(const NyraContext& rc) override {
    if (!checker) return value;
    const Vector uv = surfaceUV(rc);
    return checkerAt(uv.x, uv.y);
  }
  void getTexFloatBounds(float& lo, float& hi) override {
    lo = checker ? 0.0f : value;
    hi = checker ? 1.0f : value;
  }
  static float checkerAt(float u, float v) {
    return ((int(std::floor(4.0f * u)) + int(std::floor(4.0f * v))) & 1) ? 1.0f : 0.0f;
  }
  float value = 0.0f;
  bool checker = false;
};

class ColorTexture : public PluginBase, public TextureInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE ? static_cast<TextureInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext&) override { return AColor(color, 1.0f); }
  void getTexColorBounds(AColor& lo, AColor& hi) override { lo = hi = AColor(color, 1.0f); }
  Color color{0.0f, 0.0f, 0.0f};
};

// A transform moving along x with time: offset (vx t, 0, z).
class MovingTransformParam : public DefParamBase {
 public:
  MovingTransformParam(const char* name, float vx, float z) : DefParamBase(name), vx(vx), z(z) {}
  int getType(int, double) override { return paramtype_transform; }
  TraceTransform getTransform(int, double t) override {
    return TraceTransform(Transform(Matrix(1), Vector(float(vx * t), 0.0f, z)));
  }
  float vx, z;
};

constexpr int kSize = 32;
constexpr float kDepth = -8.0f;

struct Scene {
  const char* name;
  enum Kind { floatTex, vectorColor, twoD } kind = floatTex;
  float amount = 2.0f;
  float shift = 0.1f;
  bool checker = false;
  float value = 0.3f;
  float globalAmount = 0.0f;  // > 0: use_globals with this global amount
  float maxBound = -1.0f;     // >= 0: use_bounds with this maximum
  bool shadows = false;       // shade with the shadow material
  float half = 4.0f;          // the square's half width
  float speed = -1.0f;        // >= 0: motion blur over three samples, the square moving along x
};

class DisplacedMeshRender : public ::testing::Test {
 protected:
  // The square [-4, 4]^2 at z = kDepth facing the camera as two triangles, uv 0..1 over it.
  void render(const Scene& s) {
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_GeomStaticDisplacedMesh",
                            "nyra_SettingsRenderChannels"})
      ASSERT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    SceneBuilder scene{renderer, target};
    scene.output(kSize, kSize);
    scene.environment(Color(0.0f, 0.0f, 0.0f));
    NyraPlugin* channels = scene.make("SettingsRenderChannels", L"/channels");
    NyraPlugin* mesh = scene.make("GeomStaticMesh", L"/mesh");
    NyraPlugin* displaced = scene.make("GeomDisplacedMesh", L"/displaced");
    NyraPlugin* node = scene.make("Node", L"/node");
    ASSERT_TRUE(scene.complete);
    auto* names = new DefStringListParam("channel_names");
    names->addString("ZDepth");
    scene.set(channels, names);
    scene.set(channels, new DefRealParam("zdepth_black", 0.0f));
    scene.set(channels, new DefRealParam("zdepth_white", 20.0f));
    const float h = s.half;
    const Vector corners[4] = {Vector(-h, -h, 0.0f), Vector(h, -h, 0.0f), Vector(h, h, 0.0f), Vector(-h, h, 0.0f)};
    auto* v = new DefVectorListParam("vertices");
    v->setCount(4);
    for (int i = 0; i < 4; ++i) (*v)[i] = corners[i];
    scene.set(mesh, v);
    const int faceList[6] = {0, 1, 2, 0, 2, 3};
    auto* f = new DefIntListParam("faces");
    f->setCount(6);
    for (int i = 0; i < 6; ++i) (*f)[i] = faceList[i];
    scene.set(mesh, f);
    auto* list = new MapChannelParam("map_channels");
    NUtils::MapChannel c;
    c.idx = 0;
    for (const Vector& p : corners) c.verts.append(Vector(p.x / (2.0f * h) + 0.5f, p.y / (2.0f * h) + 0.5f, 0.0f));
    for (int i : faceList) c.faces.append(i);
    list->addChannel(c);
    scene.set(mesh, list);
    scene.set(displaced, new DefPluginParam("mesh", mesh));
    floatTexture.value = s.value;
    floatTexture.checker = s.checker;
    colorTexture.color = Color(0.5f, 0.5f, s.value);
    if (s.kind == Scene::vectorColor) {
      scene.set(displaced, new DefPluginParam("displacement_tex_color", &colorTexture));
      scene.set(displaced, new DefIntParam("vector_displacement", 1));
    } else {
      scene.set(displaced, new DefPluginParam("displacement_tex_float", &floatTexture));
    }
    if (s.kind == Scene::twoD) scene.set(displaced, new DefIntParam("displace_2d", 1));
    scene.set(displaced, new DefRealParam("displacement_amount", s.amount));
    scene.set(displaced, new DefRealParam("displacement_shift", s.shift));
    scene.set(displaced, new DefIntParam("use_globals", s.globalAmount > 0.0f ? 1 : 0));
    scene.set(displaced, new DefIntParam("view_dep", 0));
    scene.set(displaced, new DefRealParam("edge_length", 0.25f));
    if (s.globalAmount > 0.0f) {
      NyraPlugin* globals = scene.make("SettingsDefaultDisplacement", L"/globals");
      scene.set(globals, new DefRealParam("amount", s.globalAmount));
      scene.set(globals, new DefIntParam("viewDependent", 0));
      scene.set(globals, new DefRealParam("edgeLength", 0.25f));
    }
    if (s.maxBound >= 0.0f) {
      scene.set(displaced, new DefIntParam("use_bounds", 1));
      scene.set(displaced, new DefColorParam("max_bound", Color(s.maxBound, s.maxBound, s.maxBound)));
    }
    scene.set(node, new DefPluginParam("geometry", displaced));
    scene.set(node, new DefPluginParam("material", s.shadows ? &shadowMaterial : &material));
    if (s.speed >= 0.0f) {
      scene.motionBlur(3);
      scene.fixedSampler(8);
      scene.set(node, new DefIntParam("nsamples", 3));
      scene.set(node, new MovingTransformParam("transform", s.speed, kDepth));
    } else {
      scene.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, kDepth))));
    }
    ASSERT_TRUE(target.render(renderer));
  }

  // The hit point of a pixel (x, y, z); z is 0 where nothing was hit.
  Vector hit(int x, int y) const {
    const auto c = target.pixel(x, y);
    return Vector(c[0], c[1], c[2] == 0.0f ? 0.0f : c[2] - 10.0f);
  }
  // The direction of pixel (x, y)'s camera ray (a field of view of one radian across).
  static Vector hitDirection(int x, int y) {
    const float s = std::tan(0.5f);
    return Vector((2.0f * (float(x) + 0.5f) / kSize - 1.0f) * s, (1.0f - 2.0f * (float(y) + 0.5f) / kSize) * s, -1.0f);
  }
  float zdepth(int x, int y) const {
    for (int i = 0; i < target.nfb->getRenderChannelCount(); ++i) {
      if (std::string(target.nfb->getRenderChannelName(i)) != "ZDepth") continue;
      float c[3] = {0.0f, 0.0f, 0.0f};
      if (target.nfb->getRenderChannelColor(i, x, y, c)) return c[0];
    }
    return -1.0f;
  }

  HitMaterial material;
  ShadowMaterial shadowMaterial;
  FloatTexture floatTexture;
  ColorTexture colorTexture;
  RenderTarget target;
};

TEST_F(DisplacedMeshRender, AConstantTextureLiftsTheSquareToAmountTimesValuePlusShift) {
  const Scene cases[] = {
      {"3D", Scene::floatTex},
      {"vector", Scene::vectorColor},
      {"2D", Scene::twoD},
      {"a negative amount lowers it", Scene::floatTex, -2.0f, 0.1f},
      {"the global amount doubles amount and shift", Scene::floatTex, 2.0f, 0.1f, false, 0.3f, 2.0f},
  };
  for (const Scene& s : cases) {
    SCOPED_TRACE(s.name);
    render(s);
    const float scale = s.globalAmount > 0.0f ? s.globalAmount : 1.0f;
    const float height = kDepth + scale * (s.amount * s.value + s.shift);
    for (int y = kSize / 4; y < 3 * kSize / 4; ++y) {
      for (int x = kSize / 4; x < 3 * kSize / 4; ++x) {
        const Vector p = hit(x, y);
        ASSERT_NEAR(p.z, height, 1e-3f) << x << "," << y;
        // The z-depth channel holds the hit's distance from the camera (white at 20).
        ASSERT_NEAR(zdepth(x, y) * 20.0f, p.length(), 1e-3f) << x << "," << y;
      }
    }
  }
}

TEST_F(DisplacedMeshRender, ACheckerRaisesAndLowersItsSquares) {
  const Scene cases[] = {
      {"3D", Scene::floatTex, 2.0f, 0.1f, true},
      {"2D", Scene::twoD, 2.0f, 0.1f, true},
      {"bounds cut the raised squares", Scene::floatTex, 2.0f, 0.1f, true, 0.0f, 0.0f, 0.5f},
  };
  for (const Scene& s : cases) {
    SCOPED_TRACE(s.name);
    render(s);
    const float top = s.maxBound >= 0.0f ? s.maxBound : 1.0f;
    int raised = 0, lowered = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const Vector p = hit(x, y);
        if (p.z == 0.0f) continue;
        const float u = p.x / 8.0f + 0.5f, v = p.y / 8.0f + 0.5f;
        // Away from the squares' walls the hit is on a square's top.
        const float fu = 4.0f * u - std::floor(4.0f * u), fv = 4.0f * v - std::floor(4.0f * v);
        if (fu < 0.2f || fu > 0.8f || fv < 0.2f || fv > 0.8f) continue;
        const bool up = FloatTexture::checkerAt(u, v) > 0.5f;
        ASSERT_NEAR(p.z, kDepth + (up ? s.amount * top : 0.0f) + s.shift, 1e-3f) << x << "," << y;
        ++(up ? raised : lowered);
      }
    }
    EXPECT_GT(raised, 40);
    EXPECT_GT(lowered, 40);
  }
}

TEST_F(DisplacedMeshRender, ShadowsFollowTheRaisedSquares) {
  // Light along (1, 0, 1): a low square lies in the shadow of the raised one beyond it in x (2
  // high, 2 wide); the raised tops are lit. Undisplaced, nothing is in shadow.
  for (Scene::Kind kind : {Scene::floatTex, Scene::twoD}) {
    for (float amount : {2.0f, 0.0f}) {
      SCOPED_TRACE(std::to_string(int(kind)) + " " + std::to_string(amount));
      Scene s{"shadows", kind, amount, 0.0f, true};
      s.shadows = true;
      render(s);
      int shadowed = 0, lit = 0;
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
          const auto c = target.pixel(x, y);
          if (c[2] == 0.0f) continue;
          // The hit's x and y from its z: the ray of the pixel through the camera at the origin.
          const float z = c[2] - 10.0f;
          const Vector d = hitDirection(x, y);
          const float px = d.x * z / d.z, py = d.y * z / d.z;
          const float u = px / 8.0f + 0.5f, v = py / 8.0f + 0.5f;
          const float fu = 4.0f * u - std::floor(4.0f * u), fv = 4.0f * v - std::floor(4.0f * v);
          if (fu < 0.2f || fu > 0.8f || fv < 0.2f || fv > 0.8f || u > 0.75f || u < 0.0f) continue;
          const bool up = FloatTexture::checkerAt(u, v) > 0.5f;
          const bool inShadow = amount > 0.0f && !up;
          ASSERT_EQ(c[0], inShadow ? 1.0f : 0.0f) << x << "," << y;
          ++(inShadow ? shadowed : lit);
        }
      }
      EXPECT_GT(lit, 20);
      if (amount > 0.0f) {
        EXPECT_GT(shadowed, 20);
      }
    }
  }
}

TEST_F(DisplacedMeshRender, AMovingDisplacedSquareBlurs) {
  // A square 2 wide in the middle of the view (8 pixels of the middle row); moving 2 along x over
  // the frame, its cover ramps up and down over twice as many pixels, where standing still its
  // edges are sharp.
  for (const auto& [kind, speed] : {std::pair{Scene::floatTex, 0.0f}, std::pair{Scene::floatTex, 2.0f},
                                     std::pair{Scene::twoD, 0.0f}, std::pair{Scene::twoD, 2.0f}}) {
    SCOPED_TRACE(std::to_string(int(kind)) + " " + std::to_string(speed));
    Scene s{"moving", kind};
    s.half = 1.0f;
    s.speed = speed;
    render(s);
    int partial = 0, covered = 0;
    for (int x = 0; x < kSize; ++x) {
      const float alpha = target.pixel(x, kSize / 2)[3];
      if (alpha > 0.02f && alpha < 0.98f) ++partial;
      if (alpha >= 0.98f) ++covered;
    }
    if (speed > 0.0f) {
      EXPECT_GE(partial, 12);
    } else {
      EXPECT_LE(partial, 2);
      EXPECT_GE(covered, 4);
    }
  }
}

}  // namespace
