// The check of a plug-in's numbers: which parameters it reads, the line of the first number that is
// not finite, and that a render writes only its first refusal.
#include "core/plugin_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/records.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/params.h"
#include "sdk/utils/testing/quiet_progress.h"

using namespace NUtils;

namespace {

struct Checked {
  Checked() {
    sequence.progress = &log;
    desc.addParamFloat("gain", 1.0f);
    desc.addParamTextureFloat("amount", 0.5f);
    desc.addParamColor("tint", Color(1.0f, 1.0f, 1.0f));
    desc.addParamInt("count", 3);
    desc.addParamFloat("unset", 1.0f);
    list = desc.newParameterList();
  }
  ~Checked() { desc.deleteParameterList(list); }
  template <class P, class V>
  void set(const char* name, V value) {
    params.push_back(std::make_unique<P>(name, value));
    list->setParameter(params.back().get());
  }
  std::vector<std::string> errors() const { return log.lines; }

  NUtils::testing::RecordingProgressCallback log;
  NyraSequenceData sequence;
  NyraParameterListDesc desc;
  NyraParameterList* list = nullptr;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
};

TEST(PluginNumbers, ParametersTheSceneSetAreCheckedWhateverTheyBindTo) {
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char* what;
    std::function<void(Checked&)> set;
    std::string line;  // empty: nothing refused
  } cases[] = {
      {"finite numbers pass", [](Checked& c) { c.set<DefRealParam>("gain", 1e30); }, ""},
      {"a float", [&](Checked& c) { c.set<DefRealParam>("gain", -inf); }, "gain -inf"},
      // A number given for a texture is the texture's value everywhere.
      {"a texture's number", [&](Checked& c) { c.set<DefRealParam>("amount", nan); }, "amount nan"},
      {"a colour", [&](Checked& c) { c.set<DefColorParam>("tint", Color(1.0f, -nan, 0.0f)); }, "tint (1, nan, 0)"},
      // The first in declaration order is the one named.
      {"two", [&](Checked& c) {
         c.set<DefColorParam>("tint", Color(inf, 0.0f, 0.0f));
         c.set<DefRealParam>("amount", inf);
       }, "amount inf"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Checked c;
    k.set(c);
    EXPECT_EQ(PluginNumbers(&c.sequence, nullptr).checkParameters(c.list, 0.0).passed(), k.line.empty());
    EXPECT_EQ(c.sequence.numbersRefused, k.line.empty() ? 0 : 1);
    const std::vector<std::string> want = {"A plug-in: " + k.line + " is not finite; nothing is rendered"};
    EXPECT_EQ(c.errors(), k.line.empty() ? std::vector<std::string>{} : want);
  }
}

TEST(PluginNumbers, ARenderWritesItsFirstRefusalOnly) {
  Checked c;
  PluginNumbers first(&c.sequence, nullptr);
  EXPECT_FALSE(first.checkMade("ior squared", double(1e25f * 1e25f), PluginNumbers::named("ior", 1e25f)).passed());
  // Another plug-in's number that is not finite refuses too, without a line.
  PluginNumbers second(&c.sequence, nullptr);
  TraceTransform t(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
  t.offs.y = std::nan("");
  EXPECT_FALSE(second.check("transform", t).passed());
  EXPECT_EQ(c.errors(), std::vector<std::string>{"A plug-in: ior squared inf from ior 1e+25 is not finite; nothing is "
                                                 "rendered"});
  // Without a sequence the check answers, and writes nothing.
  EXPECT_FALSE(PluginNumbers(nullptr, nullptr).check("gain", std::nan("")).passed());
  EXPECT_EQ(c.errors().size(), 1u);
}


// A texture's value that is not finite is taken as 0 wherever it is read; a render writes the
// first of them, of any plug-in, as one warning naming the plug-in and the parameter.
TEST(TextureValues, ValuesThatAreNotFiniteAreZeroAndTheRendersFirstIsSaid) {
  Checked c;
  TextureValues first, second;
  first.prepare(&c.sequence, nullptr);
  second.prepare(&c.sequence, nullptr);
  EXPECT_EQ(first.finite(0.25f, "density_tex"), 0.25f);
  EXPECT_EQ(first.finite(Color(1e30f, 0.0f, -2.0f), "color_tex"), Color(1e30f, 0.0f, -2.0f));
  EXPECT_EQ(c.errors(), std::vector<std::string>{});
  EXPECT_EQ(first.finite(std::nanf(""), "density_tex"), 0.0f);
  EXPECT_EQ(second.finite(Color(0.5f, INFINITY, 0.5f), "color_tex"), Color(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(first.finite(-INFINITY, "density_tex"), 0.0f);
  EXPECT_EQ(c.errors(), std::vector<std::string>{"A plug-in: density_tex gave nan, which is not finite; taken as 0"});
  EXPECT_EQ(c.log.levels, std::vector<int>{kMessageWarning});
  // The next render writes its own first.
  c.sequence.textureValueLogged = 0;
  second.finite(Color(0.5f, INFINITY, 0.5f), "color_tex");
  EXPECT_EQ(c.errors().back(), "A plug-in: color_tex gave (0.5, inf, 0.5), which is not finite; taken as 0");
  // Unprepared, the check still answers 0 and writes nothing.
  EXPECT_EQ(TextureValues().finite(std::nanf(""), "density_tex"), 0.0f);
  EXPECT_EQ(c.errors().size(), 2u);
}

// A finite number the plug-in cannot use refuses the render as one that is not finite does.
TEST(PluginNumbers, ANumberThatDoesNotFitRefusesWithItsReason) {
  Checked c;
  PluginNumbers numbers(&c.sequence, nullptr);
  EXPECT_TRUE(numbers.require(true, "zoom_factor", 1.0, "is 0").passed());
  EXPECT_FALSE(numbers.require(false, "zoom_factor", 0.0, "is 0").require(false, "film_width", -1.0, "is not positive").passed());
  EXPECT_EQ(c.sequence.numbersRefused, 1);
  EXPECT_EQ(c.errors(), std::vector<std::string>{"A plug-in: zoom_factor 0 is 0; nothing is rendered"});
}

}  // namespace
