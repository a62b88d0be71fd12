/*
 * Checks the sequence data through the interfaces it hands out: lookup by id, default values, the
 * choice of environment record by ray kind, the per-thread override stacks and the exclusion
 * entries, and then an intersection shader that uses those entries. The tests fill in contexts by
 * hand and call the render hooks themselves. The thread count has to be set before renderBegin,
 * because the stacks and tables are sized there.
 */
#include "render/sequence_data.h"

#include <gtest/gtest.h>

#include "core/testing/record_renderer.h"
#include "render/frame_data.h"
#include "render/intersection_shader.h"
#include "sdk/interfaces/textures.h"

using namespace NUtils;

namespace {

using NUtils::testing::RecordRenderer;

// Gives one colour for every context, so the colour that comes back tells which record was used.
class ConstantTexture : public TextureInterface {
public:
  explicit ConstantTexture(AColor c) : c(c) {}
  AColor getTexColor(const NyraContext&) override { return c; }
  void getTexColorBounds(AColor& a, AColor& b) override { a = b = c; }
  PluginBase* getPlugin() override { return nullptr; }
  AColor c;
};

TEST(SequenceDataTest, InterfacesByTheirWholeIds) {
  // A made-up address is enough: the pointer is stored and compared but never dereferenced.
  NyraScene* scene = reinterpret_cast<NyraScene*>(0x1234);
  SequenceData data(scene);
  PluginInterface* env = data.newInterface(EXT_KAV_SEQUENCE_ENV);
  ASSERT_NE(env, nullptr);
  // Both ids lead to the same base subobject, so the pointers are equal and not merely equivalent.
  EXPECT_EQ(data.newInterface(EXT_SDATA_BGMAP), env);
  EXPECT_EQ(env->getInterfaceID(), EXT_KAV_SEQUENCE_ENV);
  EXPECT_STREQ(env->getInterfaceName(), "EXT_KAV_SEQUENCE_ENV");
  EXPECT_EQ(env->getPlugin(), static_cast<NyraSequenceData*>(&data));

  // static_cast does no check at run time, so the type here must be the one that newInterface cast
  // to for this id.
  auto* access = static_cast<NyraRendererSceneAccess*>(data.newInterface(EXT_NYRARENDERER_SCENEACCESS));
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->getScene(), scene);
  EXPECT_EQ(access->getInterfaceName(), nullptr);

  const struct {
    InterfaceID id;
    const char* name;
  } named[] = {{EXT_SDATA_OUTPUT_CHANNELS, "EXT_SDATA_OUTPUT_CHANNELS"},
               {EXT_SDATA_OUTPUT_OPTIONS, "EXT_SDATA_OUTPUT_OPTIONS"},
               {EXT_SDATA_UNITSINFO, "EXT_SDATA_UNITSINFO"},
               {EXT_ENVIRONMENT_OVERRIDABLE, "EXT_ENVIRONMENT_OVERRIDABLE"},
               {EXT_OBJECT_EXCLUSION_HOST, "EXT_OBJECT_EXCLUSION_HOST"}};
  for (const auto& n : named) {
    PluginInterface* i = data.newInterface(n.id);
    ASSERT_NE(i, nullptr) << n.name;
    EXPECT_EQ(i->getInterfaceID(), n.id);
    EXPECT_STREQ(i->getInterfaceName(), n.name);
    // Only the whole 64-bit id finds it.
    EXPECT_EQ(data.newInterface(n.id | (InterfaceID(7) << 32)), nullptr) << n.name;
  }
  // The opposite case: an id cut to its low 32 bits must not be found either. A lookup that
  // compared only those bits would fail here.
  EXPECT_EQ(data.newInterface(EXT_KAV_SEQUENCE_ENV & 0xffffffffu), nullptr);
}

TEST(SequenceDataTest, FreshRecordsHaveTheirDefaults) {
  SequenceData data(nullptr);
  auto* options = getOutputOptions(&data);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->imgWidth, 640);
  EXPECT_EQ(options->imgHeight, 480);
  EXPECT_EQ(options->firstFrame, 0);
  EXPECT_FLOAT_EQ(options->fps, 30.0f);
  EXPECT_EQ(options->frameCount, 1);
  // Has to stop the test on null, since the next line reads the first element.
  ASSERT_NE(options->frameList, nullptr);
  EXPECT_EQ(options->frameList[0], 0);
  EXPECT_EQ(options->option5, -1);
  auto* units = static_cast<SequenceDataUnitsInfo*>(data.newInterface(EXT_SDATA_UNITSINFO));
  EXPECT_EQ(units->metersScale, 1.0);
  EXPECT_EQ(units->photometricScale, 0.001);

  FrameData frame;
  frame.reset();
  EXPECT_EQ(frame.currentFrame, 0);
  EXPECT_EQ(frame.t, 0.0);
  EXPECT_EQ(frame.frameStart, 0.0);
  EXPECT_EQ(frame.frameEnd, 0.0);
  EXPECT_FLOAT_EQ(frame.fov, 0.7853982f);
  for (const TraceTransform* t : {&frame.camToWorld, &frame.worldToCam})
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) EXPECT_EQ(t->m[i][j], i == j ? 1.0f : 0.0f);
  // The frame record answers none of these, not even the background id that the sequence data does
  // answer.
  for (InterfaceID id : {EXT_SDATA_BGMAP, EXT_NYRA_PLUGIN, InterfaceID(0)}) EXPECT_EQ(frame.newInterface(id), nullptr);
}

TEST(SequenceDataTest, OutputChannelsGrowInSteps) {
  SequenceData data(nullptr);
  auto* channels = static_cast<SequenceDataOutputChannels*>(data.newInterface(EXT_SDATA_OUTPUT_CHANNELS));
  // After the 101st entry there is room for 99 more, so the storage grows in blocks and not by one
  // entry per append.
  for (int i = 0; i < 101; i++) channels->append(&data);
  EXPECT_EQ(channels->count, 101);
  EXPECT_EQ(channels->capacity, 200);
}

// An environment without a sequence object around it, hence no plug-in to name as its owner.
class StandaloneEnvironment : public KavSequenceDataEnvironment {
public:
  PluginBase* getPlugin() override { return nullptr; }
};

TEST(KavSequenceDataEnvironmentTest, SelectsTheRecordByRayKind) {
  ConstantTexture bgTex(AColor(0.25f, 0.5f, 1.0f, 1.0f)), reflTex(AColor(0, 0, 1, 1)), refrTex(AColor(0, 1, 1, 1));
  const Color red(1, 0, 0), gi(0.5f, 0.5f, 0);
  // Each row gives the ray flags, which of the two textures are set, and the colour expected.
  // reflColor is green unless a row overrides it; only the third row does, with black, to make the
  // lookup fall back to the background.
  const struct {
    const char* name;
    int flags;
    bool reflTexture, refrTexture;
    Color expected;
    Color reflColor = Color(0, 1, 0);
  } cases[] = {
      {"camera ray", 0, false, false, red},
      {"reflection colour only", rayFlagReflection, false, false, Color(0, 1, 0)},
      {"black untextured reflection: the background", rayFlagReflection, false, false, red, Color(0, 0, 0)},
      {"reflection texture", rayFlagReflection, true, false, Color(0, 0, 1)},
      {"refraction texture", rayFlagRefraction, false, true, Color(0, 1, 1)},
      {"refraction ray, black refraction record", rayFlagRefraction, true, false, red},
      {"both kinds, only reflection textured", rayFlagReflection | rayFlagRefraction, true, false, Color(0, 0, 1)},
      {"both kinds, both textured", rayFlagReflection | rayFlagRefraction, true, true, Color(0, 1, 1)},
      {"GI wins over refraction", rayFlagGI | rayFlagRefraction, false, true, gi},
  };
  for (const auto& c : cases) {
    // A new environment for each row, so that no texture or colour carries over from the row
    // before.
    StandaloneEnvironment env;
    // Record 0 is the background, 1 is GI, 2 reflection and 3 refraction. The colour of record 3
    // is left at its default, so without a texture a refraction ray gets the background's red,
    // even when the reflection record has a texture.
    env.records[0].color = red;
    env.records[1].color = gi;
    env.records[2].color = c.reflColor;
    env.records[2].texture = c.reflTexture ? &reflTex : nullptr;
    env.records[3].texture = c.refrTexture ? &refrTex : nullptr;
    NyraContext rc;
    rc.rayFlags = c.flags;
    const Color got = env.computeEnvironment(rc);
    EXPECT_EQ(got.r, c.expected.r) << c.name;
    EXPECT_EQ(got.g, c.expected.g) << c.name;
    EXPECT_EQ(got.b, c.expected.b) << c.name;
  }
  StandaloneEnvironment defaults;
  NyraContext rc;
  // Records that nobody has filled in give black for each of these flag values.
  for (int flags : {0, 2, 4, 16}) {
    rc.rayFlags = flags;
    const Color c = defaults.computeEnvironment(rc);
    EXPECT_EQ(c.r + c.g + c.b, 0.0f);
  }
  StandaloneEnvironment textured;
  textured.records[0].texture = &bgTex;
  // The multiplier scales the texture's colour without clamping: (0.25, 0.5, 1) times 2 is (0.5,
  // 1, 2). These values are exact in binary, so they can be compared with EXPECT_EQ.
  textured.records[0].multiplier = 2.0f;
  rc.rayFlags = 0;
  const Color c = textured.computeEnvironment(rc);
  EXPECT_EQ(c.r, 0.5f);
  EXPECT_EQ(c.g, 1.0f);
  EXPECT_EQ(c.b, 2.0f);
}

TEST(EnvironmentOverridableTest, PerThreadStacks) {
  SequenceData data(nullptr);
  data.numThreads = 2;
  RecordRenderer renderer(&data);
  auto* overrides = static_cast<EnvironmentOverridableInterface*>(data.newInterface(EXT_ENVIRONMENT_OVERRIDABLE));
  // With 2 threads the valid indices are 0 and 1: rc keeps the default index 0, other has a stack
  // that stays empty, and outside is the first index past the end.
  NyraContext rc, other, outside;
  other.threadIndex = 1;
  outside.threadIndex = 2;
  int a = 0, b = 0;
  overrides->pushEnvironmentOverride(rc, &a);
  EXPECT_EQ(overrides->getEnvironmentOverride(rc), nullptr);  // no stacks before renderBegin
  data.renderBegin(&renderer);
  overrides->pushEnvironmentOverride(rc, &a);
  overrides->pushEnvironmentOverride(rc, &b);
  // Must be dropped. Had it landed on rc's stack, the pop below would uncover b again instead of
  // a.
  overrides->pushEnvironmentOverride(outside, &b);
  EXPECT_EQ(overrides->getEnvironmentOverride(rc), &b);
  overrides->popEnvironmentOverride(rc);
  EXPECT_EQ(overrides->getEnvironmentOverride(rc), &a);
  EXPECT_EQ(overrides->getEnvironmentOverride(other), nullptr);
  EXPECT_EQ(overrides->getEnvironmentOverride(outside), nullptr);
  // One override is still pushed here; the end of the frame removes it without a matching pop.
  data.frameEnd(&renderer);
  EXPECT_EQ(overrides->getEnvironmentOverride(rc), nullptr);
  // A pop on the emptied stack must do nothing.
  overrides->popEnvironmentOverride(rc);
  data.renderEnd(&renderer);
}

TEST(ObjectExclusionHostTest, LookupRules) {
  SequenceData data(nullptr);
  data.numThreads = 2;
  RecordRenderer renderer(&data);
  auto* host = static_cast<ObjectExclusionHostInterface*>(data.newInterface(EXT_OBJECT_EXCLUSION_HOST));
  NyraContext record;
  record.threadIndex = 1;
  record.rayLevel = 3;
  record.hitStamp = 9;
  int object = 0;
  void* value = nullptr;
  EXPECT_FALSE(host->findEntry(record, value));  // before renderBegin
  data.renderBegin(&renderer);
  EXPECT_EQ(host->tableCount(), 2);
  // The ray level is the entry index, so storing at 3 grows this thread's table from 0 to 4
  // entries, with a capacity of 30.
  ASSERT_TRUE(host->storeEntry(record, &object));
  EXPECT_TRUE(host->findEntry(record, value));
  EXPECT_EQ(value, &object);

  NyraContext noCache = record;
  noCache.rayFlags = rayFlagNoExclusionCache;
  // The flag is tested before the table is looked at, so the entry stays hidden although index and
  // stamp match.
  EXPECT_FALSE(host->findEntry(noCache, value));
  NyraContext otherStamp = record;
  otherStamp.hitStamp = 8;
  EXPECT_FALSE(host->findEntry(otherStamp, value));
  NyraContext pastEnd = record;
  pastEnd.rayLevel = 4;  // the table's count
  EXPECT_FALSE(host->findEntry(pastEnd, value));
  NyraContext otherThread = record;
  otherThread.threadIndex = 0;
  // Thread 0 has a table of its own, still with no entries, so index 3 is past its end.
  EXPECT_FALSE(host->findEntry(otherThread, value));

  // A new frame forgets every entry, also for a hit whose stamp is 0.
  NyraContext zero = record;
  zero.rayLevel = 0;
  zero.hitStamp = 0;
  ASSERT_TRUE(host->storeEntry(zero, &object));
  // Clearing sets the stamps to 0, which equals the stamp of zero. Only the missing value keeps
  // that entry from matching.
  data.frameBegin(&renderer);
  EXPECT_FALSE(host->findEntry(record, value));
  EXPECT_FALSE(host->findEntry(zero, value));
  data.renderEnd(&renderer);
  EXPECT_EQ(host->tableCount(), 0);
  EXPECT_FALSE(host->findEntry(record, value));
}

// Counts the calls and answers with whatever the test has put in excluded, so both outcomes can be
// driven.
class RecordingExclusion : public ObjectExclusionInterface {
public:
  bool excluded = false;
  int asked = 0, applied = 0;
  PluginBase* getPlugin() override { return nullptr; }
  bool isExcluded(const NyraContext&, void*) override {
    asked++;
    return excluded;
  }
  void applyExclusion(NyraContext&, void*) override { applied++; }
  bool shortCircuit(const NyraContext&) override { return false; }
};

TEST(KelvanIntersectionShaderTest, AsksTheHitsEntry) {
  SequenceData data(nullptr);
  data.numThreads = 1;
  RecordRenderer renderer(&data);
  data.renderBegin(&renderer);
  auto* host = static_cast<ObjectExclusionHostInterface*>(data.newInterface(EXT_OBJECT_EXCLUSION_HOST));
  RecordingExclusion entry;
  NyraContext parent;
  parent.rayLevel = 1;
  parent.hitStamp = 5;
  // The entry is filed under the parent's level and stamp, while the shader is given rc. The host
  // keeps only the pointer, so entry must outlive the shading calls.
  host->storeEntry(parent, &entry);
  int hit = 0;
  NyraContext rc;
  rc.core = &renderer;
  rc.parent = &parent;
  rc.hitObject = &hit;

  KelvanIntersectionShader* shader = kelvanIntersectionShader();
  shader->shade(rc);
  EXPECT_EQ(entry.asked, 1);
  // The entry was asked but said no, so nothing may be applied yet.
  EXPECT_EQ(entry.applied, 0);
  entry.excluded = true;
  shader->shade(rc);
  EXPECT_EQ(entry.applied, 1);

  NyraContext noHit = rc;
  noHit.hitObject = nullptr;
  NyraContext noParent = rc;
  noParent.parent = nullptr;
  NyraContext staleParent = parent;
  // The entry was stored with stamp 5, so a parent with stamp 6 on the same level finds nothing.
  staleParent.hitStamp = 6;
  NyraContext stale = rc;
  stale.parent = &staleParent;
  for (NyraContext* c : {&noHit, &noParent, &stale}) shader->shade(*c);
  // Still the two calls from above: without a hit object, a parent or a matching stamp, the entry
  // is not even asked.
  EXPECT_EQ(entry.asked, 2);
  data.renderEnd(&renderer);
}

}  // namespace
