// The render view and the physical camera on their own: what they write into the sequence and
// frame records, the render view's camera sampler and the physical camera's rays.
#include <gtest/gtest.h>

#include <cmath>

#include "core/camera.h"
#include "core/renderer.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace plugin_testing;

const LoadedLibrary& renderView() {
  static LoadedLibrary lib((std::string(NYRA_PLUGIN_DIR) + "/nyra_RenderView.so").c_str());
  return lib;
}
const LoadedLibrary& physical() {
  static LoadedLibrary lib((std::string(NYRA_PLUGIN_DIR) + "/nyra_CameraPhysical.so").c_str());
  return lib;
}

TraceTransform moved(double x, double y, double z) {
  TraceTransform t(Transform(1));
  t.offs = TracePoint(x, y, z);
  return t;
}

// A transform parameter that moves along x with time: x = 10 t.
struct MovingTransform : NyraPluginParameter {
  const char* getName() override { return "transform"; }
  TraceTransform getTransform(int, double t) override { return moved(10.0 * t, 1.0, 2.0); }
  int getType(int, double) override { return paramtype_transform; }
};

// A transform parameter that moves along x as the function given of time.
struct TimedTransform : NyraPluginParameter {
  explicit TimedTransform(double (*x)(double)) : x(x) {}
  const char* getName() override { return "transform"; }
  TraceTransform getTransform(int, double t) override { return moved(x(t), 1.0, 2.0); }
  int getType(int, double) override { return paramtype_transform; }
  double (*x)(double);
};

TEST(RenderView, Descriptor) {
  PluginLibDesc* lib = renderView().get();
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_STREQ(lib->getName(), "RenderView");
  EXPECT_STREQ(lib->getDescription(), "RenderView plugin for Nyra");
  const auto d = renderView().descriptors();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]->getPluginID(), PluginID(2004090101));
  EXPECT_TRUE(d[0]->supportsInterface(0x77770004));
  EXPECT_TRUE(d[0]->supportsInterface(0x7776FFFF));
  EXPECT_FALSE(d[0]->supportsInterface(2008062302));
  Instance view(renderView(), "RenderView");
  auto* projection = view.as<NyraSetupForProjectionInterface>(EXT_NYRA_SETUP_FOR_PROJECTION);
  ASSERT_NE(projection, nullptr);
  EXPECT_STREQ(projection->getInterfaceName(), "EXT_NYRA_SETUP_FOR_PROJECTION");
}

TEST(RenderView, ParameterTable) {
  expectTable(renderView(), "RenderView",
              {{"transform", X, -1, "?", nullptr},
               {"fov", F, -1, "0.785398", nullptr},
               {"focalDistance", F, -1, "1", nullptr},
               {"aperture", F, -1, "0.1", nullptr},
               {"lens_rotation", F, -1, "0", nullptr},
               {"frame_samples", I, -1, "2", "Number of samples per frame for the transformation"},
               {"clipping", B, -1, "0", "true to enable clipping planes"},
               {"clipping_near", F, -1, "0", "The near clipping plane"},
               {"clipping_far", F, -1, "1e+18", "The far clipping plane"},
               {"zoom", F, -1, "1", "Zoom factor"},
               {"orthographic", B, -1, "0", nullptr},
               {"orthographicWidth", F, -1, "1", nullptr},
               {"dont_affect_settings", B, -1, "0",
                "This is here so we can suppress a RenderView node from affecting the main NyraRenderer sequence "
                "and frame data."},
               {"use_scene_offset", B, -1, "1", "If true, the scene will be internally translated relative to the render view"}});
}

TEST(CameraPhysical, ParameterTable) {
  expectTable(physical(), "CameraPhysical",
              {{"on", B, -1, "1", "Whether the camera is turned on or not"},
               {"type", I, -1, "0", "0-still camera; 1-movie camera; 2- video camera"},
               {"film_width", F, -1, "36", "film gate in mm"},
               {"focal_length", F, -1, "40", "focal length in mm"},
               {"zoom_factor", F, -1, "1", "zoom factor"},
               {"distortion", F, -1, "0", "distortion"},
               {"f_number", F, -1, "8", "f-stop"},
               {"lens_shift", F, -1, "0", "lens shift"},
               {"shutter_speed", F, -1, "300", "the shutter speed"},
               {"shutter_angle", F, -1, "180", "shutter angle in degrees"},
               {"shutter_offset", F, -1, "0", "shutter offset in degrees"},
               {"latency", F, -1, "0", nullptr},
               {"ISO", F, -1, "200", nullptr},
               {"specify_focus", B, -1, "0", nullptr},
               {"focus_distance", F, -1, "200", "focus distance in mm"},
               {"targeted", B, -1, "1", "1-specify a target distance; 0-target distance not specified"},
               {"target_distance", F, -1, "200", "target distance"},
               {"dof_display_threshold", F, -1, "0.001", "display threshold for depth-of-field"},
               {"exposure", B, -1, "1", "1- exposure color correction; 0-disable exposure color correction"},
               {"white_balance", C, -1, "(1 1 1)", nullptr},
               {"vignetting", B, -1, "1", "1 to enable vignetting effect - 0 to disable"},
               {"blades_enable", B, -1, "0", "1- enable Bokeh effects; 0- disable Bokeh effects"},
               {"blades_num", I, -1, "5", "number of blades - 0 means its disabled"},
               {"blades_rotation", F, -1, "0", "blade rotation in radians"},
               {"center_bias", F, -1, "0", "center bias"},
               {"anisotropy", F, -1, "0", "Bokeh anisotropy"},
               {"use_dof", B, -1, "0", nullptr},
               {"use_moblur", B, -1, "0", nullptr},
               {"subdivs", I, -1, "6", nullptr}});
}

TEST(RenderView, FillsTheFrameRecord) {
  Instance view(renderView(), "RenderView");
  view.set(std::make_unique<DefTransformParam>("transform", moved(1.0, 2.0, 3.0).toTransform()));
  view.setFloat("fov", 1.0).setInt("clipping", 1).setFloat("clipping_near", 2.0).setFloat("zoom", 2.0);
  auto* ext = view.as<RenderViewExtension>(EXT_RENDER_VIEW);
  TestSequence seq;
  NyraFrameData frame;
  frame.reset();
  frame.dofFocalDist = 0.0f;  // takes focalDistance though the scene set none
  ext->setupSequenceData(&seq);
  ext->setupFrameData(&frame);
  EXPECT_NE(seq.cameraSampler, nullptr);
  EXPECT_EQ(frame.camToWorld.offs.x, 0.0);  // the scene moves to the camera
  EXPECT_EQ(frame.sceneOffset.z, 3.0);
  EXPECT_FLOAT_EQ(frame.fov, 1.0f);
  EXPECT_FLOAT_EQ(frame.dofFocalDist, 1.0f);
  EXPECT_FLOAT_EQ(frame.dofAperture, 0.2f);  // unset: the frame keeps its own
  EXPECT_EQ(frame.clippingPlanes, 1);
  EXPECT_FLOAT_EQ(frame.clipNear, 2.0f);
  EXPECT_FLOAT_EQ(frame.zoomFractor, 2.0f);
  EXPECT_EQ(frame.projType, 0);

  view.setInt("use_scene_offset", 0).setInt("orthographic", 1).setFloat("orthographicWidth", 6.0);
  ext->setupFrameData(&frame);
  EXPECT_EQ(frame.camToWorld.offs.y, 2.0);
  EXPECT_EQ(frame.sceneOffset.y, 0.0);
  EXPECT_EQ(frame.worldToCam.offs.y, -2.0);
  EXPECT_EQ(frame.projType, 1);
  EXPECT_EQ(frame.infiniteProj, 1);
  EXPECT_FLOAT_EQ(frame.fov, 1.5707964f);
  EXPECT_FLOAT_EQ(frame.dofFocalDist, 3.0f);

  // Kept out of the render's records, it still sets up projections.
  view.setInt("dont_affect_settings", 1);
  TestSequence other;
  NyraFrameData untouched;
  untouched.reset();
  ext->setupSequenceData(&other);
  ext->setupFrameData(&untouched);
  EXPECT_EQ(other.cameraSampler, nullptr);
  EXPECT_EQ(untouched.projType, 0);
  auto* projection = view.as<NyraSetupForProjectionInterface>(EXT_NYRA_SETUP_FOR_PROJECTION);
  projection->setupSequenceData(&other);
  projection->setupFrameData(&untouched);
  EXPECT_NE(other.cameraSampler, nullptr);
  EXPECT_EQ(untouched.projType, 1);
}

// The sampler through one frame: [0, 1] of the frame's motion interval, the sequence beyond.
struct SamplerRun {
  TestSequence seq;
  NyraPluginRenderer renderer;
  NyraFrameData frame;
  Instance view{renderView(), "RenderView"};
  NyraCameraSampler* sampler = nullptr;
  explicit SamplerRun(int frameSamples) {
    view.set(std::make_unique<MovingTransform>()).setInt("frame_samples", frameSamples);
    seq.options.fps = 10.0f;
    seq.animStart = 0.0;
    seq.animEnd = 1.0;
    renderer.init(nullptr);
    frame.reset();
    frame.t = 0.5;
    frame.frameStart = 0.5;
    frame.frameEnd = 0.6;
  }
  bool begin() {
    if (!renderer.beginSequence(&seq)) return false;
    auto* ext = view.as<RenderViewExtension>(EXT_RENDER_VIEW);
    ext->setupSequenceData(&seq);
    view.nyra()->renderBegin(&renderer);
    if (!renderer.beginFrame(&frame)) return false;
    ext->setupFrameData(&frame);
    view.nyra()->frameBegin(&renderer);
    sampler = seq.cameraSampler;
    return sampler != nullptr;
  }
  // Where the camera's origin goes at relative time x (in the scene: the offset added back).
  double originX(double x) {
    TracePoint p;
    sampler->transformPoint(p, TracePoint(0.0, 0.0, 0.0), x);
    return p.x + frame.sceneOffset.x;
  }
  ~SamplerRun() {
    view.nyra()->frameEnd(&renderer);
    view.nyra()->renderEnd(&renderer);
    renderer.endFrame();
    renderer.endSequence();
  }
};

TEST(RenderView, TheSamplerMovesRaysWithTheCamera) {
  SamplerRun run(3);
  ASSERT_TRUE(run.begin());
  // The camera is at x = 10 t: 5 at the interval's start (0.5), 6 at its end.
  EXPECT_NEAR(run.originX(0.0), 5.0, 1e-9);
  EXPECT_NEAR(run.originX(1.0), 6.0, 1e-6);
  EXPECT_NEAR(run.originX(0.25), 5.25, 1e-6);
  EXPECT_NEAR(run.originX(1.5), 6.5, 1e-5);  // beyond the frame: the sequence's samples
  EXPECT_NEAR(run.originX(-1.0), 4.0, 1e-5);
  // Directions of a camera that only moves stay as they are; the inverse undoes the move.
  Vector d;
  run.sampler->transformDirection(d, Vector(0.0f, 0.0f, -1.0f), 0.7);
  EXPECT_FLOAT_EQ(d.z, -1.0f);
  TracePoint there, back;
  run.sampler->transformPoint(there, TracePoint(1.0, 2.0, 3.0), 0.7);
  run.sampler->inverseTransformPoint(back, there, 0.7);
  EXPECT_NEAR(back.x, 1.0, 1e-6);
  EXPECT_NEAR(back.z, 3.0, 1e-6);
  // The sequence table's span is traced (the demo's trace test reads it), not logged.
  for (const std::string& line : run.seq.log.infos) EXPECT_EQ(line.find("[RenderView]"), std::string::npos) << line;
}

TEST(RenderView, FewFrameSamplesAndDegenerateTransforms) {
  {
    SamplerRun one(1);  // every time of the frame sees the start of the interval
    ASSERT_TRUE(one.begin());
    EXPECT_NEAR(one.originX(0.0), 5.0, 1e-9);
    EXPECT_NEAR(one.originX(1.0), 5.0, 1e-9);
  }
  {
    SamplerRun none(0);  // below 1: one sample, not a table without any
    ASSERT_TRUE(none.begin());
    EXPECT_NEAR(none.originX(0.5), 5.0, 1e-9);
  }
  {
    // A zero transform has no inverse: the rays stay finite.
    SamplerRun zero(2);
    zero.view.set(std::make_unique<DefTransformParam>("transform", Transform(0)));
    ASSERT_TRUE(zero.begin());
    TracePoint p;
    zero.sampler->inverseTransformPoint(p, TracePoint(1.0, 1.0, 1.0), 0.5);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_TRUE(std::isfinite(zero.frame.worldToCam.m.f[0].x));
  }
  {
    // A frame rate of 0: no camera motion blur, with the warning, and nothing divides by it.
    SamplerRun still(2);
    still.seq.options.fps = 0.0f;
    ASSERT_TRUE(still.begin());
    EXPECT_NEAR(still.originX(0.5), 5.0, 1e-9);  // the frame's own camera
    ASSERT_EQ(still.seq.log.warnings.size(), 1u);
    EXPECT_NE(still.seq.log.warnings[0].find("camera motion blur will not be supported"), std::string::npos);
  }
}

TEST(RenderView, ACameraStillThroughTheFrameAndOneMovingLateInIt) {
  {
    // Still at x = 5 through the frame's three samples (0.5, 0.55, 0.6), moving at x = 10 t after it.
    SamplerRun still(3);
    still.view.set(std::make_unique<TimedTransform>([](double t) { return t < 0.61 ? 5.0 : 10.0 * t; }));
    ASSERT_TRUE(still.begin());
    for (double x : {0.0, 0.3, 0.75, 1.0}) EXPECT_NEAR(still.originX(x), 5.0, 1e-9) << x;
    EXPECT_NEAR(still.originX(1.5), 6.5, 1e-5);  // beyond the frame the sequence's samples move
    Vector d;
    still.sampler->transformDirection(d, Vector(0.0f, 0.0f, -1.0f), 0.4);
    EXPECT_FLOAT_EQ(d.z, -1.0f);
  }
  {
    // The first two samples agree, the last does not: the frame's second half still moves.
    SamplerRun late(3);
    late.view.set(std::make_unique<TimedTransform>([](double t) { return t < 0.56 ? 5.0 : 5.0 + 10.0 * (t - 0.55); }));
    ASSERT_TRUE(late.begin());
    EXPECT_NEAR(late.originX(0.25), 5.0, 1e-9);
    EXPECT_NEAR(late.originX(0.75), 5.25, 1e-6);
    EXPECT_NEAR(late.originX(1.0), 5.5, 1e-6);
  }
}

// A transform parameter that turns about z by t radians while it moves along x as 10 t.
struct TurningTransform : NyraPluginParameter {
  const char* getName() override { return "transform"; }
  TraceTransform getTransform(int, double t) override {
    const float c = float(std::cos(t)), s = float(std::sin(t));
    TraceTransform r(Transform(Matrix(Vector(c, s, 0.0f), Vector(-s, c, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
                               Vector(float(10.0 * t), 1.0f, 2.0f)));
    return r;
  }
  int getType(int, double) override { return paramtype_transform; }
};

TEST(RenderView, ARayMovesAsItsPointAndItsDirection) {
  SamplerRun run(3);
  run.view.set(std::make_unique<TurningTransform>());
  ASSERT_TRUE(run.begin());
  const TraceRay in{TracePoint(0.5, -1.0, 2.0), Vector(0.6f, 0.0f, -0.8f)};
  for (double x : {0.0, 0.3, 0.5, 1.0, 1.5, -0.5}) {
    SCOPED_TRACE(x);
    TraceRay ray;
    TracePoint p;
    Vector d;
    run.sampler->transformRay(ray, in, x);
    run.sampler->transformPoint(p, in.p, x);
    run.sampler->transformDirection(d, in.dir, x);
    EXPECT_EQ(ray.p.x, p.x);
    EXPECT_EQ(ray.p.y, p.y);
    EXPECT_EQ(ray.p.z, p.z);
    EXPECT_EQ(ray.dir.x, d.x);
    EXPECT_EQ(ray.dir.y, d.y);
    EXPECT_EQ(ray.dir.z, d.z);
  }
  // The camera turns with time: the direction at the frame's end is not its start's.
  TraceRay start, end;
  run.sampler->transformRay(start, in, 0.0);
  run.sampler->transformRay(end, in, 1.0);
  EXPECT_GT(std::fabs(end.dir.y - start.dir.y), 0.01f);
}

// The physical camera through one frame.
struct PhysicalRun {
  TestSequence seq;
  NyraPluginRenderer renderer;
  NyraFrameData frame;
  Instance cam{physical(), "CameraPhysical"};
  NyraCamera* camera = nullptr;
  RenderSettingsInterface* settings = nullptr;
  PhysicalRun() {
    seq.options.imgWidth = 100;
    seq.options.imgHeight = 100;
    seq.options.fps = 30.0f;
    renderer.init(nullptr);
    frame.reset();
    frame.t = 1.0;
    frame.frameStart = 0.9;
    frame.frameEnd = 1.1;
  }
  bool begin() {
    if (!renderer.beginSequence(&seq)) return false;
    settings = cam.as<RenderSettingsInterface>(EXT_RENDER_SETTINGS);
    settings->writeSettings(&seq);
    cam.nyra()->renderBegin(&renderer);
    camera = seq.renderCamera;
    if (!camera) return false;
    camera->renderBegin(&renderer);
    // As the core does: the settings of the frame, then the frame hooks with the camera's.
    settings->writeSecondarySettings(&frame);
    return renderer.beginFrame(&frame) != 0;
  }
  // The next frame at time t, as the core begins it.
  bool nextFrame(double t) {
    renderer.endFrame();
    frame.t = t;
    settings->writeSecondarySettings(&frame);
    return renderer.beginFrame(&frame) != 0;
  }
  bool ray(double x, double y, float u, float v, TraceRay& r, Color* w = nullptr) {
    double lo, hi;
    Vector d[4];
    return camera->computeRay(x, y, 0.0, u, v, r, lo, hi, d, w) != 0;
  }
  ~PhysicalRun() {
    if (camera) camera->renderEnd(&renderer);
    cam.nyra()->renderEnd(&renderer);
    renderer.endFrame();
    renderer.endSequence();
  }
};

TEST(CameraPhysical, DefaultLens) {
  PhysicalRun run;
  ASSERT_TRUE(run.begin());
  EXPECT_NEAR(run.frame.fov, 2.0 * std::atan(18.0 / 40.0), 1e-5);
  TraceRay centre;
  Color weight(1.0f, 1.0f, 1.0f);
  ASSERT_TRUE(run.ray(50.0, 50.0, 0.0f, 0.0f, centre, &weight));
  EXPECT_NEAR(centre.dir.z, -1.0, 1e-6);
  EXPECT_FLOAT_EQ(weight.r, 1.0f);  // no vignetting on the axis
  // The aperture is focal length over f-number, 5: the lens's rim is 2.5 from the axis, and its
  // ray meets the centre's at the focus distance.
  TraceRay rim;
  ASSERT_TRUE(run.ray(50.0, 50.0, 1.0f, 0.0f, rim));
  EXPECT_NEAR(rim.p.x, 2.5, 1e-5);
  const double t = 200.0 / -rim.dir.z;
  EXPECT_NEAR(rim.p.x + t * rim.dir.x, 0.0, 1e-3);
  EXPECT_NEAR(rim.p.y + t * rim.dir.y, 0.0, 1e-3);
  // The image edge is the film's edge: 90 off the axis at the focus distance.
  TraceRay edge;
  ASSERT_TRUE(run.ray(0.0, 50.0, 0.0f, 0.0f, edge));
  EXPECT_NEAR(edge.dir.x / -edge.dir.z * 200.0, -90.0, 1e-3);
  // The default exposure: (shutter / fps) x (1 / 120 / N^2) x ISO with N = 1.25 x 8.
  const Color m = run.camera->getColorMultiplier();
  EXPECT_NEAR(m.r, (0.1 / 30.0) * (0.008333334 / 100.0) * 200.0, 1e-9);
}

TEST(CameraPhysical, ShutterSetsTheMotionInterval) {
  struct Case {
    int type;
    double start, end;
    float bias;
  };
  // With motion blur the frame's interval follows the shutter: k = duration 1 / 30 fps.
  const std::vector<Case> cases = {
      {0, 1.0, 1.0 + 0.1 / 30.0, 0.0f},               // still: 30 / 300 frames after the time
      {1, 1.0 + 0.25 / 30.0, 1.0 + 0.75 / 30.0, 0.0f}, // movie: 180 degrees, offset 90
      {2, 1.0 - 1.0 / 30.0, 1.0, 1.0f},               // video: one frame before the time
      {7, 1.0, 1.0 + 0.1 / 30.0, 0.0f},               // a type it does not know: still
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    PhysicalRun run;
    run.cam.setInt("type", c.type).setFloat("shutter_offset", 90.0);
    run.seq.motionBlur.on = 1;
    ASSERT_TRUE(run.begin());
    EXPECT_NEAR(run.frame.frameStart, c.start, 1e-6);
    EXPECT_NEAR(run.frame.frameEnd, c.end, 1e-6);
    EXPECT_EQ(run.seq.motionBlur.bias, c.bias);
    // Every later frame of the sequence opens the shutter as long as the first.
    for (double t : {2.0, 3.0}) {
      ASSERT_TRUE(run.nextFrame(t));
      EXPECT_NEAR(run.frame.frameStart, c.start + t - 1.0, 1e-6);
      EXPECT_NEAR(run.frame.frameEnd, c.end + t - 1.0, 1e-6);
    }
  }
  // A frame rate of 0 counts as none: 30 for the shutter, k = 1.
  PhysicalRun still;
  still.seq.options.fps = 0.0f;
  still.seq.motionBlur.on = 1;
  ASSERT_TRUE(still.begin());
  EXPECT_NEAR(still.frame.frameEnd - still.frame.frameStart, 0.1, 1e-6);
  // Without motion blur the render control's interval stays.
  PhysicalRun fixed;
  ASSERT_TRUE(fixed.begin());
  EXPECT_EQ(fixed.frame.frameStart, 0.9);
}

// A point on the ray of an image position and lens sample maps back to that position, whatever
// the lens; a point behind the camera has no position.
TEST(CameraPhysical, PointsMapBackToTheirImagePositions) {
  struct Case {
    const char* name;
    double distortion, shift, zoom;
    int blades;
    float u, v;
  };
  const std::vector<Case> cases = {
      {"plain", 0.0, 0.0, 1.0, 0, 0.0f, 0.0f},     {"distortion", 0.3, 0.0, 1.0, 0, 0.0f, 0.0f},
      {"lens shift", 0.0, 0.4, 1.0, 0, 0.0f, 0.0f}, {"zoom", -0.2, 0.2, 2.5, 0, 0.0f, 0.0f},
      {"lens", 0.1, 0.3, 1.0, 0, 0.7f, 0.3f},       {"blades", 0.0, 0.0, 1.0, 6, 0.9f, 0.55f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicalRun run;
    run.cam.setFloat("distortion", c.distortion).setFloat("lens_shift", c.shift).setFloat("zoom_factor", c.zoom);
    if (c.blades) run.cam.setInt("blades_enable", 1).setInt("blades_num", c.blades);
    // A turned and moved camera.
    run.frame.camToWorld = TraceTransform(Transform(Matrix(Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f)),
                                                    Vector(3.0f, -2.0f, 5.0f)));
    ASSERT_TRUE(run.begin());
    NyraContext rc;
    rc.lensSample[0] = c.u;
    rc.lensSample[1] = c.v;
    for (double x : {3.0, 50.0, 91.5})
      for (double y : {7.0, 50.0, 80.25}) {
        TraceRay ray;
        ASSERT_TRUE(run.ray(x, y, c.u, c.v, ray)) << x << "," << y;
        for (double distance : {0.5, 150.0, 900.0}) {
          const TracePoint p(ray.p.x + distance * ray.dir.x, ray.p.y + distance * ray.dir.y, ray.p.z + distance * ray.dir.z);
          float sx = -1.0f, sy = -1.0f;
          ASSERT_EQ(run.camera->mapPointToScreen(rc, p, sx, sy), 1) << x << "," << y << " at " << distance;
          EXPECT_NEAR(sx, x, 2e-3) << y << " at " << distance;
          EXPECT_NEAR(sy, y, 2e-3) << x << " at " << distance;
        }
        const TracePoint behind(ray.p.x - 10.0 * ray.dir.x, ray.p.y - 10.0 * ray.dir.y, ray.p.z - 10.0 * ray.dir.z);
        float sx = 0.0f, sy = 0.0f;
        EXPECT_EQ(run.camera->mapPointToScreen(rc, behind, sx, sy), 0) << x << "," << y;
      }
  }
}


// Finite numbers of the physical camera that would leave every pixel black refuse the render with
// one line naming the camera and the value; a negative zoom mirrors the image and renders.
TEST(CameraPhysical, NumbersThatMakeNoImageAreRefused) {
  struct Case {
    const char* name;
    const char* parameter;
    double value;
    std::string line;  // empty: rendered
  } cases[] = {
      {"a film of 1e30", "film_width", 1e30, "film_width 1e+30 has a square that overflows"},
      {"a film of 0", "film_width", 0.0, "film_width 0 is not positive"},
      {"a negative film", "film_width", -36.0, "film_width -36 is not positive"},
      {"a zoom of 0", "zoom_factor", 0.0, "zoom_factor 0 is 0"},
      {"a zoom that makes the film overflow", "zoom_factor", 1e-30, "zoom_factor 1e-30 makes a film whose square overflows"},
      // (One of 0 makes the colour multiplier NaN, refused as not finite.)
      {"a focal length the rays take as 0", "focal_length", 5e-7, "focal_length 5e-07 is too short: the lens takes it as 0"},
      {"a negative zoom", "zoom_factor", -1.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NUtils::testing::RecordingProgressCallback log;
    PhysicalRun run;
    run.seq.progress = &log;
    run.cam.setFloat(c.parameter, c.value);
    ASSERT_TRUE(run.begin());
    EXPECT_EQ(run.seq.numbersRefused, c.line.empty() ? 0 : 1);
    std::vector<std::string> errors;
    for (size_t i = 0; i < log.lines.size(); ++i)
      if (log.levels[i] == kMessageError) errors.push_back(log.lines[i]);
    const std::string who = "CameraPhysical (instance " + std::to_string(run.cam.plugin->getInstanceID()) + "): ";
    EXPECT_EQ(errors, c.line.empty() ? std::vector<std::string>{}
                                     : std::vector<std::string>{who + c.line + "; nothing is rendered"});
    if (c.line.empty()) {
      // Mirrored: the image's left edge looks to the right of the axis.
      TraceRay edge;
      ASSERT_TRUE(run.ray(0.0, 50.0, 0.0f, 0.0f, edge));
      EXPECT_NEAR(edge.dir.x / -edge.dir.z * 200.0, 90.0, 1e-3);
    }
  }
}

}  // namespace
