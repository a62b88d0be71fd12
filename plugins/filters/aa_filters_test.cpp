// The filter library as the plug-in manager sees it, and the weights of its kernels.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/camera.h"
#include "core/records.h"
#include "core/render_settings.h"
#include "sdk/interfaces/nyra_plugin.h"
#include <memory>

#include "plugins/filters/kernels.h"
#include "sdk/params/params.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;

// Loads the library once, on the first call, and keeps the result, a null from a failed load
// included. The handle is not closed, because the descriptors handed out live in the library.
PluginLibDesc* library() {
  static PluginLibDesc* lib = [] {
    void* handle = dlopen(NYRA_FILTERS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return static_cast<PluginLibDesc*>(nullptr);
    auto get = reinterpret_cast<PluginLibDesc* (*)()>(dlsym(handle, "getLibDesc"));
    return get ? get() : nullptr;
  }();
  return lib;
}

// Gathers the descriptors in the library's own order; the callback returns 1 to go on to the next.
// The library must have loaded, as its pointer is used unchecked.
std::vector<PluginDesc*> descriptors() {
  struct Collect : EnumPluginDescCallback {
    std::vector<PluginDesc*> seen;
    int enumDesc(PluginDesc* desc) override {
      seen.push_back(desc);
      return 1;
    }
  } collect;
  library()->enumDescs(&collect);
  return collect.seen;
}

// Null when no descriptor has that exact name.
NyraPluginDesc* descriptor(const char* name) {
  for (PluginDesc* d : descriptors())
    if (std::strcmp(d->getName(), name) == 0) return static_cast<NyraPluginDesc*>(d);
  return nullptr;
}

TEST(AAFilters, LibraryListsNineFiltersNewestFirst) {
  PluginLibDesc* lib = library();
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_STREQ(lib->getName(), "Filters");
  EXPECT_STREQ(lib->getDescription(), "AA filters for Nyra");
  // With a null callback the call only returns the count.
  EXPECT_EQ(lib->enumDescs(nullptr), 9);
  const std::vector<std::pair<const char*, PluginID>> expected = {
      {"FilterMitNet", 2010092707},     {"FilterCookVariable", 2010051101}, {"FilterGaussian", 2007020101},
      {"FilterSinc", 2005052606},       {"FilterCatmullRom", 2005052605},   {"FilterLanczos", 2005052604},
      {"FilterTriangle", 2005052603},   {"FilterBox", 2005052602},          {"FilterArea", 2005052601}};
  const std::vector<PluginDesc*> seen = descriptors();
  // A fatal check, since the loop below indexes both lists by the same i.
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); i++) {
    EXPECT_STREQ(seen[i]->getName(), expected[i].first);
    EXPECT_EQ(seen[i]->getPluginID(), expected[i].second);
    // The first two ids are those under which Filter below asks for the RenderSettingsInterface
    // and the NyraPluginInterface; the third must be refused.
    EXPECT_TRUE(seen[i]->supportsInterface(0x77770010));
    EXPECT_TRUE(seen[i]->supportsInterface(0x7776FFFF));
    EXPECT_FALSE(seen[i]->supportsInterface(0x77770004));
  }
}

// Compares each plug-in's parameters with the expected name, type, default as text and
// description. Defaults are in short decimal form, so 4.0 reads 4 and a third reads 0.333333; blur
// and ringing have no description, hence the null. FilterCatmullRom must have an empty table.
TEST(AAFilters, ParameterTables) {
  using plugin_testing::F;
  const plugin_testing::LoadedLibrary lib(NYRA_FILTERS_LIBRARY);
  for (const char* type : {"FilterArea", "FilterBox", "FilterTriangle", "FilterLanczos"})
    plugin_testing::expectTable(lib, type, {{"size", F, -1, "1.5", "Filter width"}});
  plugin_testing::expectTable(lib, "FilterSinc", {{"size", F, -1, "4", "Filter width"}});
  plugin_testing::expectTable(lib, "FilterGaussian", {{"size", F, -1, "3", "Filter width"}});
  plugin_testing::expectTable(lib, "FilterCookVariable", {{"size", F, -1, "3", "Filter width"}});
  plugin_testing::expectTable(lib, "FilterCatmullRom", {});
  plugin_testing::expectTable(lib, "FilterMitNet", {{"size", F, -1, "4", "Filter width"},
                                                    {"blur", F, -1, "0.333333", nullptr},
                                                    {"ringing", F, -1, "0.333333", nullptr}});
}

// An instance whose settings are written into a sequence record; its image filter is the kernel.
struct Filter {
  NyraPluginDesc* desc;
  Plugin* plugin;
  NyraSequenceData sequence;
  // Owns the parameters set on the plug-in. They are held by pointer so that their addresses stay
  // put when the vector grows.
  std::vector<std::unique_ptr<NyraPluginParameter>> values;
  // desc is declared before plugin and so is ready when plugin is made from it. An unknown type
  // leaves plugin null and the settings unwritten, so tests check plugin before they use the
  // kernel.
  Filter(const char* type, std::vector<std::pair<const char*, float>> params)
      : desc(descriptor(type)), plugin(desc ? desc->newPlugin(nullptr) : nullptr) {
    if (!plugin) return;
    auto* nyra = static_cast<NyraPluginInterface*>(plugin->newInterface(0x7776FFFF));
    // Values go in before writeSettings, which caches them and derives the kernel from the cached
    // numbers.
    for (auto& [name, v] : params) {
      values.push_back(std::make_unique<DefRealParam>(name, v));
      nyra->setParameter(values.back().get());
    }
    static_cast<RenderSettingsInterface*>(plugin->newInterface(0x77770010))->writeSettings(&sequence);
  }
  // The body runs before the members are destroyed, so the plug-in goes while its parameter values
  // still exist. The kernel goes with it, so no kernel pointer may be used after this.
  ~Filter() {
    if (desc) desc->deletePlugin(plugin);
  }
};

TEST(AAFilters, KernelWeights) {
  // One weight to check: the plug-in, the parameters that differ from their defaults, the radius
  // expected from the width, the offset and the weight there.
  struct Case {
    const char* type;
    std::vector<std::pair<const char*, float>> params;
    float radius;
    double x, y;
    float weight;
  };
  // For the Cook kernel of width 1.5: the radius is 0.75 and its square 0.5625.
  const double e = std::exp(-0.5625f);
  // The offsets sit at centres, rims and just past them, where a wrong comparison shows. The disc
  // leaves out (0.6, 0.6) because 0.36 + 0.36 = 0.72 exceeds 0.5625. For FilterMitNet with blur 1
  // and ringing 0, an offset of 1 in radius 2 gives t = 1, and the outer cubic gives -1 + 6 - 12 +
  // 8 = 1.
  const std::vector<Case> cases = {
      // Box: lower bounds in, upper bounds out.
      {"FilterBox", {}, 0.75f, 0.0, 0.0, 1.0f},
      {"FilterBox", {}, 0.75f, 0.75, 0.0, 0.0f},
      {"FilterBox", {}, 0.75f, -0.75, 0.0, 1.0f},
      {"FilterBox", {}, 0.75f, 0.5, -0.75, 1.0f},
      {"FilterBox", {{"size", 1.0f}}, 0.5f, 0.49, 0.49, 1.0f},
      // Area: the disc's boundary is in.
      {"FilterArea", {}, 0.75f, 0.75, 0.0, 1.0f},
      {"FilterArea", {}, 0.75f, 0.6, 0.6, 0.0f},
      // Triangle: 1 - r/R, 0 at the rim.
      {"FilterTriangle", {}, 0.75f, 0.0, 0.0, 1.0f},
      {"FilterTriangle", {}, 0.75f, 0.375, 0.0, 0.5f},
      {"FilterTriangle", {}, 0.75f, 0.75, 0.0, 0.0f},
      // Lanczos and sinc: 1 at the centre, 0 beyond R.
      {"FilterLanczos", {}, 0.75f, 0.0, 0.0, 1.0f},
      {"FilterLanczos", {}, 0.75f, 0.375, 0.0, float(std::sin(kFilterPi / 2) / (kFilterPi / 2))},
      {"FilterLanczos", {}, 0.75f, 0.8, 0.0, 0.0f},
      {"FilterSinc", {}, 2.0f, 0.0, 0.0, 1.0f},
      {"FilterSinc", {}, 2.0f, 1.0, 0.0, float(std::sin(kFilterPi) / kFilterPi * std::sin(kFilterPi / 2) / (kFilterPi / 2))},
      {"FilterSinc", {}, 2.0f, 2.1, 0.0, 0.0f},
      // Mitchell-Netravali, six times the cubic: 6 - 2/3 at the centre, 0 at the rim.
      {"FilterMitNet", {}, 2.0f, 0.0, 0.0, 6.0f - 2.0f / 3.0f},
      {"FilterMitNet", {}, 2.0f, 2.0, 0.0, 0.0f},
      {"FilterMitNet", {{"size", 2.0f}}, 1.0f, 1.0, 0.0, 0.0f},
      {"FilterMitNet", {{"blur", 0.0f}, {"ringing", 0.5f}}, 2.0f, 1.0, 0.0, 0.0f},
      {"FilterMitNet", {{"blur", 1.0f}, {"ringing", 0.0f}}, 2.0f, 1.0, 0.0, 1.0f},
      // Catmull-Rom: 1 at the centre, 0 at 1 and from 2 on, negative between.
      {"FilterCatmullRom", {}, 2.0f, 0.0, 0.0, 1.0f},
      {"FilterCatmullRom", {}, 2.0f, 1.0, 0.0, 0.0f},
      {"FilterCatmullRom", {}, 2.0f, 1.5, 0.0, -0.0625f},
      {"FilterCatmullRom", {}, 2.0f, 2.0, 0.0, 0.0f},
      // Cook: e^-r2 - e^-R2.
      {"FilterCookVariable", {}, 1.5f, 0.0, 0.0, float(1.0 - double(std::exp(-2.25f)))},
      {"FilterCookVariable", {}, 1.5f, 1.5, 0.0, 0.0f},
      {"FilterCookVariable", {{"size", 1.5f}}, 0.75f, 0.0, 0.0, float(1.0 - e)},
      // Gaussian of width 3: sigma 0.75, no cut-off.
      {"FilterGaussian", {}, 1.5f, 0.0, 0.0, float(1.0 / (2.0 * 0.5625 * 3.1415927f))},
      {"FilterGaussian", {}, 1.5f, 0.75, 0.0, float(double(std::exp(-0.5f)) / (2.0 * 0.5625 * 3.1415927f))},
      {"FilterGaussian", {}, 1.5f, 3.0, 0.0, float(double(std::exp(-8.0f)) / (2.0 * 0.5625 * 3.1415927f))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    // A new instance per case, so no parameter or derived value carries over from the one before.
    Filter f(c.type, c.params);
    ASSERT_NE(f.plugin, nullptr);
    ImageFilter* kernel = f.sequence.imageFilter;
    ASSERT_NE(kernel, nullptr);
    EXPECT_FLOAT_EQ(kernel->getRadius(), c.radius);
    // The tolerance is absolute because many expected weights are 0, where a relative one would
    // leave no room for rounding. It is still far below the smallest nonzero weight, about 9.5e-5
    // for the Gaussian at 3.
    EXPECT_NEAR(kernel->getWeight(c.x, c.y), c.weight, 2e-6);
  }
}

// The frame's caching of the parameters, after the settings were written, leaves each kernel its
// half width (the Gaussian's and the Cook kernel's radius is also their width's cache).
TEST(AAFilters, TheRadiusStaysHalfTheWidthWhenTheParametersAreCachedAgain) {
  const std::vector<std::pair<const char*, float>> cases = {{"FilterBox", 0.75f},         {"FilterLanczos", 0.75f},
                                                            {"FilterGaussian", 1.5f},     {"FilterCookVariable", 1.5f},
                                                            {"FilterMitNet", 2.0f},       {"FilterCatmullRom", 2.0f}};
  for (const auto& [type, radius] : cases) {
    SCOPED_TRACE(type);
    Filter f(type, {});
    ASSERT_NE(f.plugin, nullptr);
    ImageFilter* kernel = f.sequence.imageFilter;
    ASSERT_NE(kernel, nullptr);
    // Taken before the second caching, as the value to compare with afterwards.
    const float centre = kernel->getWeight(0.0, 0.0);
    // Caches without writing the settings again. For FilterGaussian this puts the width 3 back
    // into radius, while getRadius() must still answer 1.5.
    static_cast<NyraPluginInterface*>(f.plugin->newInterface(0x7776FFFF))
        ->getParameterList()
        ->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    EXPECT_FLOAT_EQ(kernel->getRadius(), radius);
    EXPECT_FLOAT_EQ(kernel->getWeight(0.0, 0.0), centre);
  }
}

// The Gaussian's width of 0 would divide by zero; it becomes the narrowest width.
TEST(AAFilters, GaussianOfNoWidthStaysFinite) {
  // The width becomes 1e-3, so the radius is 5e-4, sigma 2.5e-4 and twoSigmaSq 1.25e-7. The centre
  // weight is then about 2.5 million, large but finite.
  Filter f("FilterGaussian", {{"size", 0.0f}});
  ImageFilter* kernel = f.sequence.imageFilter;
  ASSERT_NE(kernel, nullptr);
  EXPECT_TRUE(std::isfinite(kernel->getWeight(0.0, 0.0)));
  // One pixel away the exponent is about -8 million, which underflows to exactly 0, so an exact
  // comparison holds.
  EXPECT_EQ(kernel->getWeight(1.0, 0.0), 0.0f);
}

}  // namespace
