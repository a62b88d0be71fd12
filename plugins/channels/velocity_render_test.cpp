// The velocity channel through the core: a quad sliding along x under motion blur and a still one
// beside it, seen by a camera at the origin looking down -z (field of view one radian).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/framework/def_float_param.h"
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
constexpr double kDepth = 10.0;

// A node transform that moves along x by 2 over frame 0's shutter, open from time -0.5 to 0.5.
class SlidingTransform : public DefParamBase {
 public:
  SlidingTransform() : DefParamBase("transform") {}
  int getType(int, double) override { return paramtype_transform; }
  TraceTransform getTransform(int, double t) override {
    TraceTransform tm(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    tm.offs = TracePoint(2.0 * t, 0.0, 0.0);
    return tm;
  }
};

class White : public render_test::OpaqueMaterial {
 public:
  Color look(const NyraContext&) override { return Color(1.0f, 1.0f, 1.0f); }
};

// The pixels one unit of x at the quads' depth covers: the image is 2 tan(1/2) x depth wide.
double pixelsPerUnit() { return kSize / (2.0 * std::tan(0.5) * kDepth); }

struct VelocityScene {
  VelocityScene() {
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_RenderChannelColor"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    scene.output(kSize, kSize);
    NyraPlugin* mb = scene.motionBlur(2);
    // The shutter of one frame centred on the frame's time: open from -0.5 to 0.5.
    scene.set(mb, new DefRealParam("interval_center", 0.0f));
    // Above the image's middle a quad that slides (x -3 ... 3 around the node), below it a still one.
    NyraPlugin* moving = quad(L"/moving", 0.5f, 2.5f);
    scene.set(moving, new SlidingTransform);
    NyraPlugin* still = quad(L"/still", -2.5f, -0.5f);
    scene.set(still, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))));
  }

  NyraPlugin* quad(const wchar_t* name, float y0, float y1) {
    const float z = float(-kDepth);
    const std::vector<Vector> corners = {Vector(-3.0f, y0, z), Vector(3.0f, y0, z), Vector(3.0f, y1, z),
                                         Vector(-3.0f, y1, z)};
    auto* vertices = new DefVectorListParam("vertices");
    vertices->setCount(4);
    for (int i = 0; i < 4; ++i) (*vertices)[i] = corners[size_t(i)];
    auto* faces = new DefIntListParam("faces");
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    faces->setCount(6);
    for (int i = 0; i < 6; ++i) (*faces)[i] = indices[i];
    NyraPlugin* mesh = scene.make("GeomStaticMesh", (std::wstring(name) + L"Mesh").c_str());
    scene.set(mesh, vertices);
    scene.set(mesh, faces);
    NyraPlugin* node = scene.make("Node", name);
    scene.set(node, new DefPluginParam("geometry", mesh));
    scene.set(node, new DefPluginParam("material", &material));
    return node;
  }

  void velocityChannel(float maxVelocity, bool clamp) {
    NyraPlugin* channel = scene.make("RenderChannelVelocity", L"/velocity");
    scene.set(channel, new DefRealParam("max_velocity", maxVelocity));
    scene.set(channel, new DefIntParam("clamp_velocity", clamp ? 1 : 0));
    if (channel) {
      EXPECT_TRUE(channel->setParameter(&largest));
    }
  }

  // The velocity channel's value at a pixel (the image holds a vector v as v / 2 + 1/2).
  Vector velocity(int x, int y) {
    float rgb[3] = {-9.0f, -9.0f, -9.0f};
    for (int i = 0; i < target.nfb->getRenderChannelCount(); i++)
      if (std::string(target.nfb->getRenderChannelName(i)) == "Velocity") {
        EXPECT_TRUE(target.nfb->getRenderChannelColor(i, x, y, rgb));
      }
    return Vector(rgb[0] * 2.0f - 1.0f, rgb[1] * 2.0f - 1.0f, rgb[2] * 2.0f - 1.0f);
  }

  // The parameter the channel publishes the largest velocity it saw through.
  DefFloatParam largest{"max_velocity_last_frame", -1.0f};
  RenderTarget target;
  OriginCamera renderer;
  SceneBuilder scene{renderer, target};
  White material;
};

TEST(VelocityRender, TheSlidingQuadShowsItsScreenMotionAndTheStillOneNone) {
  // The quad moves by 2 at depth 10 over the shutter: that many pixels to the right.
  const double motion = 2.0 * pixelsPerUnit();
  struct Case {
    float maxVelocity;
    bool clamp;
    double want;  // the sliding quad's x
  };
  for (const Case& c : std::vector<Case>{{100.0f, false, motion / 100.0},
                                          {5.0f, false, motion / 5.0},
                                          {5.0f, true, 1.0},
                                          {50.0f, true, motion / 50.0}}) {
    SCOPED_TRACE(std::to_string(c.maxVelocity) + (c.clamp ? " clamped" : ""));
    VelocityScene s;
    s.velocityChannel(c.maxVelocity, c.clamp);
    ASSERT_TRUE(s.scene.complete);
    ASSERT_TRUE(s.target.render(s.renderer));
    // Pixels the sliding quad covers all through the shutter (x -2 ... 2 around the middle), and
    // pixels of the still one.
    for (int x : {kSize / 2 - 8, kSize / 2, kSize / 2 + 8}) {
      const Vector moving = s.velocity(x, kSize / 2 - 8);
      EXPECT_NEAR(moving.x, c.want, 1e-3) << x;
      EXPECT_NEAR(moving.y, 0.0, 1e-4) << x;
      EXPECT_EQ(moving.z, 0.0f) << x;
      const Vector still = s.velocity(x, kSize / 2 + 8);
      EXPECT_EQ(still.x, 0.0f) << x;
      EXPECT_EQ(still.y, 0.0f) << x;
    }
    // Nothing is seen in the corner.
    EXPECT_EQ(s.velocity(0, 0).x, 0.0f);
    // The largest velocity seen, unscaled, is published at the frame's end.
    EXPECT_NEAR(s.largest.getFloat(0, 0.0), motion, 1e-2);
  }
}

}  // namespace
