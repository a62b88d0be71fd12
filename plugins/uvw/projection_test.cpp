// The projection generator on filled contexts: the projection values and their derivatives, the
// transforms around them, reference surfaces, and the perspective type through a private camera
// set up in the render-settings pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/camera.h"
#include "core/camera_models.h"
#include "core/render_settings.h"
#include "core/shading/bitmap_buffer.h"
#include "plugins/uvw/uvw_test_kit.h"

namespace NyraUVWTest {
namespace {

constexpr const char* kLib = "nyra_UVWGenProjection";

void expectVector(const Vector& got, const Vector& want, double tolerance, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// A generator of the projection library with its render and frame begun.
struct Projector : Generator {
  explicit Projector(int type) : Generator(kLib, "UVWGenProjection") { inst.setInt("type", type); }
  Vector uvw(const NyraContext& rc) {
    bool valid = false;
    const Vector r = uvw()->getUVW(rc, valid);
    EXPECT_TRUE(valid);
    return r;
  }
  using Generator::uvw;
};

NyraContext at(const Vector& p, const Vector& normal = Vector(0.0f, 0.0f, 1.0f)) {
  NyraContext rc = hitContext(TracePoint(p));
  rc.normal = normal;
  return rc;
}

TEST(UVWGenProjection, ProjectionValues) {
  struct Case {
    int type;
    Vector point, normal, uvw;
  };
  const Vector z(0.0f, 0.0f, 1.0f);
  const float r11 = std::sqrt(11.0f);
  const Case cases[] = {
      {1, Vector(0.2f, -0.4f, 1.0f), z, Vector(0.6f, 0.3f, 1.0f)},
      {2, Vector(0.0f, 0.0f, 2.0f), z, Vector(0.5f, 0.5f, 2.0f)},
      {2, Vector(3.0f, 0.0f, 0.0f), z, Vector(0.75f, 0.5f, 3.0f)},
      {2, Vector(0.0f, 1.0f, 0.0f), z, Vector(0.5f, 1.0f, 1.0f)},
      {3, Vector(1.0f, 0.0f, 0.0f), z, Vector(1.0f, 0.5f, 1.0f)},
      {3, Vector(-1.0f, 0.0f, 0.0f), z, Vector(0.0f, 0.5f, 1.0f)},
      {3, Vector(0.0f, 0.0f, 1.0f), z, Vector(0.5f, 0.5f, 0.0f)},
      {4, Vector(1.0f, 0.0f, 0.0f), z, Vector(0.75f, 0.5f, 0.0f)},
      {4, Vector(0.0f, 1.0f, -1.0f), z, Vector(0.5f, 0.875f, 0.0f)},
      {5, Vector(3.0f, 1.0f, 1.0f), z, Vector(2.0f / 3.0f, 2.0f / 3.0f, r11)},
      {5, Vector(-3.0f, 1.0f, 1.0f), z, Vector(2.0f / 3.0f, 2.0f / 3.0f, -r11)},
      {5, Vector(1.0f, 1.0f, 0.5f), z, Vector(1.5f, 1.5f, 1.5f)},
      {5, Vector(0.5f, -2.0f, 1.0f), z, Vector(0.625f, 0.75f, -std::sqrt(5.25f))},
      // Triplanar follows the normal, wherever the point lies.
      {6, Vector(0.4f, 0.6f, 0.8f), Vector(0.0f, 1.0f, 0.0f), Vector(0.7f, 0.9f, 0.3f)},
      {6, Vector(0.4f, 0.6f, 0.8f), Vector(-1.0f, 0.2f, 0.0f), Vector(0.9f, 0.8f, 0.2f)},
      {6, Vector(0.4f, 0.6f, 0.8f), Vector(0.5f, 0.5f, 0.0f), Vector(0.7f, 0.8f, 0.4f)},
  };
  for (const Case& c : cases) {
    Projector g(c.type);
    g.begin();
    expectVector(g.uvw(at(c.point, c.normal)), c.uvw, 1e-5, "type " + std::to_string(c.type));
  }
}

TEST(UVWGenProjection, NoMappingTypesGiveTheTexTransformOffset) {
  for (int type : {0, 7, 42}) {
    Projector g(type);
    g.set(new DefTransformParam("tex_transform", Transform(Matrix(1) * 2.0f, Vector(0.1f, 0.2f, 0.3f))));
    g.begin();
    NyraContext rc = at(Vector(1.0f, 2.0f, 3.0f));
    rc.dPdx = Vector(1.0f, 0.0f, 0.0f);
    rc.dPdy = Vector(0.0f, 1.0f, 0.0f);
    bool valid = false;
    expectVector(g.uvw()->getUVW(rc, valid), Vector(0.1f, 0.2f, 0.3f), 1e-6, "offset");
    EXPECT_TRUE(valid);
    expectVector(g.uvw()->getUVWDerivs(rc, valid), Vector(0.0f, 0.0f, 0.0f), 0.0, "derivatives");
  }
}

TEST(UVWGenProjection, PlanarDerivativesAreHalfThePositionDifferentials) {
  Projector g(1);
  g.begin();
  NyraContext rc = at(Vector(0.2f, -0.4f, 1.0f));
  rc.dPdx = Vector(0.2f, -0.1f, 0.0f);
  rc.dPdy = Vector(0.0f, 0.4f, 0.6f);
  bool valid = false;
  expectVector(g.uvw()->getUVWDerivs(rc, valid), Vector(0.1f, 0.25f, 0.3f), 1e-6, "footprint");
}

// Every type's transform matrix is the derivative of its uvw by the world position, through a
// turned and scaled initial transform and a final tex_transform.
TEST(UVWGenProjection, DerivativesAgreeWithFiniteDifferences) {
  const Matrix turn(Vector(0.8f, 0.6f, 0.0f), Vector(-0.6f, 0.8f, 0.0f), Vector(0.0f, 0.0f, 1.5f));
  const Transform initial(turn, Vector(0.3f, -0.2f, 0.1f));
  const Transform final(Matrix(Vector(1.0f, 0.5f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
                        Vector(0.25f, 0.0f, -1.0f));
  const Vector points[] = {Vector(0.7f, 0.4f, 1.3f), Vector(-1.1f, 0.6f, -0.5f), Vector(0.3f, -1.7f, 0.4f)};
  for (int type = 1; type <= 6; ++type) {
    Projector g(type);
    g.set(new DefTransformParam("uvw_transform", initial));
    g.set(new DefTransformParam("tex_transform", final));
    g.begin();
    for (const Vector& p : points) {
      const std::string what = "type " + std::to_string(type);
      const Vector normal(0.3f, 0.9f, 0.2f);
      bool valid = false;
      const Transform t = g.uvw()->getUVWTransform(at(p, normal), valid);
      expectVector(t.offs, g.uvw(at(p, normal)), 1e-6, what + " offset");
      const double h = 1e-3;
      for (int k = 0; k < 3; ++k) {
        Vector step(0.0f, 0.0f, 0.0f);
        step[k] = float(h);
        const Vector fd = (g.uvw(at(p + step, normal)) - g.uvw(at(p - step, normal))) / float(2.0 * h);
        expectVector(t.m.f[k], fd, 2e-3, what + " column " + std::to_string(k));
      }
    }
  }
}

// A transform texture that always answers one transform.
struct FixedTransformTex : PluginBase, TextureTransformInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_TRANSFORM ? static_cast<TextureTransformInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Transform getTexTransform(const NyraContext&) override { return value; }
  Transform value{Matrix(1) * 3.0f, Vector(1.0f, 0.0f, 0.0f)};
};

TEST(UVWGenProjection, AConnectedTransformTextureReplacesTheInitialTransform) {
  FixedTransformTex tex;
  Projector g(1);
  g.set(new DefTransformParam("uvw_transform", Transform(Matrix(1) * 5.0f, Vector(9.0f, 9.0f, 9.0f))));
  g.set(new DefPluginParam("uvw_transform_tex", &tex));
  g.begin();
  bool valid = false;
  const Transform t = g.uvw()->getUVWTransform(at(Vector(0.2f, 0.4f, 0.0f)), valid);
  // (3p + (1, 0, 0)) / 2 + 1/2, with derivatives 3/2.
  expectVector(t.offs, Vector(1.3f, 1.1f, 0.5f), 1e-6, "point");
  expectVector(t.m.f[0], Vector(1.5f, 0.0f, 0.0f), 1e-6, "derivative");
}

// A shade instance on a reference mesh: the reference point is where the surface was.
struct ReferenceInstance : PluginBase, ReferencedSurface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_REFERENCED_SURFACE ? static_cast<ReferencedSurface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void getReferencePoint(Vector& result, const NyraContext&) override { result = reference; }
  Vector reference{0.2f, -0.4f, 1.0f};
};

TEST(UVWGenProjection, AReferenceSurfaceKeepsTheProjectedCoordinates) {
  ReferenceInstance instance;
  Projector g(1);
  g.begin();
  // The scene offset is not added to the reference point, which is absolute.
  g.renderer.frame.sceneOffset = TracePoint(100.0, 0.0, 0.0);
  NyraContext rc = at(Vector(7.0f, 8.0f, 9.0f));
  rc.core = &g.renderer;
  rc.isData.shadeInstance = &instance;
  expectVector(g.uvw(rc), Vector(0.6f, 0.3f, 1.0f), 1e-6, "deformed");
  rc.isData.shadeInstance = nullptr;
  rc.point = TracePoint(-99.8, -0.4, 1.0);
  expectVector(g.uvw(rc), Vector(0.6f, 0.3f, 1.0f), 1e-5, "world point with the offset");
}

// A render view: a camera at (2, 0, 10) looking down -z with a field of view of 1, or orthographic.
struct View {
  View() : inst(library("nyra_RenderView"), "RenderView") {
    inst.set(std::make_unique<DefTransformParam>("transform", Transform(Matrix(1), Vector(2.0f, 0.0f, 10.0f))));
    inst.setFloat("fov", 1.0);
    inst.setFloat("aperture", 0.0);
  }
  Instance inst;
};

// The perspective type with its render-settings pass and its frame, on the renderer's records.
struct Perspective : Projector {
  // Through the private camera of the view, or the scene's camera without one.
  explicit Perspective(View* view = nullptr) : Projector(8) {
    if (view) set(new DefPluginParam("camera_view", view->inst.plugin));
  }
  void pass() {
    auto* settings = inst.as<RenderSettingsInterface>(EXT_RENDER_SETTINGS);
    ASSERT_NE(settings, nullptr);
    settings->writeSettings(&renderer.sequence);
    settings->writeSecondarySettings(&renderer.frame);
    begin();
  }
  void end() { inst.nyra()->frameEnd(&renderer); }
  NyraContext context(const Vector& p) {
    NyraContext rc = at(p);
    rc.core = &renderer;
    return rc;
  }
};

TEST(UVWGenProjection, APrivatePinholeMapsThePointAheadToTheImageCentre) {
  View view;
  Perspective g(&view);
  g.pass();
  // Far from the scene's own camera; the scene is rendered with an offset of its own.
  g.renderer.frame.sceneOffset = TracePoint(-3.0, 0.0, 0.0);
  expectVector(g.uvw(g.context(Vector(5.0f, 0.0f, 4.0f))), Vector(0.5f, 0.5f, 0.0f), 1e-5, "ahead");
  // One pixel scale to the right: the pinhole's tan(fov / 2) spans half the image.
  const float x = float(std::tan(0.5) * 6.0 * 0.5);
  expectVector(g.uvw(g.context(Vector(5.0f + x, 0.0f, 4.0f))), Vector(0.75f, 0.5f, 0.0f), 1e-4, "right");
  // Behind the camera: no image position, (0, 0) on the screen.
  expectVector(g.uvw(g.context(Vector(5.0f + x, 0.0f, 12.0f))), Vector(0.0f, 1.0f, 0.0f), 0.0, "behind");
  g.end();
}

// The pinhole's lens: every lens point sees a point of the focal plane at one image position, and
// a point off it elsewhere.
TEST(CameraModels, ThePinholeLensFocusesOnItsFocalPlane) {
  for (int polygonal : {0, 1}) {
    PinholeCamera cam;
    cam.init(TracePoint(1.0, 2.0, 3.0), Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 1.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f));
    cam.width = 200.0f;
    cam.height = 100.0f;
    cam.pixelSizeX = 0.01f;
    cam.pixelSizeY = -0.01f;
    cam.aperture = 0.5f;
    cam.focusDistance = 4.0f;
    cam.polygonal = polygonal;
    cam.blades = 6;
    cam.bladeRotation = 0.3f;
    cam.anisotropy = 0.2f;
    float sx0 = 0.0f, sy0 = 0.0f;
    cam.pointToScreen(Vector(1.3f, 1.8f, -1.0f), sx0, sy0, 0.0f, 0.0f);
    EXPECT_NEAR(sx0, 100.0f + 0.3f / 4.0f / 0.01f, 1e-3);
    EXPECT_NEAR(sy0, 50.0f + 0.2f / 4.0f / 0.01f, 1e-3);
    float spread = 0.0f;
    for (float s1 : {0.2f, 0.9f})
      for (float s2 : {0.1f, 0.45f, 0.8f}) {
        float sx, sy;
        cam.pointToScreen(Vector(1.3f, 1.8f, -1.0f), sx, sy, s1, s2);
        EXPECT_NEAR(sx, sx0, 1e-3);
        EXPECT_NEAR(sy, sy0, 1e-3);
        cam.pointToScreen(Vector(1.3f, 1.8f, -5.0f), sx, sy, s1, s2);
        float cx, cy;
        cam.pointToScreen(Vector(1.3f, 1.8f, -5.0f), cx, cy, 0.0f, 0.0f);
        spread = std::max(spread, std::fabs(sx - cx) + std::fabs(sy - cy));
      }
    EXPECT_GT(spread, 1.0f) << polygonal;
    float sx = 1.0f, sy = 1.0f;
    cam.pointToScreen(Vector(1.3f, 1.8f, 4.0f), sx, sy, 0.5f, 0.5f);
    EXPECT_EQ(sx, 0.0f);
    EXPECT_EQ(sy, 0.0f);
  }
}

TEST(UVWGenProjection, TheOrthographicFlagWinsAndOtherCameraTypesHaveNoMapping) {
  const LoadedLibrary& settingsLib = library("nyra_Settings");
  for (int cameraType : {0, 1, 3, 6}) {
    for (bool orthographic : {false, true}) {
      SCOPED_TRACE(std::to_string(cameraType) + (orthographic ? " orthographic" : ""));
      View view;
      view.inst.setInt("orthographic", orthographic ? 1 : 0);
      view.inst.setFloat("orthographicWidth", 4.0);
      Instance camera(settingsLib, "SettingsCamera");
      camera.setInt("type", cameraType);
      Perspective g(&view);
      g.set(new DefPluginParam("camera_settings", camera.plugin));
      g.pass();
      // 1 to the right of the camera axis on a view 4 wide: u = 0.75.
      const Vector uvw = g.uvw(g.context(Vector(3.0f, 0.0f, 3.0f)));
      if (orthographic)
        expectVector(uvw, Vector(0.75f, 0.5f, 0.0f), 1e-5, "orthographic");
      else if (cameraType == 0)
        EXPECT_GT(uvw.x, 0.55f);
      else
        expectVector(uvw, Vector(0.0f, 1.0f, 0.0f), 0.0, "no mapping");
      g.end();
    }
  }
}

// A bitmap buffer of a given size.
struct SizedBitmap : PluginBase, BitmapBufferInterface {
  SizedBitmap(int w, int h) : w(w), h(h) {}
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_BITMAP_BUFFER ? static_cast<BitmapBufferInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void getBitmapColor(AColor& result, const float*, int) override { result = AColor(0.0f, 0.0f, 0.0f, 1.0f); }
  void getFilteredBitmapColor(AColor& result, const float*, const float*, int) override {
    result = AColor(0.0f, 0.0f, 0.0f, 1.0f);
  }
  void getBitmapColorBounds(AColor& low, AColor& high) override { low = high = AColor(0.0f, 0.0f, 0.0f, 1.0f); }
  int getWidth() override { return w; }
  int getHeight() override { return h; }
  int w, h;
};

// The uvw transform of a point straight ahead with pixel-sized position differentials: its
// diagonal holds the horizontal and vertical scales.
Transform aheadTransform(Perspective& g) {
  NyraContext rc = g.context(Vector(2.0f, 0.0f, 4.0f));
  rc.dPdx = Vector(1.0f, 0.0f, 0.0f);
  rc.dPdy = Vector(0.0f, -1.0f, 0.0f);
  rc.dir = Vector(0.0f, 0.0f, -1.0f);
  rc.hitDistance = 6.0;
  bool valid = false;
  const Transform t = g.uvw()->getUVWTransform(rc, valid);
  EXPECT_TRUE(valid);
  return t;
}

TEST(UVWGenProjection, FilmGateAndBitmapFit) {
  {
    // A film gate of 1.5 x 1: a private image of 1500 x 1000 pixels.
    View view;
    Perspective g(&view);
    g.inst.setInt("fittype", 1);
    g.inst.setFloat("film_gate_w", 1.5);
    g.pass();
    const Transform t = aheadTransform(g);
    EXPECT_NEAR(t.m.f[0].x, 1.0f / 1500.0f, 1e-9);
    EXPECT_NEAR(t.m.f[1].y, 1.0f / 1000.0f, 1e-9);
    EXPECT_NEAR(t.m.f[2].z, -6.0f, 1e-5);
    g.end();
  }
  {
    // "Match camera resolution" is the render's size, as no fit.
    View view;
    Perspective g(&view);
    g.inst.setInt("fittype", 2);
    g.pass();
    EXPECT_NEAR(aheadTransform(g).m.f[0].x, 1.0f / 640.0f, 1e-9);
  }
  // A bitmap of 400 x 200 on a render of 640 x 480: fh = 1.5, fv = 2/3.
  SizedBitmap bitmap(400, 200);
  for (int fitfill : {0, 1, 2}) {
    SCOPED_TRACE(fitfill);
    View view;
    Perspective g(&view);
    g.set(new DefPluginParam("bitmap", &bitmap));
    g.inst.setInt("fitfill", fitfill);
    g.pass();
    // A point seen at 0.6 of the image height.
    const double t = std::tan(0.5) * 2.0 / 640.0;
    const float y = float(-(0.6 * 480.0 - 240.0) * t * 6.0);
    const Vector uvw = g.uvw(g.context(Vector(2.0f, y, 4.0f)));
    EXPECT_NEAR(uvw.y, fitfill == 1 ? 0.35f : 0.4f, 1e-4);
    const Transform m = aheadTransform(g);
    EXPECT_NEAR(m.m.f[1].y, fitfill == 1 ? 1.5f / 480.0f : 1.0f / 480.0f, 1e-8);
    EXPECT_NEAR(m.m.f[0].x, fitfill == 2 ? (2.0f / 3.0f) / 640.0f : 1.0f / 640.0f, 1e-8);
  }
}

TEST(UVWGenProjection, GatesAndBitmapsWithoutASizeMakeNoFit) {
  SizedBitmap empty(0, 200);
  View view;
  Perspective g(&view);
  g.set(new DefPluginParam("bitmap", &empty));
  g.inst.setInt("fittype", 1);
  g.inst.setFloat("film_gate_w", 0.0);
  g.inst.setInt("fitfill", 1);
  g.pass();
  const Transform t = aheadTransform(g);
  EXPECT_NEAR(t.m.f[0].x, 1.0f / 640.0f, 1e-9);
  EXPECT_NEAR(t.m.f[1].y, 1.0f / 480.0f, 1e-9);
  int warnings = 0;
  for (size_t i = 0; i < g.renderer.progress.lines.size(); ++i)
    if (g.renderer.progress.levels[i] == 19998) ++warnings;
  EXPECT_EQ(warnings, 2);
}

TEST(UVWGenProjection, ATinyFieldOfViewIsReportedOncePerFrame) {
  View view;
  view.inst.setFloat("fov", 0.005);
  Perspective g(&view);
  g.pass();
  g.end();
  g.frame();
  g.end();
  int said = 0;
  for (const std::string& line : g.renderer.progress.lines)
    if (line == "Camera FOV is too small, possible round-off errors.\n") ++said;
  EXPECT_EQ(said, 2);
}

TEST(UVWGenProjection, TheSceneCameraMapsWithoutACameraView) {
  // The renderer's frame camera: at the origin looking down -z, field of view 1 on 640 x 480.
  Perspective g;
  g.renderer.frame.fov = 1.0f;
  g.renderer.frame.bmpWidth = 640;
  g.renderer.frame.bmpHeight = 480;
  g.pass();
  const double t = std::tan(0.5) * 2.0 / 640.0;
  // The point seen at pixel (480, 120).
  const Vector p(float((480.0 - 320.0) * t * 5.0), float((240.0 - 120.0) * t * 5.0), -5.0f);
  expectVector(g.uvw(g.context(p)), Vector(0.75f, 0.75f, 0.0f), 1e-5, "seen");
  // Behind the camera there is no image position.
  bool valid = true;
  const Transform behind = g.uvw()->getUVWTransform(g.context(Vector(0.0f, 0.0f, 5.0f)), valid);
  EXPECT_FALSE(valid);
  expectVector(behind.offs, Vector(0.0f, 0.0f, 0.0f), 0.0, "zero transform");
  g.end();
}

TEST(ProjectionRecords, SequenceAndFrameRecordsCopyWhole) {
  NyraSequenceData sequence;
  sequence.numThreads = 3;
  sequence.dof.sides_num = 7;
  NyraSequenceData copy(sequence);
  EXPECT_EQ(copy.numThreads, 3);
  EXPECT_EQ(copy.dof.sides_num, 7);
  NyraFrameData frame;
  frame.reset();
  frame.fov = 0.25f;
  frame.sceneOffset = TracePoint(1.0, 2.0, 3.0);
  NyraFrameData other;
  other = frame;
  EXPECT_EQ(other.fov, 0.25f);
  EXPECT_EQ(other.sceneOffset.z, 3.0);
}

}  // namespace
}  // namespace NyraUVWTest
