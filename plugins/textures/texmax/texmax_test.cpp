// nyra_TexMax as the plug-in manager loads it: its name, its types in their order, and the object
// bounding-box uvw generator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "core/shading/interfaces.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "plugins/textures/texmax/texmax_test_kit.h"

namespace NyraTextureTest {
namespace {

using plugin_testing::Instance;
using plugin_testing::LoadedLibrary;

const LoadedLibrary& library() { return texMaxLibrary(); }

// Checks the library from the outside in: its descriptor, the ordered type table, the interfaces
// of selected types, then the generator's own interface and parameter table. Adding, removing or
// moving a type means changing the table here in step.
TEST(TexMaxLibrary, LoadsAsMaxTexWithItsTypesInOrder) {
  PluginLibDesc* lib = library().get();
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "MaxTex");
  EXPECT_STREQ(lib->getDescription(), "3dsMax-specific shaders");
  struct Type {
    const char* name;
    PluginID id;
  };
  const Type types[] = {{"TexCompMax", 2009040156},
                        {"TexColorToFloat", 2009042401},
                        {"TexFloatToColor", 2009041701},
                        {"TexRGBMultiplyMax", 2009032302},
                        {"TexRGBTintMax", 2009032301},
                        {"TexCombineColorLightMtl", 2009052002},
                        {"TexCombineColor", 2009031702},
                        {"TexCombineFloat", 2008113001},
                        {"TexBezierCurve", 2008040290},
                        {"TexNormalMapFlip", 2009021701},
                        {"TexOutput", 2007110401},
                        {"UVWGenObjectBBox", 2007110302},
                        {"MtlObjBBox", 2007110301},
                        {"TexGradient", 2007110202},
                        {"TexFalloff", 2007110201},
                        {"TexNoiseMax", 2007110104},
                        {"TexMaskMax", 2009031701},
                        {"TexMix", 2008210701},
                        {"TexMarbleMax", 2008190601},
                        {"TexSwirl", 2008140801},
                        {"TexTiles", 200809051},
                        {"TexSpeckle", 2007110103},
                        {"TexSmoke", 2007110102},
                        {"TexStucco", 2007110101},
                        {"TexSplat", 2007103001},
                        {"TexLayeredMax", 2008072702},
                        {"TexGradRamp", 200806241},
                        {"ColorCorrect", 200905201},
                        {"ColorTextureToMono", 2009072801},
                        {"ColorCorrection", 200808011},
                        {"LightAmbientMax", 2010050801},
                        {"LightDirectMax", 2009032103},
                        {"LightSpotMax", 2009032102},
                        {"LightOmniMax", 2009032101}};
  const auto descs = library().descriptors();
  // The sizes must agree before the loop indexes both lists by the same position.
  ASSERT_EQ(descs.size(), std::size(types));
  // Without a callback the walk still runs to the end and answers the number of descriptors.
  EXPECT_EQ(lib->enumDescs(nullptr), int(std::size(types)));
  for (size_t i = 0; i < descs.size(); ++i) {
    EXPECT_STREQ(descs[i]->getName(), types[i].name);
    EXPECT_EQ(descs[i]->getPluginID(), types[i].id);
  }
  // A callback that refuses the first descriptor stops the walk at once.
  struct Refuse : EnumPluginDescCallback {
    int seen = 0;
    int enumDesc(PluginDesc*) override {
      ++seen;
      return 0;
    }
  } refuse;
  // The count includes the refused descriptor, so stopping at the first one answers 1, not 0.
  EXPECT_EQ(lib->enumDescs(&refuse), 1);
  EXPECT_EQ(refuse.seen, 1);

  // Colour and float textures: what the descriptors claim, what the instances answer.
  struct Kind {
    const char* type;
    bool texture, floatTexture, shaderSource;
  };
  // A selection of the types above, with MtlObjBBox as the one that answers none of the three
  // interfaces. A type left out of this table gets no interface check from the loop.
  const Kind kinds[] = {
      {"TexCompMax", true, false, false},          {"TexColorToFloat", false, true, false},
      {"TexFloatToColor", true, false, true},      {"TexRGBMultiplyMax", true, false, false},
      {"TexCombineFloat", false, true, true},      {"TexCombineColor", true, false, true},
      {"ColorCorrect", true, false, true},         {"ColorCorrection", true, false, true},
      {"TexNormalMapFlip", true, false, true},     {"TexOutput", true, false, true},
      {"TexGradient", true, false, true},          {"TexLayeredMax", true, false, false},
      {"TexGradRamp", true, false, false},       {"TexMaskMax", true, false, false},
      {"TexMix", true, false, false},            {"TexNoiseMax", true, false, true},
      {"TexMarbleMax", true, false, false},      {"TexSwirl", true, false, false},
      {"TexFalloff", true, false, true},           {"TexTiles", true, false, false},
      {"TexBezierCurve", false, true, false},     {"MtlObjBBox", false, false, false},
  };
  for (const Kind& k : kinds) {
    PluginDesc* desc = library().descriptor(k.type);
    ASSERT_NE(desc, nullptr) << k.type;
    EXPECT_EQ(desc->supportsInterface(EXT_TEXTURE), k.texture) << k.type;
    EXPECT_EQ(desc->supportsInterface(EXT_TEXTURE_FLOAT), k.floatTexture) << k.type;
    // An id that differs from a known one only in bit 32 must be refused; a comparison cut down to
    // the low 32 bits would accept it. The 1 is converted to InterfaceID before the shift because
    // a plain int has no bit 32.
    EXPECT_FALSE(desc->supportsInterface(EXT_NYRA_PLUGIN | (InterfaceID(1) << 32))) << k.type;
    Instance tex(library(), k.type);
    EXPECT_EQ(tex.as<PluginInterface>(EXT_TEXTURE) != nullptr, k.texture) << k.type;
    EXPECT_EQ(tex.as<PluginInterface>(EXT_TEXTURE_FLOAT) != nullptr, k.floatTexture) << k.type;
    auto* rt = tex.as<RTTexInterface>(EXT_RTTEX);
    EXPECT_EQ(rt != nullptr, k.shaderSource) << k.type;
    if (rt) {
      EXPECT_STREQ(rt->getInterfaceName(), "EXT_RTTEX") << k.type;
      // The interface has to lead back to the very instance it was asked from.
      EXPECT_EQ(rt->getPlugin(), static_cast<PluginBase*>(tex.plugin)) << k.type;
      EXPECT_EQ(rt->getRTTexFlags(), 0) << k.type;
    }
    EXPECT_EQ(tex.as<PluginInterface>(EXT_RTTEX | (InterfaceID(1) << 32)), nullptr) << k.type;
  }

  // The generator's descriptor names only the plug-in interface; its instances answer EXT_UVWGEN
  // (the id of EXT_TEXTURE).
  PluginDesc* bbox = library().descriptor("UVWGenObjectBBox");
  ASSERT_NE(bbox, nullptr);
  EXPECT_TRUE(bbox->supportsInterface(EXT_NYRA_PLUGIN));
  for (InterfaceID id : {EXT_UVWGEN, EXT_TEXTURE_FLOAT, EXT_NYRA_PLUGIN | (InterfaceID(1) << 32)})
    EXPECT_FALSE(bbox->supportsInterface(id)) << id;
  Instance gen(library(), "UVWGenObjectBBox");
  ASSERT_NE(gen.plugin, nullptr);
  auto* uvw = gen.as<UVWGenInterface>(EXT_UVWGEN);
  ASSERT_NE(uvw, nullptr);
  // Because the id is shared with EXT_TEXTURE, a non-null answer alone does not tell the two
  // apart; the interface name does.
  EXPECT_STREQ(uvw->getInterfaceName(), "EXT_UVWGEN");
  EXPECT_EQ(uvw->getPlugin(), static_cast<PluginBase*>(gen.plugin));
  EXPECT_EQ(gen.as<PluginInterface>(EXT_UVWGEN | (InterfaceID(1) << 32)), nullptr);
  // Its table in the declared order, with the one output.
  NyraParameterListDesc* params = static_cast<NyraPluginDesc*>(bbox)->paramListDesc;
  const char* names[] = {"uvw_transform", "uvw_transform_tex", "tex_transform", "nsamples", "wrap_u",
                         "wrap_v",        "wrap_w",            "crop_u",        "crop_v",   "crop_w",
                         "coverage",      "uvw_coords",        "wrap_mode",     "duvw_scale"};
  // Stops the test on a different count, since the loop below reads names by the table's own
  // index.
  ASSERT_EQ(params->getParamCount(), int(std::size(names)));
  for (int i = 0; i < params->getParamCount(); ++i) EXPECT_EQ(params->getParamDecl(i).name, names[i]);
  // Index 11 is uvw_coords, counted from 0; a parameter inserted before it moves this index too.
  EXPECT_TRUE(params->getParamDecl(11).isOutput());
  EXPECT_NE(gen.nyra()->getParameterList()->getOutputParam("uvw_coords"), nullptr);
}

// A hit object whose shade instance maps world to object space by 2p + offset and whose shade
// data knows the object's box; either part may be absent.
struct HitObject : PluginBase, ObjectShadeInstance, SurfaceInfoInterface {
  // With a flag off, the matching id falls through to PluginBase, just like an id this class does
  // not know.
  bool hasObject = true, hasInfo = true;
  Vector offset{0.0f, 0.0f, 0.0f};
  // Points map to object space as p * scale + offset and back as (p - offset) / scale; vectors
  // leave the offset out. The scale must not be 0, since the way back divides by it.
  float scale = 1.0f;
  // Given in object coordinates, not world ones; the test sets it before the generator asks for
  // it.
  StaticBox box;
  PluginInterface* newInterface(InterfaceID id) override {
    // Each interface is a separate base with its own address inside the object, so the cast
    // selects the one the caller will use.
    if (id == EXT_OBJECT_SHADE_INSTANCE && hasObject) return static_cast<ObjectShadeInstance*>(this);
    if (id == EXT_SURFACE_INFO && hasInfo) return static_cast<SurfaceInfoInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void getObjectPoint(Vector& r, const NyraContext& rc) override { worldToObjectPoint(r, rc, rc.point.toVector()); }
  void worldToObjectVector(Vector& r, const NyraContext&, const Vector& v) override { r = v * scale; }
  void worldToObjectPoint(Vector& r, const NyraContext&, const Vector& p) override { r = p * scale + offset; }
  void objectToWorldVector(Vector& r, const NyraContext&, const Vector& v) override { r = v / scale; }
  void objectToWorldPoint(Vector& r, const NyraContext&, const Vector& p) override { r = (p - offset) / scale; }
  void getVelocity(Vector& r, const NyraContext&) override { r = Vector(0.0f, 0.0f, 0.0f); }
  void getTracePoint(TracePoint& r, const NyraContext& rc) override { r = rc.point; }
  int getFaceMtlID(const NyraContext&) override { return 0; }
  int getFaceFlags(int) override { return 0; }
  // Fills the caller's box and returns that same box, so the caller never holds a reference to the
  // member.
  StaticBox& getObjectBBox(StaticBox& b) override {
    b = box;
    return b;
  }
};

// The expected uvw is (object point - box minimum) / box extent on each axis. Where the shade
// instance or the surface information is missing, the object point becomes the world point, or the
// division by the box is left out.
TEST(UVWGenObjectBBox, ThePositionInsideTheObjectsBox) {
  struct Case {
    const char* what;
    bool object, info;
    float scale;
    Vector offset, boxMin, boxMax;
    TracePoint point;
    Vector uvw;
    // The expected change of u per unit of world x: the object's scale over the box's x extent, so
    // scale 2 and extent 4 give 0.5. A missing object interface counts as scale 1 and a missing
    // box as extent 1.
    float matrixX;
  };
  // In the fourth case world (0.5, 1, 1.5) becomes object (2, 2, 3), which over a box of 4 gives
  // (0.5, 0.5, 0.75). The flat box has y extent 0, where the result is 0 rather than a division by
  // zero, even with the point at y = 5. The boxes of +-5 in the last two cases would change the
  // result if they were read although surface information is absent.
  const Case cases[] = {
      {"the centre of a box around the origin", true, true, 1.0f, Vector(0.0f, 0.0f, 0.0f), Vector(-1.0f, -1.0f, -1.0f), Vector(1.0f, 1.0f, 1.0f),
       TracePoint(0, 0, 0), Vector(0.5f, 0.5f, 0.5f), 0.5f},
      {"a corner", true, true, 1.0f, Vector(0.0f, 0.0f, 0.0f), Vector(-1.0f, -1.0f, -1.0f), Vector(1.0f, 1.0f, 1.0f), TracePoint(1, -1, 1),
       Vector(1.0f, 0.0f, 1.0f), 0.5f},
      {"a flat box gives 0 along its flat axis", true, true, 1.0f, Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(2.0f, 2.0f, 4.0f),
       TracePoint(1, 5, 1), Vector(0.5f, 0.0f, 0.25f), 0.5f},
      {"in the object's own space", true, true, 2.0f, Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(4.0f, 4.0f, 4.0f),
       TracePoint(0.5, 1, 1.5), Vector(0.5f, 0.5f, 0.75f), 0.5f},
      {"without the object interface: world space", false, true, 2.0f, Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f),
       Vector(4.0f, 4.0f, 4.0f), TracePoint(2, 1, 3), Vector(0.5f, 0.25f, 0.75f), 0.25f},
      {"without surface information: the unit box", true, false, 2.0f, Vector(1.0f, 0.0f, 0.0f), Vector(-5.0f, -5.0f, -5.0f),
       Vector(5.0f, 5.0f, 5.0f), TracePoint(0.25, 0.5, -0.5), Vector(1.5f, 1.0f, -1.0f), 2.0f},
      {"with neither: the world position itself", false, false, 2.0f, Vector(1.0f, 0.0f, 0.0f), Vector(-5.0f, -5.0f, -5.0f),
       Vector(5.0f, 5.0f, 5.0f), TracePoint(3, -2, 7), Vector(3.0f, -2.0f, 7.0f), 1.0f},
  };
  RecordRenderer renderer;
  Instance gen(library(), "UVWGenObjectBBox");
  ASSERT_NE(gen.plugin, nullptr);
  auto* uvw = gen.as<UVWGenInterface>(EXT_UVWGEN);
  // The same coordinates reached as an output parameter. A missing parameter stays null through
  // the cast and is caught by the assertion below.
  auto* coords = static_cast<TextureVectorInterface*>(gen.nyra()->getParameterList()->getOutputParam("uvw_coords"));
  ASSERT_TRUE(uvw && coords);
  // Both begin calls come before the first evaluation, and the one render serves all the hits that
  // follow.
  gen.nyra()->renderBegin(&renderer);
  gen.nyra()->frameBegin(&renderer);
  // Gives every context a stamp of its own, so two different hits never carry the same one.
  int stamp = 1;
  for (const Case& c : cases) {
    HitObject hit;
    hit.hasObject = c.object;
    hit.hasInfo = c.info;
    hit.scale = c.scale;
    hit.offset = c.offset;
    for (int k = 0; k < 3; ++k) {
      hit.box.pmin[k] = c.boxMin[k];
      hit.box.pmax[k] = c.boxMax[k];
    }
    NyraContext rc;
    rc.hasHit = true;
    rc.hitStamp = stamp++;
    rc.point = c.point;
    rc.refPoint = c.point;
    // The context keeps plain pointers to the hit object, which therefore has to outlive the calls
    // made with it in this pass.
    rc.isData.shadeInstance = &hit;
    rc.isData.shadeData = &hit;
    // Starts as false so that the check after the call proves getUVW set it.
    bool valid = false;
    const Vector p = uvw->getUVW(rc, valid);
    EXPECT_TRUE(valid) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.uvw[k], 1e-6) << c.what << " " << k;
    // The output must give the same value as getUVW for this hit, hence the exact comparison; x
    // stands for the whole vector.
    const Vector q = coords->getTexVector(rc);
    EXPECT_EQ(q.x, p.x) << c.what;
    const Transform t = uvw->getUVWTransform(rc, valid);
    EXPECT_NEAR(t.m.f[0].x, c.matrixX, 1e-6) << c.what;
    // With a uniform scale and no rotation the axes do not mix, so this entry is exactly 0.
    EXPECT_EQ(t.m.f[0].y, 0.0f) << c.what;
  }
  // The world is the frame's scene space with its offset added back.
  renderer.frame.sceneOffset = TracePoint(100.0, 0.0, -3.0);
  HitObject none;
  // With neither interface the uvw is the world position itself, which shows the offset directly.
  none.hasObject = none.hasInfo = false;
  NyraContext rc;
  rc.core = &renderer;
  rc.hasHit = true;
  rc.hitStamp = stamp++;
  // The wanted world point minus the offset: x is 3 - 100 and z is 7 - (-3) = 10. Adding the
  // offset back must give (3, -2, 7).
  rc.point = rc.refPoint = TracePoint(3.0 - 100.0, -2.0, 7.0 + 3.0);
  rc.isData.shadeInstance = rc.isData.shadeData = &none;
  bool valid = false;
  const Vector world = uvw->getUVW(rc, valid);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(world[k], Vector(3.0f, -2.0f, 7.0f)[k], 1e-5) << "under a scene offset " << k;
  Vector lo, hi;
  // The bounds are wide open rather than 0 to 1, as fits a generator whose uvw can be a plain
  // world position.
  coords->getTexVectorBounds(lo, hi);
  EXPECT_EQ(lo.y, -1e18f);
  EXPECT_EQ(hi.y, 1e18f);
  // The output names no plug-in of its own, so code that walks from an interface to its plug-in
  // has to accept null here.
  EXPECT_EQ(coords->getPlugin(), nullptr);
  gen.nyra()->renderEnd(&renderer);
}

}  // namespace
}  // namespace NyraTextureTest
