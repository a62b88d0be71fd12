// A render of geometry plug-ins through the settings library's ray server: rectangles that hand
// their triangles to the render's server, one of them to the environment geometry, seen by a
// camera at the origin against SettingsEnvironment's background.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_buffer.h"
#include "core/records.h"
#include "render/progress_callbacks.h"
#include "render/renderers.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"

namespace {

using namespace NUtils;

std::string pluginDir() {
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  return dir ? dir : "plugins";
}

class OriginCamera : public BasicNyraRenderer {
public:
  void setupFrameData(NyraFrameData* frame, NyraSequenceData* sequence) override {
    BasicNyraRenderer::setupFrameData(frame, sequence);
    frame->camToWorld = TraceTransform(Transform(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)), Vector(0.0f, 0.0f, 0.0f)));
    frame->fov = 1.0f;
  }
};

constexpr int w = 32, h = 24;

// Renders the wall and the far rectangle with the given number of environment objects declared;
// checks every pixel against want(x, y).
template <class Want>
void renderAndCheck(int environmentObjects, Want want) {
  NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
  RegionDoneCallback* sink = nfb->newRegionDoneCallback(1);
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  auto set = [&](NyraPlugin* plugin, NyraPluginParameter* p) {
    params.emplace_back(p);
    plugin->setParameter(p);
  };
  {
    OriginCamera renderer;
    ASSERT_TRUE(renderer.load_library((pluginDir() + "/nyra_Settings.so").c_str()));
    ASSERT_TRUE(renderer.load_library((std::string(NYRA_RAY_GEOMETRY_PLUGIN_DIR) + "/nyra_TestRayGeometry.so").c_str()));
    NyraPlugin* output = renderer.new_plugin("SettingsOutput", L"/output");
    NyraPlugin* environment = renderer.new_plugin("SettingsEnvironment", L"/environment");
    NyraPlugin* raycaster = renderer.new_plugin("SettingsRaycaster", L"/raycaster");
    NyraPlugin* wall = renderer.new_plugin("TestRectangle", L"/wall");
    NyraPlugin* far = renderer.new_plugin("TestRectangle", L"/far");
    ASSERT_TRUE(output && environment && raycaster && wall && far);
    set(output, new DefIntParam("img_width", w));
    set(output, new DefIntParam("img_height", h));
    set(environment, new DefColorParam("bg_color", Color(0.0f, 0.0f, 1.0f)));
    set(environment, new DefIntParam("num_environment_objects", environmentObjects));
    // The left half of the view: red scene geometry.
    set(wall, new DefRealParam("x0", -100.0f));
    set(wall, new DefRealParam("x1", 0.0f));
    set(wall, new DefRealParam("y0", -100.0f));
    set(wall, new DefRealParam("y1", 100.0f));
    set(wall, new DefRealParam("z", -5.0f));
    set(wall, new DefColorParam("color", Color(1.0f, 0.0f, 0.0f)));
    // The upper right quarter: green environment geometry.
    set(far, new DefRealParam("x0", 0.0f));
    set(far, new DefRealParam("x1", 100.0f));
    set(far, new DefRealParam("y0", 0.0f));
    set(far, new DefRealParam("y1", 100.0f));
    set(far, new DefRealParam("z", -5.0f));
    set(far, new DefColorParam("color", Color(0.0f, 1.0f, 0.0f)));
    set(far, new DefIntParam("environment", 1));

    renderer.setMainRegionSink(sink);
    renderer.render();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!renderer.is_render_finished() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(renderer.is_render_finished());
  }
  ASSERT_EQ(nfb->getWidth(), w);
  ASSERT_EQ(nfb->getHeight(), h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Color c = want(x, y);
      float rgba[4] = {-1, -1, -1, -1};
      ASSERT_TRUE(nfb->getColor(x, y, rgba));
      ASSERT_NEAR(rgba[0], c.r, 1e-5) << x << "," << y;
      ASSERT_NEAR(rgba[1], c.g, 1e-5) << x << "," << y;
      ASSERT_NEAR(rgba[2], c.b, 1e-5) << x << "," << y;
    }
  }
  nfb->deleteRegionDoneCallback(sink);
  deleteDefaultNyraNFB(nfb);
}

const Color red(1.0f, 0.0f, 0.0f), green(0.0f, 1.0f, 0.0f), blue(0.0f, 0.0f, 1.0f);

TEST(SettingsRender, GeometryAndEnvironmentGeometryAreTracedThroughTheHostedRayServer) {
  // The left half is the scene's wall; rays leaving to the right see the environment rectangle
  // in the upper quarter, the background below it.
  renderAndCheck(1, [](int x, int y) { return x < w / 2 ? red : y < h / 2 ? green : blue; });
}

TEST(SettingsRender, WithoutEnvironmentObjectsThereIsNoEnvironmentGeometry) {
  // The far rectangle finds no environment geometry to join: the right half is background.
  renderAndCheck(0, [](int x, int) { return x < w / 2 ? red : blue; });
}

// Keeps every line of a render's log.
class LineRecorder : public SimplifiedProgressCallback {
public:
  void WriteLine(const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(text);
  }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }

private:
  std::mutex mutex;
  std::vector<std::string> lines;
};

// A render of the settings library's plug-ins into a frame buffer, its log kept: the renderer with
// the library loaded and the output settings of a width x height image.
struct LoggedRender {
  LoggedRender() : nfb(newDefaultNyraNFB(nullptr, 0)), sink(nfb->newRegionDoneCallback(1)) {}
  ~LoggedRender() {
    renderer.reset();
    nfb->deleteRegionDoneCallback(sink);
    deleteDefaultNyraNFB(nfb);
  }
  // False when the library cannot be loaded.
  bool begin(int width, int height) {
    renderer = std::make_unique<BasicNyraRenderer>();
    if (!renderer->load_library((pluginDir() + "/nyra_Settings.so").c_str())) return false;
    NyraPlugin* output = renderer->new_plugin("SettingsOutput", L"/output");
    if (!output) return false;
    values.push_back(std::make_shared<DefIntParam>("img_width", width));
    values.push_back(std::make_shared<DefIntParam>("img_height", height));
    for (const auto& v : values) output->setParameter(v.get());
    return true;
  }
  // Renders and waits up to a minute; answers whether the render finished. The renderer then goes.
  bool render() {
    renderer->setMainRegionSink(sink);
    renderer->set_progress_callback(&log);
    renderer->render();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!renderer->is_render_finished() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool finished = renderer->is_render_finished();
    renderer->set_progress_callback(nullptr);
    renderer.reset();
    return finished;
  }

  NyraNFB* nfb;
  RegionDoneCallback* sink;
  LineRecorder log;
  std::unique_ptr<BasicNyraRenderer> renderer;
  std::vector<std::shared_ptr<NyraPluginParameter>> values;
};

TEST(SettingsRender, ImageSizesThatCannotBeRenderedEndTheRenderWithOneErrorLine) {
  struct Case {
    int width, height;
    const char* line;
  };
  const Case cases[] = {
      {0, 24, "The image size 0 x 24 is not positive; nothing is rendered"},
      {-1, 24, "The image size -1 x 24 is not positive; nothing is rendered"},
      {32, -2147483647 - 1, "The image size 32 x -2147483648 is not positive; nothing is rendered"},
      {100000, 100000, "An image of 100000 x 100000 pixels does not fit in memory; nothing is rendered"},
      {2147483647, 2147483647,
       "An image of 2147483647 x 2147483647 pixels does not fit in memory; nothing is rendered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LoggedRender r;
    ASSERT_TRUE(r.begin(c.width, c.height));
    ASSERT_TRUE(r.render());
    EXPECT_EQ(r.log.GetDone(), 1);
    const std::vector<std::string> lines = r.log.taken();
    int errors = 0, images = 0;
    for (const std::string& line : lines) {
      errors += line.find("nothing is rendered") != std::string::npos;
      images += line.rfind("Rendering image", 0) == 0;
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(images, 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
    EXPECT_EQ(r.log.GetTotal(), 0) << "no bucket total is reported";
    EXPECT_EQ(r.nfb->getWidth(), 0);
  }
}

// A number of the environment, the DMC sampler, the shutter or the colour mapping that is not
// finite, or a background colour whose multiple is not, refuses the render with one error line
// naming the plug-in, the number and its value: no pixel of the image is rendered. So does a
// multiplier the colour mapping's curves cannot take, a gamma its output cannot invert, or a
// shutter window that is turned round or so far from the frame that its times lose the frame's.
TEST(SettingsRender, NumbersThatAreNotFiniteRefuseTheRenderWithOneLine) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* type;
    std::vector<std::shared_ptr<NyraPluginParameter>> values;
    const char* what;
    const char* reason = "is not finite";
  };
  const auto real = [](const char* name, float v) { return std::make_shared<DefRealParam>(name, v); };
  const auto color = [](const char* name, float v) { return std::make_shared<DefColorParam>(name, Color(v, v, v)); };
  const Case cases[] = {
      {"SettingsEnvironment", {real("bg_mult", inf)}, "bg_mult inf"},
      {"SettingsEnvironment", {color("bg_color", nan)}, "bg_color (nan, nan, nan)"},
      {"SettingsEnvironment", {std::make_shared<DefIntParam>("use_gi", 1), real("gi_mult", inf)}, "gi_mult inf"},
      {"SettingsEnvironment", {color("bg_color", 1e30f), real("bg_mult", 1e30f)},
       "background (inf, inf, inf) from bg_color (1e+30, 1e+30, 1e+30) and bg_mult 1e+30"},
      {"SettingsDMCSampler", {real("adaptive_amount", nan)}, "adaptive_amount nan"},
      {"SettingsMotionBlur", {real("duration", nan)}, "duration nan"},
      {"SettingsMotionBlur", {real("interval_center", inf)}, "interval_center inf"},
      {"SettingsMotionBlur", {real("duration", -1.0f)}, "duration -1", "is negative"},
      {"SettingsMotionBlur", {real("duration", 1e30f)}, "duration 1e+30", "is more than 1e+06 frames"},
      {"SettingsMotionBlur", {real("interval_center", -1e30f)}, "interval_center -1e+30",
       "is more than 1e+06 frames from the frame"},
      {"SettingsColorMapping", {real("clamp_level", inf)}, "clamp_level inf"},
      {"SettingsColorMapping", {real("dark_mult", -0.5f)}, "dark_mult -0.5", "is negative"},
      {"SettingsColorMapping", {real("bright_mult", -2.0f)}, "bright_mult -2", "is negative"},
      {"SettingsColorMapping", {real("gamma", 0.0f)}, "gamma 0", "is not positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggedRender r;
    ASSERT_TRUE(r.begin(w, h));
    NyraPlugin* checked = r.renderer->new_plugin(c.type, L"/checked");
    ASSERT_TRUE(checked);
    for (const auto& v : c.values) checked->setParameter(v.get());
    // The render control's instances have no name of their own.
    const std::string label =
        std::string(c.type) + " (instance " + std::to_string(static_cast<Plugin*>(checked)->getInstanceID()) + ")";
    ASSERT_TRUE(r.render());
    const std::vector<std::string> lines = r.log.taken();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("nothing is rendered") != std::string::npos; }),
              1);
    const std::string line = label + ": " + c.what + " " + c.reason + "; nothing is rendered";
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    EXPECT_EQ(r.nfb->getWidth(), 0);
  }
}

// A mode the colour mapping or the irradiance map does not know is said in one warning at render
// begin, and the render goes on with the default's.
TEST(SettingsRender, ModesThatAreNotKnownAreSaidOnce) {
  struct Setting {
    const char* type;
    const char* name;
    int value;
  };
  struct Case {
    std::vector<Setting> settings;
    const char* line;
  };
  const std::vector<Setting> mapGI = {{"SettingsGI", "on", 1}, {"SettingsGI", "primary_engine", 0}};
  const auto with = [&](Setting s) {
    std::vector<Setting> all = mapGI;
    all.push_back(s);
    return all;
  };
  const Case cases[] = {
      {{{"SettingsColorMapping", "type", 9}}, "SettingsColorMapping type 9 is no mapping type; Linear (0) is used"},
      {with({"SettingsIrradianceMap", "lookup_mode", 7}),
       "SettingsIrradianceMap lookup_mode 7 is no mode; the density-based look-up (3) is used"},
      {with({"SettingsIrradianceMap", "interpolation_mode", -1}),
       "SettingsIrradianceMap interpolation_mode -1 is no mode; the weighted average (0) is used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LoggedRender r;
    ASSERT_TRUE(r.begin(w, h));
    for (const Setting& s : c.settings) {
      std::wstring name = L"/";
      for (const char* t = s.type; *t; ++t) name += wchar_t(*t);
      NyraPlugin* plugin = r.renderer->find_plugin(name);
      if (!plugin) plugin = r.renderer->new_plugin(s.type, name);
      ASSERT_TRUE(plugin);
      r.values.push_back(std::make_shared<DefIntParam>(s.name, s.value));
      plugin->setParameter(r.values.back().get());
    }
    ASSERT_TRUE(r.render());
    const std::vector<std::string> lines = r.log.taken();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1);
    EXPECT_EQ(r.nfb->getWidth(), w) << "the image is rendered";
  }
}

}  // namespace
