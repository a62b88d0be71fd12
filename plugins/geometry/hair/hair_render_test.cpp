// Fur on a mesh and explicit hair strands placed by scene nodes and rendered through the core by a
// camera at the origin looking down -z (field of view one radian), with materials that show what
// the hits report.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/mapped_surface.h"
#include "core/shading/interfaces.h"
#include "plugins/geometry/hair/fur_generation.h"
#include "sdk/interfaces/context.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;
using render_test::OriginCamera;
using render_test::pluginDir;
using render_test::RenderTarget;
using render_test::SceneBuilder;

constexpr int kSize = 64;

// Writes what a hit reports. Position: red the hit point's x + 10, green its y + 10 (100 more for
// a hit marked as hair), blue its z + 20. Strand colour: red and green the explicit hair's colour,
// blue the hit point's x + 10. Mapping: red and green the uv of map channel 1, blue 0.5. Strand
// position: red the hit point's y + 10, green the distance along the strand, blue 0.5.
class ProbeMaterial : public render_test::OpaqueMaterial {
 public:
  enum Mode { Position, StrandColour, Mapping, StrandPosition };
  explicit ProbeMaterial(Mode mode = Position) : mode(mode) {}
  Color look(const NyraContext& rc) override {
    const float x = float(rc.point.x), y = float(rc.point.y), z = float(rc.point.z);
    PluginBase* data = rc.hitShadeData();
    switch (mode) {
      case Position:
        return Color(x + 10.0f, y + 10.0f + ((rc.isData.flags & 4) ? 100.0f : 0.0f), z + 20.0f);
      case StrandColour: {
        PluginBase* shadeable = rc.isData.shadeData;
        auto* hair =
            shadeable ? static_cast<NyraMayaHairDataInterface*>(shadeable->newInterface(EXT_MAYA_HAIR_DATA)) : nullptr;
        const Color c = hair ? hair->getHairColor(rc) : Color(0.0f, 0.0f, 0.0f);
        return Color(c.r, c.g, x + 10.0f);
      }
      case Mapping: {
        auto* mapped = data ? static_cast<MappedSurface*>(data->newInterface(EXT_MAPPED_SURFACE)) : nullptr;
        Vector uvw(-1.0f, -1.0f, -1.0f);
        if (mapped) mapped->getUVW(uvw, rc, 1);
        return Color(uvw.x, uvw.y, 0.5f);
      }
      case StrandPosition: {
        auto* fur = data ? static_cast<NyraFurSamplingInterface*>(data->newInterface(EXT_NYRA_FUR_SAMPLING)) : nullptr;
        return Color(y + 10.0f, fur ? fur->getDistanceAlongStrand(rc) : -1.0f, 0.5f);
      }
    }
    return Color(0.0f, 0.0f, 0.0f);
  }
  Mode mode;
};

template <class P, class T>
P* listParam(const char* name, const std::vector<T>& values) {
  auto* p = new P(name);
  p->setCount(int(values.size()));
  for (size_t i = 0; i < values.size(); ++i) (*p)[int(i)] = values[i];
  return p;
}

// A floor at y = -1.5 from x = -2 to 2 and z = -4 to -8, two triangles facing up.
const std::vector<Vector> kFloor = {Vector(-2.0f, -1.5f, -4.0f), Vector(2.0f, -1.5f, -4.0f),
                                    Vector(2.0f, -1.5f, -8.0f), Vector(-2.0f, -1.5f, -8.0f)};
const std::vector<int> kFloorFaces = {0, 1, 2, 0, 2, 3};

// The floor's map channel 1: u across x, v across z.
Vector floorUV(const Vector& p) { return Vector((p.x + 2.0f) / 4.0f, (p.z + 8.0f) / 4.0f, 0.0f); }

// A node transform that moves along x by 60 a second from -1 at time 0, the middle of frame 0's
// shutter.
class SlidingTransform : public DefParamBase {
 public:
  SlidingTransform() : DefParamBase("transform") {}
  int getType(int, double) override { return paramtype_transform; }
  TraceTransform getTransform(int, double t) override {
    TraceTransform tm(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    tm.offs = TracePoint(-1.0 + 60.0 * t, 0.0, 0.0);
    return tm;
  }
};

struct Pixel {
  float r, g, b;
};

// One render of a scene: the output and environment, then what the test adds.
struct HairScene {
  HairScene() {
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_GeomHair"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    scene.output(kSize, kSize);
    scene.environment(Color(0.0f, 0.0f, 0.0f));
  }

  // An omni light at the point, casting shadows or not.
  void addLight(const Vector& at, bool shadows = true) {
    EXPECT_TRUE(renderer.load_library((pluginDir() + "/nyra_LightOmni.so").c_str()));
    light = scene.make("LightOmni", L"/light");
    scene.set(light, new DefTransformParam("transform", Transform(Matrix(1), at)));
    scene.set(light, new DefRealParam("intensity", 30.0f));
    scene.set(light, new DefIntParam("shadows", shadows ? 1 : 0));
  }

  // A diffuse material of the colour lit by the light, an omni light at the camera unless the
  // scene has one.
  PluginBase* diffuse(const wchar_t* name, const Color& colour) {
    for (const char* lib : {"nyra_MtlKelvan", "nyra_BRDFDiffuse"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    if (!light) addLight(Vector(0.0f, 0.0f, 0.0f));
    NyraPlugin* brdf = scene.make("BRDFDiffuse", (std::wstring(name) + L"Brdf").c_str());
    scene.set(brdf, new DefColorParam("color", colour));
    NyraPlugin* material = scene.make("MtlKelvan", name);
    auto* brdfs = new DefPluginListParam("brdfs");
    brdfs->setCount(1);
    brdfs->setPlugin(0, brdf);
    scene.set(material, brdfs);
    return material;
  }

  // The floor with fur of the given parameters; the floor shades green 50 (or with the floor
  // material given), the fur with the hair material (or the one given).
  NyraPlugin* addFur(const std::vector<NyraPluginParameter*>& furParams, PluginBase* furMaterial = nullptr,
                     PluginBase* floorLook = nullptr) {
    NyraPlugin* mesh = scene.make("GeomStaticMesh", L"/floor");
    scene.set(mesh, listParam<DefVectorListParam>("vertices", kFloor));
    scene.set(mesh, listParam<DefIntListParam>("faces", kFloorFaces));
    auto* channels = new MapChannelParam("map_channels");
    NUtils::MapChannel c;
    c.idx = 1;
    for (const Vector& v : kFloor) c.verts.append(floorUV(v));
    for (int i : kFloorFaces) c.faces.append(i);
    channels->addChannel(c);
    scene.set(mesh, channels);
    NyraPlugin* floorNode = scene.make("Node", L"/floorNode");
    scene.set(floorNode, new DefPluginParam("geometry", mesh));
    scene.set(floorNode, new DefPluginParam("material", floorLook ? floorLook : &floorMaterial));
    scene.set(floorNode, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))));
    NyraPlugin* fur = scene.make("GeomHair", L"/fur");
    scene.set(fur, new DefPluginParam("mesh", mesh));
    for (NyraPluginParameter* p : furParams) scene.set(fur, p);
    NyraPlugin* furNode = scene.make("Node", L"/furNode");
    scene.set(furNode, new DefPluginParam("geometry", fur));
    scene.set(furNode, new DefPluginParam("material", furMaterial ? furMaterial : &hairMaterial));
    scene.set(furNode, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))));
    return furNode;
  }

  // Two vertical strands at z = -6 from y = -1 to 1: a red one of width 0.05 at x = -1 (three
  // vertices) and a green one of width 0.2 at x = 1 (two vertices), shaded with the strand
  // material (or the one given).
  NyraPlugin* addStrands(PluginBase* material = nullptr) {
    NyraPlugin* hair = scene.make("GeomMayaHair", L"/strands");
    scene.set(hair, listParam<DefIntListParam>("num_hair_vertices", std::vector<int>{3, 2}));
    scene.set(hair, listParam<DefVectorListParam>(
                        "hair_vertices", std::vector<Vector>{Vector(-1.0f, -1.0f, -6.0f), Vector(-1.0f, 0.0f, -6.0f),
                                                             Vector(-1.0f, 1.0f, -6.0f), Vector(1.0f, -1.0f, -6.0f),
                                                             Vector(1.0f, 1.0f, -6.0f)}));
    scene.set(hair, listParam<DefFloatListParam>("widths", std::vector<float>{0.05f, 0.05f, 0.05f, 0.2f, 0.2f}));
    const Color red(1.0f, 0.0f, 0.0f), green(0.0f, 1.0f, 0.0f);
    scene.set(hair, listParam<DefColorListParam>("colors", std::vector<Color>{red, red, red, green, green}));
    scene.set(hair, listParam<DefColorListParam>("incandescence", std::vector<Color>(5, Color(0.0f, 0.0f, 0.0f))));
    NyraPlugin* node = scene.make("Node", L"/strandNode");
    scene.set(node, new DefPluginParam("geometry", hair));
    scene.set(node, new DefPluginParam("material", material ? material : &strandMaterial));
    scene.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))));
    return node;
  }

  // Motion blur with two geometry samples over a shutter of one frame centred on the frame's time.
  // One camera ray a pixel still: a pixel's marker is its one hit's.
  void blur() {
    NyraPlugin* settings = scene.motionBlur(2);
    scene.set(settings, new DefRealParam("interval_center", 0.0f));
    scene.set(settings, new DefIntParam("subdivs", 1));
  }

  bool render() {
    if (!scene.complete || !target.render(renderer)) return false;
    pixels.clear();
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const auto c = target.pixel(x, y);
        pixels.push_back({c[0], c[1], c[2]});
      }
    return true;
  }
  template <class Test>
  int count(Test test) const {
    int n = 0;
    for (const Pixel& p : pixels) n += test(p) ? 1 : 0;
    return n;
  }

  RenderTarget target;
  OriginCamera renderer;
  SceneBuilder scene{renderer, target};
  ProbeMaterial hairMaterial;
  ProbeMaterial strandMaterial{ProbeMaterial::StrandColour};
  // Green 50 wherever it is seen.
  class : public render_test::OpaqueMaterial {
   public:
    Color look(const NyraContext&) override { return Color(0.0f, 50.0f, 0.0f); }
  } floorMaterial;
  std::vector<Pixel> pixels;
  NyraPlugin* light = nullptr;
};

bool isHair(const Pixel& p) { return p.g > 5.0f && p.g != 50.0f; }
bool isFloor(const Pixel& p) { return p.g == 50.0f; }

// The world roots of the floor's hairs on the given faces.
std::vector<Vector> roots(const std::vector<int>& faces, int perFace) {
  std::vector<Vector> out;
  for (int f : faces)
    for (int i = 0; i < perFace; ++i) {
      const Vector w = hairRootBarycentrics(f, i);
      const int* c = &kFloorFaces[size_t(3 * f)];
      out.push_back(kFloor[size_t(c[0])] * w.x + kFloor[size_t(c[1])] * w.y + kFloor[size_t(c[2])] * w.z);
    }
  return out;
}

// The distance in the floor's plane from a hair hit to the nearest root.
float nearestRoot(const Pixel& p, const std::vector<Vector>& rs) {
  float best = 1e30f;
  for (const Vector& r : rs) best = std::min(best, std::hypot(p.r - 10.0f - r.x, p.b - 20.0f - r.z));
  return best;
}

std::vector<NyraPluginParameter*> shortFur(int perFace) {
  return {new DefRealParam("length_base", 1.0f), new DefRealParam("thickness_base", 0.04f),
          new DefIntParam("hair_knots", 4), new DefIntParam("perFace", perFace)};
}

TEST(HairRender, FurStandsStraightAlongTheNormalOverTheFloor) {
  HairScene s;
  s.addFur(shortFur(20));
  ASSERT_TRUE(s.render());
  const auto rs = roots({0, 1}, 20);
  EXPECT_GT(s.count(isHair), 40);
  EXPECT_GT(s.count(isFloor), 200);
  for (const Pixel& p : s.pixels) {
    if (!isHair(p)) continue;
    // Marked as hair, on a vertical line above a root, between the floor and the tips.
    ASSERT_GT(p.g, 100.0f);
    const float y = p.g - 110.0f;
    EXPECT_GE(y, -1.5f - 1e-3f);
    EXPECT_LE(y, -0.5f + 1e-3f);
    EXPECT_LE(nearestRoot(p, rs), 0.041f);
  }
}

TEST(HairRender, LitDiffuseFurShowsTheHairsColourWhereTheStrandsAreAndTheFloorsElsewhere) {
  HairScene probe;
  probe.addFur(shortFur(20));
  ASSERT_TRUE(probe.render());
  HairScene lit;
  lit.addFur(shortFur(20), lit.diffuse(L"/red", Color(0.9f, 0.0f, 0.0f)), lit.diffuse(L"/blue", Color(0.0f, 0.0f, 0.9f)));
  ASSERT_TRUE(lit.render());
  int red = 0, blue = 0;
  for (size_t i = 0; i < lit.pixels.size(); ++i) {
    const Pixel& p = lit.pixels[i];
    EXPECT_EQ(p.g, 0.0f);
    if (p.r > p.b) {
      // Red only where a hair is.
      EXPECT_TRUE(isHair(probe.pixels[i])) << i;
      ++red;
    } else if (p.b > 0.0f) {
      EXPECT_TRUE(isFloor(probe.pixels[i])) << i;
      ++blue;
    } else {
      EXPECT_FALSE(isFloor(probe.pixels[i])) << i;
    }
  }
  EXPECT_GT(red, 9 * probe.count(isHair) / 10);
  EXPECT_GT(blue, 200);
}

TEST(HairRender, LitHairIsNotShadowedByItsOwnRibbon) {
  // A light off the camera's axis: a shadow ray leaves the ribbon in another direction than the
  // camera ray that hit it, and the ribbon turned to face the shadow ray stands across its start.
  // Strands and sparse fur placed so that no hair stands between another and the light shade
  // alike with shadows and without.
  for (bool fur : {false, true}) {
    SCOPED_TRACE(fur ? "fur" : "strands");
    std::vector<Pixel> seen[2];
    for (bool shadows : {false, true}) {
      HairScene s;
      s.addLight(Vector(4.0f, 3.0f, -2.0f), shadows);
      PluginBase* red = s.diffuse(L"/red", Color(0.9f, 0.0f, 0.0f));
      if (fur) {
        s.addFur(shortFur(2), red, s.diffuse(L"/blue", Color(0.0f, 0.0f, 0.9f)));
      } else {
        s.addStrands(red);
      }
      ASSERT_TRUE(s.render());
      seen[shadows] = s.pixels;
    }
    int lit = 0;
    for (size_t i = 0; i < seen[0].size(); ++i) {
      const Pixel &open = seen[0][i], &shadowed = seen[1][i];
      if (!(open.r > open.b)) continue;
      ++lit;
      EXPECT_NEAR(shadowed.r, open.r, 1e-5f * open.r) << i;
    }
    EXPECT_GT(lit, fur ? 10 : 40);
  }
}

TEST(HairRender, MotionBlurredFurAndStrandsBlurAlongTheirMotion) {
  for (bool moving : {false, true}) {
    SCOPED_TRACE(moving);
    // The strands: where the red one's hits lie in x.
    HairScene strands;
    NyraPlugin* node = strands.addStrands();
    if (moving) {
      strands.blur();
      strands.scene.set(node, new SlidingTransform);
    }
    ASSERT_TRUE(strands.render());
    float lo = 1e30f, hi = -1e30f;
    for (const Pixel& p : strands.pixels)
      if (p.r == 1.0f) {
        lo = std::min(lo, p.b - 10.0f);
        hi = std::max(hi, p.b - 10.0f);
      }
    // Still at x = -1, or swept to the right from x = -2 over the shutter.
    if (moving) {
      EXPECT_GE(lo, -2.06f);
      EXPECT_LT(lo, -1.5f);
      EXPECT_GT(hi, -0.5f);
    } else {
      EXPECT_GE(lo, -1.06f);
      EXPECT_LE(hi, -0.94f);
    }
    // The fur: hits away from the roots of the still fur.
    HairScene fur;
    NyraPlugin* furNode = fur.addFur(shortFur(20));
    if (moving) {
      fur.blur();
      fur.scene.set(furNode, new SlidingTransform);
    }
    ASSERT_TRUE(fur.render());
    const auto rs = roots({0, 1}, 20);
    int hair = 0, away = 0;
    for (const Pixel& p : fur.pixels) {
      if (!isHair(p)) continue;
      ++hair;
      away += nearestRoot(p, rs) > 0.1f ? 1 : 0;
    }
    EXPECT_GT(hair, 20);
    if (moving) {
      EXPECT_GT(away, hair / 3);
    } else {
      EXPECT_EQ(away, 0);
    }
  }
}

TEST(HairRender, FaceListDistributionAndDensityChooseWhereHairGrows) {
  struct Case {
    const char* what;
    std::vector<NyraPluginParameter*> params;
    std::vector<int> hairyFaces;
    int perFace;  // the hairs of each hairy face
  } cases[] = {
      {"every face", {}, {0, 1}, 20},
      {"the listed face", {listParam<DefIntListParam>("faceList", std::vector<int>{1, 7, -3})}, {1}, 20},
      {"per area, none per unit area", {new DefIntParam("distribution", 1), new DefRealParam("perArea", 0.0f)},
       {0, 1}, 1},
      {"density 0", {new DefRealParam("density_tex", 0.0f)}, {}, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    HairScene s;
    auto params = shortFur(20);
    params.insert(params.end(), c.params.begin(), c.params.end());
    s.addFur(params);
    ASSERT_TRUE(s.render());
    const auto rs = roots(c.hairyFaces, c.perFace);
    const int hair = s.count(isHair);
    if (c.hairyFaces.empty()) {
      EXPECT_EQ(hair, 0);
      continue;
    }
    EXPECT_GT(hair, 2 * c.perFace / 3);
    for (const Pixel& p : s.pixels) {
      if (isHair(p)) {
        EXPECT_LE(nearestRoot(p, rs), 0.041f);
      }
    }
  }
}

TEST(HairRender, TaperNarrowsTheHairsTowardsTheTip) {
  // Hairs 0.2 thick of four knots: without taper every hit lies within 0.2 of its hair's axis;
  // with taper 1 the radius falls from 0.2 at the root to 0.002 at the tip.
  for (float taper : {0.0f, 1.0f}) {
    SCOPED_TRACE(taper);
    HairScene s;
    s.addFur({new DefRealParam("length_base", 1.0f), new DefRealParam("thickness_base", 0.2f),
              new DefIntParam("hair_knots", 4), new DefIntParam("perFace", 6), new DefRealParam("taper", taper)});
    ASSERT_TRUE(s.render());
    const auto rs = roots({0, 1}, 6);
    int wideNearTip = 0, hits = 0;
    for (const Pixel& p : s.pixels) {
      if (!isHair(p)) continue;
      ++hits;
      const float along = p.g - 110.0f + 1.5f;  // 0 at the root, 1 at the tip
      const float radius = taper > 0.0f ? 0.2f * (1.0f - along * 0.99f) : 0.2f;
      // The ribbon's edges run straight between the knots' radii, above the taper's line.
      EXPECT_LE(nearestRoot(p, rs), radius + 0.2f * 0.99f / 3.0f + 1e-3f) << along;
      if (along > 0.7f && nearestRoot(p, rs) > 0.1f) ++wideNearTip;
    }
    EXPECT_GT(hits, 20);
    if (taper > 0.0f) {
      EXPECT_EQ(wideNearTip, 0);
    } else {
      EXPECT_GT(wideNearTip, 0);
    }
  }
}

TEST(HairRender, AMeshTextureIsConstantAlongEachHair) {
  HairScene s;
  s.hairMaterial.mode = ProbeMaterial::Mapping;
  s.addFur(shortFur(20));
  ASSERT_TRUE(s.render());
  const auto rs = roots({0, 1}, 20);
  int hair = 0;
  for (const Pixel& p : s.pixels) {
    if (p.b != 0.5f) continue;
    ++hair;
    // The uv of the hair's root: a hit 0.04 beside the root would differ by 0.01.
    float best = 1e30f;
    for (const Vector& r : rs) {
      const Vector uv = floorUV(r);
      best = std::min(best, std::hypot(p.r - uv.x, p.g - uv.y));
    }
    EXPECT_LT(best, 1e-4f);
  }
  EXPECT_GT(hair, 40);
}

TEST(HairRender, TheDistanceAlongAStrandRunsFromRootToTip) {
  HairScene s;
  s.hairMaterial.mode = ProbeMaterial::StrandPosition;
  s.addFur(shortFur(20));
  ASSERT_TRUE(s.render());
  float lo = 1.0f, hi = 0.0f;
  int hair = 0;
  for (const Pixel& p : s.pixels) {
    if (p.b != 0.5f) continue;
    ++hair;
    // Straight hairs of length 1 from y = -1.5, seen almost across.
    const float y = p.r - 10.0f;
    EXPECT_GE(p.g, 0.0f);
    EXPECT_LE(p.g, 1.0f);
    EXPECT_NEAR(p.g, y + 1.5f, 0.06f);
    lo = std::min(lo, p.g);
    hi = std::max(hi, p.g);
  }
  EXPECT_GT(hair, 40);
  EXPECT_LT(lo, 0.15f);
  EXPECT_GT(hi, 0.85f);
}

TEST(HairRender, ExplicitStrandsShowWhereTheirVerticesAreAsWideAsTheirWidths) {
  HairScene s;
  s.addStrands();
  ASSERT_TRUE(s.render());
  // Per strand colour: the hits' x range and the image rows it covers.
  struct Seen {
    float lo = 1e30f, hi = -1e30f;
    int rowMin = kSize, rowMax = -1, count = 0;
  } red, green;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const Pixel& p = s.pixels[size_t(y * kSize + x)];
      if (p.b == 0.0f) continue;
      ASSERT_TRUE((p.r == 1.0f && p.g == 0.0f) || (p.r == 0.0f && p.g == 1.0f)) << x << "," << y;
      Seen& seen = p.r == 1.0f ? red : green;
      seen.lo = std::min(seen.lo, p.b - 10.0f);
      seen.hi = std::max(seen.hi, p.b - 10.0f);
      seen.rowMin = std::min(seen.rowMin, y);
      seen.rowMax = std::max(seen.rowMax, y);
      ++seen.count;
    }
  // The strands' half widths are their widths; rows 22 to 41 see y from 1 to -1 at depth 6.
  EXPECT_GE(red.lo, -1.05f - 1e-3f);
  EXPECT_LE(red.hi, -0.95f + 1e-3f);
  EXPECT_GE(green.lo, 1.0f - 0.2f - 1e-3f);
  EXPECT_LE(green.hi, 1.0f + 0.2f + 1e-3f);
  EXPECT_GT(green.hi - green.lo, 0.2f);
  EXPECT_GT(green.count, 2 * red.count);
  for (const Seen* seen : {&red, &green}) {
    EXPECT_GE(seen->rowMin, 21);
    EXPECT_LE(seen->rowMin, 23);
    EXPECT_GE(seen->rowMax, 41);
    EXPECT_LE(seen->rowMax, 42);
  }
}

}  // namespace
