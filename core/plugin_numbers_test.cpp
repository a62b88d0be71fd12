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

}  // namespace
