// What the settings library's tests share: the loaded library and its descriptors, a parameter
// table check, instances, a logging sequence record and a render of settings instances.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/records.h"
#include "core/render_settings.h"
#include "render/renderers.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"
#include "sdk/region/region_done.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace settings_testing {

using namespace NUtils;

// The directory comes from NYRA_PLUGIN_DIR when that is set; otherwise it is the relative
// "plugins", so the test program then has to run from the directory that holds it.
inline std::string pluginDir() {
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  return dir ? dir : "plugins";
}

// The library, loaded once for the test program.
inline PluginLibDesc* settingsLibrary() {
  // The static initialiser runs once, so a failed load is remembered as null and not tried again.
  // The handle is not closed, which keeps the descriptors' code mapped until the program ends.
  static PluginLibDesc* lib = [] {
    // RTLD_NOW makes an unresolved symbol fail the load here instead of in the middle of a test.
    void* handle = dlopen((pluginDir() + "/nyra_Settings.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return static_cast<PluginLibDesc*>(nullptr);
    auto get = reinterpret_cast<PluginLibDesc* (*)()>(dlsym(handle, "getLibDesc"));
    return get ? get() : nullptr;
  }();
  return lib;
}

// Enumeration goes on while the callback returns 1. With stopAfter 2 the second descriptor gets a
// 0 and ends it; the default -1 can never equal a size, so nothing is cut short.
inline std::vector<PluginDesc*> descriptors(int stopAfter = -1) {
  struct Collect : EnumPluginDescCallback {
    std::vector<PluginDesc*> seen;
    int stopAfter;
    int enumDesc(PluginDesc* desc) override {
      seen.push_back(desc);
      return static_cast<int>(seen.size()) == stopAfter ? 0 : 1;
    }
  } collect;
  collect.stopAfter = stopAfter;
  settingsLibrary()->enumDescs(&collect);
  return collect.seen;
}

// Gives null for an unknown name. The cast is unchecked, so the name has to belong to a descriptor
// that really is a NyraPluginDesc.
inline NyraPluginDesc* descriptor(const char* name) {
  for (PluginDesc* d : descriptors())
    if (std::strcmp(d->getName(), name) == 0) return static_cast<NyraPluginDesc*>(d);
  return nullptr;
}

// One declared parameter: kind, count, default as text (colours "(r g b)", "none" for a texture or
// plug-in without one), description and hints (null: none).
struct Row {
  const char* name;
  int type;
  int count;
  const char* value;
  const char* description;
  const char* hints;
};

// Reals go through %g, which keeps six significant digits: pi/4 prints as 0.785398 and 1e18 as
// 1e+18. Table rows have to be written in that form.
inline std::string defaultText(const NyraParamDecl& d) {
  char buf[64];
  switch (d.type) {
    case paramtype_int:
    case paramtype_bool: return std::to_string(d.intValue);
    case paramtype_float: std::snprintf(buf, sizeof buf, "%g", static_cast<double>(d.floatValue)); return buf;
    case paramtype_double: std::snprintf(buf, sizeof buf, "%g", d.doubleValue); return buf;
    // The quotes keep a declared empty string apart from no string at all, which prints as null.
    case paramtype_string: return d.hasStringValue ? "\"" + d.stringValue + "\"" : "null";
    case paramtype_color:
      std::snprintf(buf, sizeof buf, "(%g %g %g)", static_cast<double>(d.colorValue.color.r),
                    static_cast<double>(d.colorValue.color.g), static_cast<double>(d.colorValue.color.b));
      return buf;
    case paramtype_texture:
    case paramtype_object: return d.hasDefault ? "?" : "none";
    default: return "?";
  }
}

// The rows are compared by position, so they have to follow the declaration order. A failed ASSERT
// leaves only this function, and the calling test goes on.
inline void expectTable(const char* type, const std::vector<Row>& rows) {
  NyraPluginDesc* desc = descriptor(type);
  ASSERT_NE(desc, nullptr) << type;
  ASSERT_NE(desc->paramListDesc, nullptr);
  const NyraParameterListDesc& list = *desc->paramListDesc;
  ASSERT_EQ(list.getParamCount(), static_cast<int>(rows.size())) << type;
  for (size_t i = 0; i < rows.size(); i++) {
    const NyraParamDecl& d = list.getParamDecl(static_cast<int>(i));
    const Row& r = rows[i];
    SCOPED_TRACE(std::string(type) + "." + r.name);
    EXPECT_EQ(d.name, r.name);
    EXPECT_EQ(d.type, r.type);
    EXPECT_EQ(d.count, r.count);
    EXPECT_EQ(defaultText(d), r.value);
    // Presence is compared before the text, so an unexpected description fails even where the row
    // has null and the text comparison is skipped.
    EXPECT_EQ(d.hasDescription, r.description != nullptr);
    if (r.description) {
      EXPECT_EQ(d.description, r.description);
    }
    EXPECT_EQ(d.hasHints, r.hints != nullptr);
    if (r.hints) {
      EXPECT_EQ(d.hints, r.hints);
    }
  }
}

inline constexpr int I = paramtype_int, F = paramtype_float, D = paramtype_double, B = paramtype_bool,
                     S = paramtype_string, C = paramtype_color, T = paramtype_texture, P = paramtype_object;

// An instance of a settings type, deleted through its descriptor.
struct Instance {
  NyraPluginDesc* desc;
  Plugin* plugin;
  // desc is declared before plugin and so is initialised first; the plugin initialiser depends on
  // that. An unknown type leaves both null.
  explicit Instance(const char* type) : desc(descriptor(type)), plugin(desc ? desc->newPlugin(nullptr) : nullptr) {}
  ~Instance() {
    if (desc) desc->deletePlugin(plugin);
  }
  NyraPluginInterface* nyra() { return static_cast<NyraPluginInterface*>(plugin->newInterface(0x7776FFFF)); }
  RenderSettingsInterface* settings() {
    return static_cast<RenderSettingsInterface*>(plugin->newInterface(0x77770010));
  }
};

// What a render hands its region-done callback: the image size and the buckets.
class BucketSink : public RegionDoneCallback {
public:
  // Both callbacks take this lock, so they may arrive from several threads at once.
  std::mutex lock;
  int width = 0, height = 0;
  std::vector<std::vector<int>> buckets;
  void imageSize(int w, int h) override {
    std::lock_guard<std::mutex> guard(lock);
    width = w;
    height = h;
  }
  void markRegion(const Color&, int, int x0, int y0, int x1, int y1) override {
    std::lock_guard<std::mutex> guard(lock);
    buckets.push_back({x0, y0, x1, y1});
  }
};

// Renders one frame of a scene of the settings instances with the given values.
inline void renderWith(RegionDoneCallback& sink, const std::vector<std::pair<const char*, std::vector<NyraPluginParameter*>>>& scene) {
  // The renderer is local, so it is gone before the caller's sink and parameters are.
  BasicNyraRenderer renderer;
  ASSERT_TRUE(renderer.load_library((pluginDir() + "/nyra_Settings.so").c_str()));
  for (const auto& [type, values] : scene) {
    NyraPlugin* plugin = renderer.new_plugin(type, L"/settings");
    ASSERT_NE(plugin, nullptr) << type;
    for (NyraPluginParameter* p : values) plugin->setParameter(p);
  }
  // The sink goes in before render() so that it is in place for the first region.
  renderer.setMainRegionSink(&sink);
  renderer.render();
  // The wait keeps delivering Qt events on this thread and gives up after 30 seconds, so a stuck
  // render fails the test instead of hanging it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!renderer.is_render_finished() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(renderer.is_render_finished());
}

// The far corner is exclusive: a bucket {0, 0, 4, 3} adds 4 * 3 = 12 pixels. Overlaps count twice.
// The list is read without the lock, so call this after the render has finished.
inline int coveredArea(const BucketSink& sink) {
  int covered = 0;
  for (const auto& b : sink.buckets) covered += (b[2] - b[0]) * (b[3] - b[1]);
  return covered;
}

// A sequence record as the core gives one, with a log.
struct LoggedSequence : NyraSequenceData {
  struct Log : NUtils::testing::QuietProgressCallback {
    std::vector<std::string> lines;
    // Lines are cut at 255 characters and keep their trailing newline, so expected texts must
    // include it.
    int logInfo(const char* format, ...) override {
      va_list args;
      va_start(args, format);
      char buf[256];
      std::vsnprintf(buf, sizeof buf, format, args);
      va_end(args);
      lines.push_back(buf);
      return 1;
    }
  } log;
  // progress points into this very object, so hand the record on by reference: a copy would go on
  // logging to the original.
  LoggedSequence() { progress = &log; }
};

}  // namespace settings_testing
