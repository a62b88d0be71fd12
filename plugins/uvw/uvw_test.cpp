// The uvw generator libraries as the plug-in manager loads them, and their coordinates on filled
// contexts: the channel generator's chain and cache, the planar-world and object offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "plugins/uvw/uvw_test_kit.h"

namespace NyraUVWTest {
namespace {

// Compares component by component with an inclusive tolerance, so 0.0 demands equal values. The
// checks are non-fatal: a loop of cases goes on after a mismatch, and the label tells which case
// it was.
void expectVector(const Vector& got, const Vector& want, double tolerance, const char* what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Walks a table with one row per library, checking first the library, then its single descriptor
// and parameter list, then a live instance. A failed ASSERT leaves the whole test, so the rows
// after it are not reached.
TEST(UVWLibraries, LoadWithTheirNamesIdsAndParameterTables) {
  struct Lib {
    const char* file;
    const char* name;
    const char* description;
    PluginID id;
    // Whether an instance answers EXT_RTTEX. The descriptor is expected to deny that interface for
    // each library, even where the instance has it.
    bool shaderText;
    std::vector<const char*> params;
  };
  // Names are compared by index, so their order is part of what is checked, and the flag checks at
  // the end of the test rely on the same positions.
  const std::vector<const char*> fuller = {"uvw_transform", "uvw_transform_tex", "tex_transform", "nsamples",
                                           "wrap_u",        "wrap_v",            "wrap_w",        "crop_u",
                                           "crop_v",        "crop_w",            "coverage",      "uvw_coords",
                                           "wrap_mode",     "duvw_scale"};
  const Lib libs[] = {
      {"nyra_uvwgenchannel", "UVWGenChannel", "Channel-based UVWGen plugin for Nyra", 2004120801, false,
       {"uvw_transform", "tex_transform", "wrap_u", "wrap_v", "wrap_w", "crop_u", "crop_v", "crop_w", "coverage",
        "uvw_coords", "wrap_mode", "uvw_channel", "use_double_sided_mode", "uvwgen"}},
      {"nyra_UVWGenPlanarWorld", "UVWGenPlanarWorld", "Planar world UVWGen plugin for Nyra", 2004110501, false,
       fuller},
      {"nyra_UVWGenObject", "UVWGenObject", "Object space UVWGen plugin for Nyra", 2006012002, true,
       {"uvw_transform", "duvw_scale"}},
      {"nyra_UVWGenEnvironment", "UVWGenEnvironment", "Environment UVWGen plugin for Nyra", 2004121202, true,
       {"uvw_matrix", "uvw_transform", "mapping_type", "wrap_u", "wrap_v", "wrap_w", "crop_u", "crop_v", "crop_w",
        "duvw_scale"}},
      {"nyra_UVWGenProjection", "UVWGenProjection",
       "UVWGen plugin for Nyra corresponding to Maya's Projection Utility", 2007020102, false,
       {"uvw_transform", "uvw_transform_tex", "tex_transform", "type", "u_angle", "v_angle", "camera_settings",
        "camera_view", "fitfill", "fittype", "bitmap", "film_gate_w", "film_gate_h"}},
  };
  for (const Lib& l : libs) {
    SCOPED_TRACE(l.file);
    PluginLibDesc* lib = library(l.file).get();
    ASSERT_NE(lib, nullptr);
    EXPECT_STREQ(lib->getName(), l.name);
    EXPECT_STREQ(lib->getDescription(), l.description);
    EXPECT_EQ(lib->enumDescs(nullptr), 1);
    const auto descs = library(l.file).descriptors();
    ASSERT_EQ(descs.size(), 1u);
    PluginDesc* desc = descs[0];
    EXPECT_STREQ(desc->getName(), l.name);
    EXPECT_EQ(desc->getPluginID(), l.id);
    EXPECT_TRUE(desc->supportsInterface(EXT_UVWGEN));
    EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
    EXPECT_FALSE(desc->supportsInterface(EXT_RTTEX));
    NyraParameterListDesc* params = static_cast<NyraPluginDesc*>(desc)->paramListDesc;
    // Fatal, because the loop below indexes l.params by the library's own count and would read
    // past the end of a shorter list.
    ASSERT_EQ(params->getParamCount(), int(l.params.size()));
    for (int i = 0; i < params->getParamCount(); ++i) EXPECT_EQ(params->getParamDecl(i).name, l.params[size_t(i)]);
    Instance gen(library(l.file), l.name);
    ASSERT_NE(gen.plugin, nullptr);
    auto* uvw = gen.as<UVWGenInterface>(EXT_UVWGEN);
    ASSERT_NE(uvw, nullptr);
    // The cast moves the instance pointer to its PluginBase part, so that both sides of the
    // comparison have the same type and address.
    EXPECT_EQ(uvw->getPlugin(), static_cast<PluginBase*>(gen.plugin));
    EXPECT_EQ(gen.as<PluginInterface>(EXT_RTTEX) != nullptr, l.shaderText);
  }
  // The object transforms: the planar world's and the object generator's initial transform.
  auto flag = [](const char* file, int index) {
    // The cast to NyraPluginDesc is unchecked; it relies on the descriptor being one, as the loop
    // above does.
    return static_cast<NyraPluginDesc*>(library(file).descriptors()[0])->paramListDesc->getParamDecl(index).transformFlags;
  };
  // Index 0 is "uvw_transform" and index 2 is "tex_transform" in the planar world's list, so only
  // the first of these two carries the flag.
  EXPECT_EQ(flag("nyra_UVWGenPlanarWorld", 0), 1);
  EXPECT_EQ(flag("nyra_UVWGenPlanarWorld", 2), 0);
  EXPECT_EQ(flag("nyra_UVWGenObject", 0), 1);
  EXPECT_EQ(flag("nyra_uvwgenchannel", 0), 0);
}

// Gives a new generator that has not begun, so each caller can set its parameters before calling
// begin().
Generator channel() { return Generator("nyra_uvwgenchannel", "UVWGenChannel"); }

// Each row runs on a new generator, so neither parameters nor cached transforms pass from one case
// to the next. Only u is varied; v and w stay at offset 0 with coverage 1.
TEST(UVWGenChannel, WrapCropAndCoverageOfTheSurfaceOffset) {
  struct Case {
    const char* what;
    // Mode 0 has its boundaries at -0.5 and 0.5, mode 1 at 0 and 1. For wrap, 0 is off, 1 repeats
    // and 2 mirrors; crop is a switch.
    int mode, wrap, crop;
    float coverage, u;
    float expected;
    bool valid;
  };
  // Coverage acts differently in the two modes. In mode 0, 0.75 wraps to -0.25 and is then
  // multiplied: -0.25 x 1.00001 = -0.2500025. In mode 1 the offset is divided: 0.25 / 0.5 = 0.5 is
  // inside, while 0.75 / 0.5 = 1.5 is outside and stays unwrapped. Crop looks at the value before
  // the wrap, so 0.6 is refused although it comes out as -0.4.
  const Case cases[] = {
      {"defaults: the channel's offset", 0, 0, 0, 1.0f, 0.3f, 0.3f, true},
      {"coverage 1.0000005 counts as one", 0, 0, 0, 1.0000005f, 0.75f, 0.75f, true},
      {"coverage 1.00001 wraps even without wrap", 0, 0, 0, 1.00001f, 0.75f, -0.2500025f, true},
      {"half boundary, wrap", 0, 1, 0, 1.0f, 0.75f, -0.25f, true},
      {"half boundary, wrap keeps -0.5", 0, 1, 0, 1.0f, -0.5f, -0.5f, true},
      {"half boundary, wrap turns 0.5 into -0.5", 0, 1, 0, 1.0f, 0.5f, -0.5f, true},
      {"half boundary, mirror after the wrap", 0, 2, 0, 1.0f, 0.75f, 0.25f, true},
      {"integer boundary, mirror 0.25", 1, 2, 0, 1.0f, 0.25f, 0.5f, true},
      {"integer boundary, mirror 0.75", 1, 2, 0, 1.0f, 0.75f, 0.5f, true},
      {"integer boundary, mirror 1.25", 1, 2, 0, 1.0f, 1.25f, 0.5f, true},
      {"integer boundary, wrap", 1, 1, 0, 1.0f, -0.25f, 0.75f, true},
      {"integer boundary, coverage 0.5 inside", 1, 0, 0, 0.5f, 0.25f, 0.5f, true},
      {"integer boundary, coverage 0.5 outside", 1, 0, 0, 0.5f, 0.75f, 1.5f, false},
      {"half boundary, crop before the wrap", 0, 1, 1, 1.0f, 0.6f, -0.4f, false},
      {"integer boundary, crop accepts 0", 1, 0, 1, 1.0f, 0.0f, 0.0f, true},
      {"integer boundary, crop accepts 1", 1, 0, 1, 1.0f, 1.0f, 1.0f, true},
      {"integer boundary, crop refuses beyond 1", 1, 0, 1, 1.0f, 1.01f, 1.01f, false},
  };
  for (const Case& c : cases) {
    Generator g = channel();
    g.set(new DefIntParam("wrap_mode", c.mode));
    g.set(new DefIntParam("wrap_u", c.wrap));
    g.set(new DefIntParam("crop_u", c.crop));
    g.set(new DefVectorParam("coverage", Vector(c.coverage, 1.0f, 1.0f)));
    g.begin();
    ChannelSurface surface;
    surface.offset = Vector(c.u, 0.0f, 0.0f);
    NyraContext rc = hitContext(TracePoint(1.0, 2.0, 3.0), &surface);
    // Seeded with the opposite of the expected answer, so a getUVW that leaves the flag untouched
    // fails the case.
    bool valid = !c.valid;
    const Vector uvw = g.uvw()->getUVW(rc, valid);
    // Compares within a few units in the last place; a looser tolerance could not tell -0.2500025
    // from -0.25.
    EXPECT_FLOAT_EQ(uvw.x, c.expected) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
    // No row sets "uvw_channel", so this also pins its default of 1.
    EXPECT_EQ(surface.lastChannel, 1) << c.what;
  }
}

// Both transforms differ from the identity, so the order of the chain shows in the numbers: were
// the shift of 10 applied before the wrap, the wrap would remove it.
TEST(UVWGenChannel, TransformsAroundTheWrapAndThePointOffTheHit) {
  Generator g = channel();
  // Scale 2 first, then wrap on integers, then a shift of 10: offset 0.75 -> 1.5 -> 0.5 -> 10.5.
  g.set(new DefTransformParam("uvw_transform", Transform(Matrix(1) * 2.0f, Vector(0.0f, 0.0f, 0.0f))));
  g.set(new DefTransformParam("tex_transform", Transform(Matrix(1), Vector(10.0f, 0.0f, 0.0f))));
  g.set(new DefIntParam("wrap_mode", 1));
  g.set(new DefIntParam("wrap_u", 1));
  g.begin();
  ChannelSurface surface;
  surface.offset = Vector(0.75f, 0.0f, 0.0f);
  NyraContext rc = hitContext(TracePoint(1.0, 2.0, 3.0), &surface);
  // A quarter unit off the hit along x. It must reach the result through the matrix and not
  // through the wrapped offset.
  rc.point = TracePoint(1.25, 2.0, 3.0);
  rc.dPdx = Vector(1.0f, 0.0f, 0.0f);
  rc.dPdy = Vector(0.0f, -1.0f, 0.0f);
  bool valid = false;
  // The matrix carries the point's distance from the hit: 10.5 + 2 x 0.25.
  expectVector(g.uvw()->getUVW(rc, valid), Vector(11.0f, 0.0f, 0.0f), 1e-5, "uvw");
  EXPECT_TRUE(valid);
  // The scale of 2 applies to both screen derivatives, and the negative y of dPdy comes back as a
  // positive 2: derivatives are given as magnitudes.
  expectVector(g.uvw()->getUVWDerivs(rc, valid), Vector(2.0f, 2.0f, 0.0f), 1e-6, "derivatives");
  const Transform t = g.uvw()->getUVWTransform(rc, valid);
  // The offset belongs to the hit itself, so it lacks the 2 x 0.25 that getUVW adds for the moved
  // point.
  expectVector(t.offs, Vector(10.5f, 0.0f, 0.0f), 1e-5, "transform offset");
  // "uvw_coords" answers the same point.
  auto* out = static_cast<TextureVectorInterface*>(g.inst.nyra()->getParameterList()->getOutputParam("uvw_coords"));
  // A missing output parameter stays null through the static_cast, so this check stops the test
  // before the pointer is used.
  ASSERT_NE(out, nullptr);
  expectVector(out->getTexVector(rc), Vector(11.0f, 0.0f, 0.0f), 1e-5, "uvw_coords");

  // Without shade data the base is the identity: uvw = P - P0 through the chain.
  NyraContext bare = hitContext(TracePoint(0.0, 0.0, 0.0), nullptr, 2);
  bare.point = TracePoint(0.375, 0.0, 0.0);
  // The base offset is 0 and stays 0 in the wrap; the matrix adds 2 x 0.375 = 0.75 and
  // tex_transform adds 10.
  expectVector(g.uvw()->getUVW(bare, valid), Vector(10.75f, 0.0f, 0.0f), 1e-5, "no shade data");
  EXPECT_TRUE(valid);
}

TEST(UVWGenChannel, DoubleSidedChannelsAndAnInputGenerator) {
  struct Case {
    int doubleSided, backSide, channel;
  };
  // Channel 2 is read only when the double-sided mode and the back side come together; either one
  // alone keeps channel 1.
  for (const Case& c : {Case{1, 1, 2}, Case{1, 0, 1}, Case{0, 1, 1}}) {
    Generator g = channel();
    g.set(new DefIntParam("use_double_sided_mode", c.doubleSided));
    g.begin();
    ChannelSurface surface;
    NyraContext rc = hitContext(TracePoint(0.0, 0.0, 0.0), &surface);
    rc.backSide = c.backSide;
    bool valid = false;
    g.uvw()->getUVW(rc, valid);
    EXPECT_EQ(surface.lastChannel, c.channel) << c.doubleSided << c.backSide;
  }

  // The input's final transform (wrapped and cropped) is the base; its channel is the one asked.
  Generator input = channel();
  // The input wraps u and crops v, so one offset can show both that its wrap reaches the result
  // and that its crop can refuse it.
  input.set(new DefIntParam("wrap_mode", 1));
  input.set(new DefIntParam("wrap_u", 1));
  input.set(new DefIntParam("crop_v", 1));
  input.begin();
  Generator g = channel();
  g.set(new DefIntParam("uvw_channel", 3));
  // The input is plugged in by pointer. It is declared before g, so it is destroyed after it.
  g.set(new DefPluginParam("uvwgen", input.inst.plugin));
  g.set(new DefTransformParam("uvw_transform", Transform(Matrix(1), Vector(0.0f, 0.5f, 0.0f))));
  g.begin();
  ChannelSurface surface;
  surface.offset = Vector(1.25f, 0.5f, 0.0f);
  NyraContext rc = hitContext(TracePoint(0.0, 0.0, 0.0), &surface);
  bool valid = false;
  // The input wraps u from 1.25 to 0.25 and accepts v = 0.5, then this generator's uvw_transform
  // adds 0.5 to v, giving 1.0.
  expectVector(g.uvw()->getUVW(rc, valid), Vector(0.25f, 1.0f, 0.0f), 1e-6, "through the input");
  EXPECT_TRUE(valid);
  // The surface is asked for the input's channel 1, although this generator has its own set to 3.
  EXPECT_EQ(surface.lastChannel, 1);
  // The input's crop fails: nothing of this generator's chain applies.
  surface.offset = Vector(1.25f, 1.5f, 0.0f);
  // The surface's offset has changed since the last query, so the context needs a hit stamp of its
  // own; otherwise the transform cached for the earlier hit could answer.
  NyraContext other = hitContext(TracePoint(0.0, 0.0, 0.0), &surface, 2);
  // v = 1.5 fails the input's crop. It comes back as 1.5 and not 2.0, which shows that the 0.5
  // shift was skipped, while u still carries the input's wrap.
  expectVector(g.uvw()->getUVW(other, valid), Vector(0.25f, 1.5f, 0.0f), 1e-6, "invalid input");
  EXPECT_FALSE(valid);
  // Map-channel queries report this generator's channel.
  struct Query : MapChannelQuery {
    // Records what arrives and returns a recognisable number, so the test sees both the arguments
    // passed in and the answer passed back.
    int query(int request, int channel, int value, float weight) override {
      seen = {request, channel, value};
      w = weight;
      return 42;
    }
    std::vector<int> seen;
    float w = 0.0f;
  } query;
  EXPECT_EQ(g.uvw()->queryMapChannel(5, &query, 6, 0.5f), 42);
  // Request 5 and value 6 pass through unchanged, and the 3 between them is this generator's
  // "uvw_channel", not the input's 1.
  EXPECT_EQ(query.seen, (std::vector<int>{5, 3, 6}));
  EXPECT_EQ(query.w, 0.5f);
  // A null query is accepted and answers 0.
  EXPECT_EQ(g.uvw()->queryMapChannel(5, nullptr, 6, 0.5f), 0);
}

// Counts the surface's calls in surface.asked: a cached answer leaves the count alone and a miss
// adds one. The steps build on each other, since each expected count includes the earlier misses.
TEST(UVWGenChannel, TheTransformIsCachedPerHitAndForgottenAtANewFrame) {
  Generator g = channel();
  ChannelSurface surface;
  surface.offset = Vector(0.25f, 0.0f, 0.0f);
  NyraContext rc = hitContext(TracePoint(0.0, 0.0, 0.0), &surface, 7);
  // Starts true so that the first call, made before begin(), has to clear it.
  bool valid = true;
  // Before the render begins there is nothing to ask.
  g.uvw()->getUVW(rc, valid);
  EXPECT_FALSE(valid);
  EXPECT_EQ(surface.asked, 0);
  g.begin();
  g.uvw()->getUVW(rc, valid);
  EXPECT_EQ(surface.asked, 1);
  // The same hit at another point: the cached transform, evaluated at the new point.
  surface.offset = Vector(0.5f, 0.0f, 0.0f);
  rc.point = TracePoint(1.0, 0.0, 0.0);
  // The cached offset 0.25 plus the step of 1.0 along x gives 1.25; asking the surface again would
  // have given 0.5 + 1.0 = 1.5.
  expectVector(g.uvw()->getUVW(rc, valid), Vector(1.25f, 0.0f, 0.0f), 1e-6, "cached");
  g.uvw()->getUVWDerivs(rc, valid);
  g.uvw()->getUVWTransform(rc, valid);
  // Derivatives and transform share the entry that getUVW filled, so the three calls add nothing
  // to the count.
  EXPECT_EQ(surface.asked, 1);
  EXPECT_TRUE(valid);
  // Another slot, another stamp, another thread: each asks again.
  NyraContext deeper = rc;
  deeper.rayLevel = 3;
  g.uvw()->getUVW(deeper, valid);
  EXPECT_EQ(surface.asked, 2);
  NyraContext next = rc;
  next.hitStamp = 8;
  g.uvw()->getUVW(next, valid);
  EXPECT_EQ(surface.asked, 3);
  NyraContext thread = rc;
  thread.threadIndex = 1;
  g.uvw()->getUVW(thread, valid);
  EXPECT_EQ(surface.asked, 4);
  // A new frame forgets every entry.
  g.frame();
  // The context is the same as in the cached check, but the surface is asked again and its new
  // offset 0.5 shows: 0.5 + 1.0 = 1.5.
  expectVector(g.uvw()->getUVW(rc, valid), Vector(1.5f, 0.0f, 0.0f), 1e-6, "after a new frame");
  EXPECT_EQ(surface.asked, 5);
  g.inst.nyra()->renderEnd(&g.renderer);
}

// A shade instance that answers a reference point, a base point of the first motion sample, or
// both; the world point is the base point moved by (0, 0, 7).
struct Instance3 : PluginBase, ReferencedSurface, DefaultNyraShadeInstance {
  // Answers an interface only when its flag is set, so one class can play each kind of instance.
  // The casts pick the base part that belongs to the requested id.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_REFERENCED_SURFACE && reference) return static_cast<ReferencedSurface*>(this);
    if (id == EXT_DEFAULT_SHADE_INSTANCE && base) return static_cast<DefaultNyraShadeInstance*>(this);
    return PluginBase::newInterface(id);
  }
  void getReferencePoint(Vector& r, const NyraContext&) override { r = Vector(0.25f, 0.5f, 0.0f); }
  // Flag 1 moves the point by +7 and other values by -7, so a generator that asks with the wrong
  // flag shows up: for z = 3 it would get -4 instead of 10.
  void getBasePoint(Vector& r, const NyraContext& rc, int flag) override {
    r = rc.point.toVector() + (flag == 1 ? Vector(0.0f, 0.0f, 7.0f) : Vector(0.0f, 0.0f, -7.0f));
  }
  // Directions and normals are plain zeros; the expected offsets below are made from points alone.
  void getBaseDirection(Vector& r, const NyraContext&, int) override { r = Vector(0.0f, 0.0f, 0.0f); }
  void getBaseNormal(Vector& r, const NyraContext&, int) override { r = Vector(0.0f, 0.0f, 0.0f); }
  void getBaseGeomNormal(Vector& r, const NyraContext&, int) override { r = Vector(0.0f, 0.0f, 0.0f); }
  bool reference = false, base = false;
};

// The offset is the world point plus the frame's scene offset, 1.5 + 100 = 101.5 in x, unless a
// reference surface answers: its point is taken as it is, without the 100.
TEST(UVWGenPlanarWorld, TheWorldPointIsTheOffset) {
  struct Case {
    const char* what;
    bool reference, base, onShadeData;
    Vector offset;
  };
  const Case cases[] = {
      {"no shade data: the point and the origin offset", false, false, false, Vector(101.5f, -2.0f, 3.0f)},
      {"a reference surface: its point alone", true, false, false, Vector(0.25f, 0.5f, 0.0f)},
      {"the first motion sample's world point and the origin offset", false, true, false,
       Vector(101.5f, -2.0f, 10.0f)},
      {"both: the reference point wins", true, true, false, Vector(0.25f, 0.5f, 0.0f)},
      {"shade data that answers for the instance", false, true, true, Vector(101.5f, -2.0f, 10.0f)},
  };
  for (const Case& c : cases) {
    Generator g("nyra_UVWGenPlanarWorld", "UVWGenPlanarWorld");
    g.renderer.frame.sceneOffset = TracePoint(100.0, 0.0, 0.0);
    g.begin();
    Instance3 instance;
    instance.reference = c.reference;
    instance.base = c.base;
    NyraContext rc = hitContext(TracePoint(1.5, -2.0, 3.0));
    // The generator finds the scene offset through the context's core, so this must be the
    // renderer whose frame was set above.
    rc.core = &g.renderer;
    // The conditional picks which of the two context members receives the instance; with neither
    // flag set, both stay as hitContext made them.
    if (c.reference || c.base) (c.onShadeData ? rc.isData.shadeData : rc.isData.shadeInstance) = &instance;
    bool valid = false;
    const Transform t = g.uvw()->getUVWTransform(rc, valid);
    EXPECT_TRUE(valid) << c.what;
    expectVector(t.offs, c.offset, 1e-4, c.what);
    // Zero tolerance: the first column must be exactly the world x axis, with no scaling or
    // rotation.
    expectVector(t.m.f[0], Vector(1.0f, 0.0f, 0.0f), 0.0, c.what);
  }
}

// Object space: the world point less (10, 0, 0), directions turned a quarter about z.
struct ObjectSpace : PluginBase, ObjectShadeInstance {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_OBJECT_SHADE_INSTANCE ? static_cast<ObjectShadeInstance*>(this) : PluginBase::newInterface(id);
  }
  // Maps (x, y) to (y, -x), so world x becomes object -y. Results that mix up the two spaces
  // therefore differ in more than their offset.
  static Vector turn(const Vector& v) { return Vector(v.y, -v.x, v.z); }
  void getObjectPoint(Vector& r, const NyraContext& rc) override { worldToObjectPoint(r, rc, rc.point.toVector()); }
  void worldToObjectVector(Vector& r, const NyraContext&, const Vector& v) override { r = turn(v); }
  void worldToObjectPoint(Vector& r, const NyraContext&, const Vector& p) override {
    // The shift comes before the turn: (11, 1, 0) becomes (1, 1, 0) and then (1, -1, 0).
    r = turn(p - Vector(10.0f, 0.0f, 0.0f));
  }
  // Points and vectors towards world space pass through unchanged; the expected values below use
  // only the direction from world to object.
  void objectToWorldVector(Vector& r, const NyraContext&, const Vector& v) override { r = v; }
  void objectToWorldPoint(Vector& r, const NyraContext&, const Vector& p) override { r = p; }
  void getVelocity(Vector& r, const NyraContext&) override { r = Vector(0.0f, 0.0f, 0.0f); }
  void getTracePoint(TracePoint& r, const NyraContext& rc) override { r = rc.point; }
};

TEST(UVWGenObject, ObjectAndWorldSpace) {
  Generator g("nyra_UVWGenObject", "UVWGenObject");
  g.set(new DefTransformParam("uvw_transform", Transform(Matrix(1) * 2.0f, Vector(0.5f, 0.0f, 0.0f))));
  // Applies to the derivatives and the matrix columns, where it makes 2 x 3 = 6 with the
  // transform's scale, and leaves the coordinates themselves alone.
  g.set(new DefRealParam("duvw_scale", 3.0));
  g.begin();
  ObjectSpace os;
  NyraContext rc = hitContext(TracePoint(11.0, 1.0, 0.0));
  rc.dPdx = Vector(1.0f, 0.0f, 0.0f);
  rc.dPdy = Vector(0.0f, -1.0f, 0.0f);
  struct Case {
    const char* what;
    PluginBase* instance;
    Vector uvw, derivs;
    Vector column0;
  };
  // In object space dPdx turns to (0, -1, 0) and dPdy to (-1, 0, 0); scaled by 6 and taken as
  // magnitudes they give (6, 6, 0), the same as in world space. The first column tells the two
  // apart. In world space u is 2 x 11 + 0.5 = 22.5.
  const Case cases[] = {
      // Object point (1, -1, 0): 2 (1, -1, 0) + (0.5, 0, 0).
      {"object space", &os, Vector(2.5f, -2.0f, 0.0f), Vector(6.0f, 6.0f, 0.0f), Vector(0.0f, -6.0f, 0.0f)},
      {"world space", nullptr, Vector(22.5f, 2.0f, 0.0f), Vector(6.0f, 6.0f, 0.0f), Vector(6.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    // Both cases reuse one context and one hit, so the second passes only if the generator takes
    // the changed instance into account.
    rc.isData.shadeInstance = c.instance;
    bool valid = false;
    expectVector(g.uvw()->getUVW(rc, valid), c.uvw, 1e-5, c.what);
    EXPECT_TRUE(valid) << c.what;
    expectVector(g.uvw()->getUVWDerivs(rc, valid), c.derivs, 1e-5, c.what);
    // The local map agrees with getUVW at the hit and scales its columns in both spaces.
    const Transform t = g.uvw()->getUVWTransform(rc, valid);
    expectVector(t.offs, c.uvw, 1e-5, c.what);
    expectVector(t.m.f[0], c.column0, 1e-5, c.what);
  }
}

// The generated text is compared character for character, so spaces, line ends and the six
// decimals of each number are all part of the expectation.
TEST(UVWGenObject, ShaderText) {
  Generator g("nyra_UVWGenObject", "UVWGenObject");
  g.set(new DefTransformParam("uvw_transform", Transform(Matrix(1), Vector(0.5f, 0.25f, 0.0f))));
  g.begin();
  auto* rt = g.inst.as<RTTexInterface>(EXT_RTTEX);
  ASSERT_NE(rt, nullptr);
  // The part common to each accepted request: it declares the generator's transform and the node's
  // world-to-object one, then leaves the object-space hit point in temp1 for the final line.
  const char* block =
      "Matrix43 uvgentm;\n"
      "uvgentm.col1 = (float4)( 1.000000, 0.000000, 0.000000, 0.0f );\n"
      "uvgentm.col2 = (float4)( 0.000000, 1.000000, 0.000000, 0.0f );\n"
      "uvgentm.col3 = (float4)( 0.000000, 0.000000, 1.000000, 0.0f );\n"
      "uvgentm.offset = (float4)( 0.500000, 0.250000, 0.000000, 0.0f );\n"
      "Matrix43 tm;\n"
      "tm.col1 = (float4)( node->worldToObjectTransform[0], node->worldToObjectTransform[1], "
      "node->worldToObjectTransform[2], 0.0f );\n"
      "tm.col2 = (float4)( node->worldToObjectTransform[3], node->worldToObjectTransform[4], "
      "node->worldToObjectTransform[5], 0.0f );\n"
      "tm.col3 = (float4)( node->worldToObjectTransform[6], node->worldToObjectTransform[7], "
      "node->worldToObjectTransform[8], 0.0f );\n"
      "tm.offset = (float4)( node->worldToObjectTransform[9], node->worldToObjectTransform[10], "
      "node->worldToObjectTransform[11], 0.0f );\n"
      "float4 temp1 = matPostMultVec43( &tm, rayState->rayHitPoint );\n"
      "temp1.w=0.0f;\n";
  OCLData data;
  struct Case {
    const char* what;
    const char* item;
    // Names of the shader variables to write, separated by commas: hitUVW takes one,
    // hitAndMatrixUVW a coordinate and a matrix.
    const char* names;
    // The identifier bound to "uvwOffset" in the shader scope; with null, no line adding an offset
    // may appear.
    const char* offset;
    int answer;
    std::string text;
  };
  // Refused requests answer 0 and must leave the source empty, so the names have to be checked
  // before any text is written. An empty second name, as in "uv,", counts as missing.
  const Case cases[] = {
      {"hitUVW", "hitUVW", "uv", nullptr, 1, std::string(block) + "uv = matPostMultVec43( &uvgentm, temp1 );\n"},
      {"hitUVW in a scope with an offset", "hitUVW", "uv", "offs", 1,
       std::string(block) + "uv = matPostMultVec43( &uvgentm, temp1 );\nuv += offs;\n"},
      {"hitAndMatrixUVW", "hitAndMatrixUVW", "uv,m", "offs", 1,
       std::string(block) +
           "uv = matPostMultVec43( &uvgentm, temp1 );\nm.col1 = uvgentm.col1;\nm.col2 = uvgentm.col2;\n"
           "m.col3 = uvgentm.col3;\nm.offset = (float4)(0.f,0.f,0.f,0.f);\nuv += offs;\n"},
      {"hitAndMatrixUVW of one name", "hitAndMatrixUVW", "uv", nullptr, 0, ""},
      {"hitAndMatrixUVW of a name and a comma", "hitAndMatrixUVW", "uv,", nullptr, 0, ""},
      {"another request", "color", "uv", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    // A new source for each case, since the whole accumulated text is compared.
    ShaderSource source;
    source.setScopeParamIdent("uvwOffset", c.offset);
    EXPECT_EQ(rt->getRTTexSource(c.item, c.names, "", source, data), c.answer) << c.what;
    EXPECT_EQ(source.text(), c.text) << c.what;
  }
  // A long list splits like a short one.
  ShaderSource source;
  // Long enough that a name cut off on the way would no longer be found in front of " =
  // matPostMultVec43".
  const std::string first(3000, 'a');
  // The third name is extra: the request is still answered, and the matrix goes to the second
  // name, m.
  EXPECT_EQ(rt->getRTTexSource("hitAndMatrixUVW", (first + ",m,z").c_str(), "", source, data), 1);
  EXPECT_NE(source.text().find(first + " = matPostMultVec43"), std::string::npos);
  EXPECT_NE(source.text().find("m.col1 = uvgentm.col1;"), std::string::npos);
}

}  // namespace
}  // namespace NyraUVWTest
