// The shutter of SettingsMotionBlur through a render: a white square keyed from x -2 (time 0) to
#include <limits>
// x +2 (time 1), one frame per unit of time, seen by a camera at the origin looking down -z. The
// blurred square's picture against the coverage its shutter window gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sdk/params/animated_params.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace render_test;

constexpr int kWidth = 64, kHeight = 8;
constexpr double kDepth = 10.0, kHalf = 0.5;

class White : public render_test::OpaqueMaterial {
 public:
  Color look(const NyraContext&) override { return Color(1.0f, 1.0f, 1.0f); }
};

// Where the keys put the square's centre at time t: held at the end keys outside them.
double keyedX(double t) { return -2.0 + 4.0 * std::clamp(t, 0.0, 1.0); }

// The share of the window [from, to] in which the square covers x, its two geometry samples (at the
// window's ends) moving it at an even pace from the one to the other.
double coverage(double x, double from, double to) {
  const double a = keyedX(from), b = keyedX(to);
  if (a == b) return std::fabs(x - a) <= kHalf ? 1.0 : 0.0;
  double s0 = (x - kHalf - a) / (b - a), s1 = (x + kHalf - a) / (b - a);
  if (s0 > s1) std::swap(s0, s1);
  return std::max(0.0, std::min(s1, 1.0) - std::max(s0, 0.0));
}

// The width of a pixel at the square's depth: the image is 2 tan(1/2) x depth wide.
double pixelWidth() { return 2.0 * std::tan(0.5) * kDepth / kWidth; }

// The pixel column's mean coverage.
double columnCoverage(int column, double from, double to) {
  constexpr int steps = 512;
  double sum = 0.0;
  for (int i = 0; i < steps; ++i)
    sum += coverage((column - kWidth / 2 + (i + 0.5) / steps) * pixelWidth(), from, to);
  return sum / steps;
}

struct ShutterScene {
  ShutterScene(float intervalCenter, float duration) {
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    NyraPlugin* output = scene.output(kWidth, kHeight);
    scene.set(output, new DefRealParam("frames_per_second", 1.0f));
    scene.fixedSampler(16);
    NyraPlugin* blur = scene.motionBlur(2);
    scene.set(blur, new DefRealParam("interval_center", intervalCenter));
    scene.set(blur, new DefRealParam("duration", duration));

    const float z = float(-kDepth), h = float(kHalf);
    auto* vertices = new DefVectorListParam("vertices");
    vertices->setCount(4);
    (*vertices)[0] = Vector(-h, -h, z);
    (*vertices)[1] = Vector(h, -h, z);
    (*vertices)[2] = Vector(h, h, z);
    (*vertices)[3] = Vector(-h, h, z);
    auto* faces = new DefIntListParam("faces");
    faces->setCount(6);
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) (*faces)[i] = indices[i];
    NyraPlugin* mesh = scene.make("GeomStaticMesh", L"/squareMesh");
    scene.set(mesh, vertices);
    scene.set(mesh, faces);
    AnimatedTransform keys(true);
    keys.SetValue(Transform(Matrix(1), Vector(-2.0f, 0.0f, 0.0f)), 0.0);
    keys.SetValue(Transform(Matrix(1), Vector(2.0f, 0.0f, 0.0f)), 1.0);
    NyraPlugin* node = scene.make("Node", L"/square");
    scene.set(node, new DefPluginParam("geometry", mesh));
    scene.set(node, new DefPluginParam("material", &material));
    scene.set(node, new DefAnimatedTransformParam("transform", keys));
  }

  RenderTarget target;
  OriginCamera renderer;
  SceneBuilder scene{renderer, target};
  White material;
};

TEST(ShutterRender, TheBlurredSquareLiesWhereTheShutterWindowPutsIt) {
  struct Case {
    float centre, duration;
    double from, to;  // the window: centre of the frame [0, 1] at `centre`, `duration` frames long
  };
  for (const Case& c : {Case{0.5f, 1.0f, 0.0, 1.0}, Case{0.0f, 1.0f, -0.5, 0.5}, Case{1.0f, 1.0f, 0.5, 1.5},
                        Case{0.5f, 0.25f, 0.375, 0.625}}) {
    SCOPED_TRACE(::testing::Message() << "interval_center " << c.centre << ", duration " << c.duration);
    ShutterScene s(c.centre, c.duration);
    ASSERT_TRUE(s.scene.complete);
    ASSERT_TRUE(s.target.render(s.renderer));
    // The square reaches from its place at the window's start to its place at the window's end:
    // nothing of it lies outside, and each column inside is covered for its share of the window.
    for (int x = 0; x < kWidth; ++x) {
      const double want = columnCoverage(x, c.from, c.to);
      for (int y : {kHeight / 2 - 1, kHeight / 2}) {
        const float got = s.target.pixel(x, y)[0];
        if (want == 0.0) {
          EXPECT_EQ(got, 0.0f) << "column " << x << ", row " << y;
        } else {
          EXPECT_NEAR(got, want, 0.02) << "column " << x << ", row " << y;
        }
      }
    }
  }
}

}  // namespace
