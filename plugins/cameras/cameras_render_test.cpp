// Renders through the render view and the physical camera: the field of view, the orthographic
// projection, depth of field and the shutter show in the image as their parameters ask.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "core/camera.h"
#include "tests/plugins/scene_render.h"

namespace {

using namespace plugin_testing;

constexpr int kSize = 64;

struct CameraScene : SceneRender {
  CameraScene() : SceneRender(kSize, kSize) {
    EXPECT_TRUE(load(std::string(NYRA_PLUGIN_DIR) + "/nyra_RenderView.so"));
    EXPECT_TRUE(load(std::string(NYRA_PLUGIN_DIR) + "/nyra_CameraPhysical.so"));
    EXPECT_TRUE(load(std::string(NYRA_PLUGIN_DIR) + "/nyra_Settings.so"));
  }
  // Pixels of a row covered by something, and those only partly covered.
  int covered(int y) {
    int n = 0;
    for (int x = 0; x < kSize; x++) n += alpha(x, y) > 0.5f;
    return n;
  }
  int partial(int y, int x0 = 0, int x1 = kSize) {
    int n = 0;
    for (int x = x0; x < x1; x++) {
      const float a = alpha(x, y);
      n += a > 0.02f && a < 0.98f;
    }
    return n;
  }
};

// A transform that moves along x with time: x = 10 t.
struct MovingTransform : NyraPluginParameter {
  const char* getName() override { return "transform"; }
  TraceTransform getTransform(int, double t) override {
    TraceTransform m(Transform(1));
    m.offs = TracePoint(10.0 * t, 0.0, 0.0);
    return m;
  }
  int getType(int, double) override { return paramtype_transform; }
};

TEST(CamerasRender, TheRenderViewsFieldOfView) {
  struct Case {
    double fov, cameraZ;
  };
  for (const Case& c : std::vector<Case>{{0.5, 0.0}, {1.0, 0.0}, {0.5, 5.0}}) {
    SCOPED_TRACE(std::to_string(c.fov) + " from z " + std::to_string(c.cameraZ));
    CameraScene scene;
    scene.sphere(0.0, 0.0, -10.0, 1.0, 1);
    NyraPluginInterface* view = scene.add("RenderView");
    ASSERT_NE(view, nullptr);
    scene.set(view, std::make_unique<DefRealParam>("fov", c.fov));
    Transform at(1);
    at.offs = Vector(0.0f, 0.0f, float(c.cameraZ));
    scene.set(view, std::make_unique<DefTransformParam>("transform", at));
    ASSERT_TRUE(scene.render());
    const double d = 10.0 + c.cameraZ;
    const double width = 2.0 * std::tan(std::asin(1.0 / d)) / (2.0 * std::tan(c.fov / 2.0) / kSize);
    EXPECT_NEAR(scene.covered(kSize / 2), width, 2.0);
  }
}

TEST(CamerasRender, OrthographicViewsKeepTheirSizeAtAnyDistance) {
  CameraScene scene;
  scene.sphere(0.0, 1.0, -5.0, 1.0, 1);
  scene.sphere(0.0, -1.0, -40.0, 1.0, 2);
  NyraPluginInterface* view = scene.add("RenderView");
  scene.set(view, std::make_unique<DefIntParam>("orthographic", 1));
  scene.set(view, std::make_unique<DefRealParam>("orthographicWidth", 4.0));
  ASSERT_TRUE(scene.render());
  // 4 units across 64 pixels: each sphere is 32 pixels wide through its centre.
  EXPECT_NEAR(scene.covered(16), 32, 1.0);
  EXPECT_NEAR(scene.covered(47), 32, 1.0);
}

TEST(CamerasRender, DepthOfField) {
  // The render view's lens: in focus at 10, a sphere at 4 is blurred.
  {
    CameraScene scene;
    scene.sequence.dof.on = 1;
    scene.sequence.imageSampler.fixed_subdivs = 8;
    scene.sphere(-1.0, 0.0, -10.0, 1.0, 1);
    scene.sphere(0.4, 0.0, -4.0, 0.4, 2);
    NyraPluginInterface* view = scene.add("RenderView");
    scene.set(view, std::make_unique<DefRealParam>("fov", 0.5));
    scene.set(view, std::make_unique<DefRealParam>("aperture", 0.3));
    scene.set(view, std::make_unique<DefRealParam>("focalDistance", 10.0));
    ASSERT_TRUE(scene.render());
    const int sharp = scene.partial(kSize / 2, 0, kSize / 2), blurred = scene.partial(kSize / 2, kSize / 2, kSize);
    EXPECT_LE(sharp, 4);
    EXPECT_GE(blurred, sharp + 6);
  }
  // The physical camera's lens (40 mm at f/8 focused at 200): a sphere at 200 is sharp, one at 60
  // of the same apparent size is not; without depth of field neither is blurred.
  for (int dof : {1, 0}) {
    SCOPED_TRACE(dof);
    CameraScene scene;
    scene.sequence.dof.on = dof;
    scene.sequence.imageSampler.fixed_subdivs = 8;
    scene.sphere(-30.0, 0.0, -200.0, 20.0, 1);
    scene.sphere(9.0, 0.0, -60.0, 6.0, 2);
    NyraPluginInterface* camera = scene.add("CameraPhysical");
    scene.set(camera, std::make_unique<DefIntParam>("exposure", 0));
    ASSERT_TRUE(scene.render());
    const int sharp = scene.partial(kSize / 2, 0, kSize / 2), blurred = scene.partial(kSize / 2, kSize / 2, kSize);
    EXPECT_LE(sharp, 4);
    if (dof) {
      EXPECT_GE(blurred, sharp + 4);
    } else {
      EXPECT_LE(blurred, 4);
    }
  }
}

// The render view's lens values that its scene set hold over the depth-of-field settings', which
// give the rest: in focus at 10, a sphere at 4 is blurred, at 4 the other way round; an
// orthographic view keeps its width.
TEST(CamerasRender, TheRenderViewsLensOverTheDepthOfFieldSettings) {
  struct Lens {
    double aperture, focal;  // < 0: not set
  };
  struct Case {
    const char* name;
    Lens view, settings;
    bool nearBlurred;
  };
  const std::vector<Case> cases = {
      {"the settings' lens", {-1, -1}, {0.3, 10}, true},
      {"the view's aperture", {0.3, -1}, {0.0, 10}, true},
      {"the view's focal distance", {-1, 10}, {0.3, 4}, true},
      {"the settings' focal distance", {0.3, -1}, {0.0, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraScene scene;
    scene.sequence.imageSampler.fixed_subdivs = 8;
    scene.sphere(-1.0, 0.0, -10.0, 1.0, 1);
    scene.sphere(0.4, 0.0, -4.0, 0.4, 2);
    NyraPluginInterface* view = scene.add("RenderView");
    scene.set(view, std::make_unique<DefRealParam>("fov", 0.5));
    if (c.view.aperture >= 0.0) scene.set(view, std::make_unique<DefRealParam>("aperture", c.view.aperture));
    if (c.view.focal >= 0.0) scene.set(view, std::make_unique<DefRealParam>("focalDistance", c.view.focal));
    NyraPluginInterface* dof = scene.add("SettingsCameraDof");
    ASSERT_NE(dof, nullptr);
    scene.set(dof, std::make_unique<DefIntParam>("on", 1));
    scene.set(dof, std::make_unique<DefRealParam>("aperture", c.settings.aperture));
    scene.set(dof, std::make_unique<DefRealParam>("focal_dist", c.settings.focal));
    ASSERT_TRUE(scene.render());
    const int far = scene.partial(kSize / 2, 0, kSize / 2), near = scene.partial(kSize / 2, kSize / 2, kSize);
    if (c.nearBlurred) {
      EXPECT_LE(far, 4);
      EXPECT_GE(near, far + 6);
    } else {
      EXPECT_LE(near, 4);
      EXPECT_GE(far, near + 6);
    }
  }
  // The depth-of-field settings' focal distance (their default of 200) leaves an orthographic
  // view of 4 units 4 units wide.
  CameraScene scene;
  scene.sphere(0.0, 0.0, -5.0, 1.0, 1);
  NyraPluginInterface* view = scene.add("RenderView");
  scene.set(view, std::make_unique<DefIntParam>("orthographic", 1));
  scene.set(view, std::make_unique<DefRealParam>("orthographicWidth", 4.0));
  ASSERT_NE(scene.add("SettingsCameraDof"), nullptr);
  ASSERT_TRUE(scene.render());
  EXPECT_NEAR(scene.covered(kSize / 2), 32, 1.0);
}

TEST(CamerasRender, TheShutterSmearsAMovingCamera) {
  struct Case {
    bool physical;
    int blur;
    float shutterSpeed;
    int atLeast, atMost;
  };
  // The render view moves 10 units a second; a unit is 12 pixels at 10 through its lens of 0.5.
  const std::vector<Case> cases = {
      {false, 0, 0, 0, 4},    // no motion blur: the frame's time only
      {false, 1, 0, 16, 64},  // the frame's interval of 0.1 s: a unit of travel
      {true, 1, 300, 0, 4},   // a still camera at 1/300 s: 0.03 units
      {true, 1, 10, 10, 64},  // at 1/10 s: a unit (the lens is wider: 14 pixels to the unit)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.physical) + " " + std::to_string(c.blur) + " " + std::to_string(c.shutterSpeed));
    CameraScene scene;
    scene.sequence.motionBlur.on = c.blur;
    scene.sequence.imageSampler.fixed_subdivs = 8;
    scene.sphere(0.0, 0.0, -10.0, 1.0, 1);
    NyraPluginInterface* view = scene.add("RenderView");
    scene.set(view, std::make_unique<MovingTransform>());
    scene.set(view, std::make_unique<DefRealParam>("fov", 0.5));
    if (c.physical) {
      NyraPluginInterface* camera = scene.add("CameraPhysical");
      scene.set(camera, std::make_unique<DefIntParam>("exposure", 0));
      scene.set(camera, std::make_unique<DefRealParam>("shutter_speed", c.shutterSpeed));
      // The physical camera's own field of view: 2 atan(18 / 40) across the image.
    }
    const bool ok = scene.render([](NyraFrameData& f) {
      f.t = 0.0;
      f.frameStart = 0.0;
      f.frameEnd = 0.1;
    });
    ASSERT_TRUE(ok);
    const int smear = scene.partial(kSize / 2);
    EXPECT_GE(smear, c.atLeast);
    EXPECT_LE(smear, c.atMost);
  }
}

// The shutter's bias draws the rays' times towards the end of the motion interval (above 0) or its
// start: a camera moving a unit to the right over the interval sees a sphere 10 ahead smeared to
// the left, its smear's centre at the camera's mean place, 1 / (1 + e) of the way for the times
// u^e of the bias's exponent e (1 / (1 + bias) above 0, else 1 - bias).
TEST(CamerasRender, TheShuttersBiasDrawsTheTimesToAnEnd) {
  // Pixels to the unit at 10 through a lens of 0.5 across 64 pixels.
  const double perUnit = kSize / (2.0 * std::tan(0.25) * 10.0);
  for (float bias : {0.0f, 1.0f, -1.0f, 3.0f}) {
    SCOPED_TRACE(bias);
    CameraScene scene;
    scene.sequence.motionBlur.on = 1;
    scene.sequence.motionBlur.bias = bias;
    scene.sequence.imageSampler.fixed_subdivs = 8;
    scene.sphere(0.0, 0.0, -10.0, 1.0, 1);
    NyraPluginInterface* view = scene.add("RenderView");
    scene.set(view, std::make_unique<MovingTransform>());
    scene.set(view, std::make_unique<DefRealParam>("fov", 0.5));
    ASSERT_TRUE(scene.render([](NyraFrameData& f) {
      f.t = 0.0;
      f.frameStart = 0.0;
      f.frameEnd = 0.1;
    }));
    double sum = 0.0, moment = 0.0;
    for (int y = kSize / 2 - 4; y < kSize / 2 + 4; y++)
      for (int x = 0; x < kSize; x++) {
        sum += scene.alpha(x, y);
        moment += scene.alpha(x, y) * (x + 0.5);
      }
    const double e = bias > 0.0f ? 1.0 / (bias + 1.0) : 1.0 - bias;
    EXPECT_NEAR(moment / sum, kSize / 2.0 - perUnit / (1.0 + e), 0.3);
  }
}

// The lens's and the shutter's subdivisions: each pixel takes at least their square of camera rays
// (the larger of the two that are on), each cell of the image sampler's grid as many as make it
// so, all of one weight: a pixel's coverage of an edge the lens blurs or the shutter smears comes in
// steps of one over that count.
TEST(CamerasRender, TheLensAndTheShutterSubdivideThePixel) {
  struct Case {
    const char* name;
    int dofSubdivs, blurSubdivs, fixed, rays;
  };
  const std::vector<Case> cases = {
      {"the lens alone", 4, 0, 1, 16},
      {"the lens over four cells", 3, 0, 2, 12},
      {"the shutter alone", 0, 5, 1, 25},
      {"the larger of the two", 2, 3, 1, 9},
      {"a grid finer than the lens asks", 4, 0, 5, 25},
      {"neither", 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraScene scene;
    scene.sequence.dof.on = c.dofSubdivs > 0;
    scene.sequence.dof.subdivs = c.dofSubdivs;
    scene.sequence.motionBlur.on = c.blurSubdivs > 0;
    scene.sequence.motionBlur.subdivs = c.blurSubdivs;
    scene.sequence.imageSampler.fixed_subdivs = c.fixed;
    scene.sphere(0.0, 0.0, -4.0, 1.0, 1);
    NyraPluginInterface* view = scene.add("RenderView");
    scene.set(view, std::make_unique<MovingTransform>());
    scene.set(view, std::make_unique<DefRealParam>("aperture", 0.3));
    scene.set(view, std::make_unique<DefRealParam>("focalDistance", 10.0));
    ASSERT_TRUE(scene.render([](NyraFrameData& f) {
      f.t = 0.0;
      f.frameStart = 0.0;
      f.frameEnd = 0.1;
    }));
    // Some pixel's coverage is a step that no smaller count of rays makes.
    bool finest = c.rays == 1;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const double steps = scene.alpha(x, y) * c.rays;
        const long k = std::lround(steps);
        ASSERT_NEAR(steps, double(k), 1e-3) << x << ", " << y;
        finest = finest || std::gcd(k, long(c.rays)) == 1;
      }
    EXPECT_TRUE(finest);
  }
}

// A zero camera transform leaves nothing to see: the image is empty, and nothing breaks.
TEST(CamerasRender, AZeroCameraTransformSeesNothing) {
  CameraScene scene;
  scene.sphere(0.0, 0.0, -10.0, 1.5, 1);
  NyraPluginInterface* view = scene.add("RenderView");
  scene.set(view, std::make_unique<DefTransformParam>("transform", Transform(0)));
  ASSERT_TRUE(scene.render());
  for (int y = 0; y < kSize; y += 7)
    for (int x = 0; x < kSize; x += 7) EXPECT_EQ(scene.alpha(x, y), 0.0f);
}

// A filter that weighs only the samples up and to the left of the pixel centre, or one whose
// weights cancel out; it reaches no neighbouring pixel.
struct CornerFilter : ImageFilter {
  bool cancelling = false;
  float getRadius() override { return 0.5f; }
  float getWeight(double x, double y) override {
    if (cancelling) return x < 0.0 ? -1.0f : 1.0f;
    return x < 0.0 && y < 0.0 ? 1.0f : 0.0f;
  }
};

TEST(CamerasRender, TheImageFilterWeighsThePixelsSamples) {
  for (int mode = 0; mode < 3; mode++) {
    SCOPED_TRACE(mode);
    CameraScene scene;
    CornerFilter filter;
    filter.cancelling = mode == 2;
    if (mode > 0) scene.sequence.imageFilter = &filter;
    scene.sequence.imageSampler.fixed_subdivs = 2;
    scene.sphere(0.0, 0.0, -10.0, 1.5, 1);
    ASSERT_TRUE(scene.render());
    int partial = 0;
    for (int y = 0; y < kSize; y++) partial += scene.partial(y);
    // One sample in four weighs: every pixel is covered or not; cancelling weights count equally.
    if (mode == 1) {
      EXPECT_EQ(partial, 0);
    } else {
      EXPECT_GT(partial, 20);
    }
  }
}

}  // namespace
