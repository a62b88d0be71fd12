// nyra_TexSampler as the plug-in manager loads it (its five types, their tables and their output
// objects), the sampler's outputs on a filled context, its clipping planes, the colour, float and
// vector operations, and scenes rendered through the core whose colours come from the outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/camera.h"
#include "core/mapped_surface.h"
#include "core/shading/core_rayserver.h"
#include "core/shading/shader_source.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/sampler/color_ops.h"
#include "plugins/textures/sampler/float_vector_ops.h"
#include "plugins/textures/sampler/tex_sampler.h"
#include "sdk/params/list_params.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;
using namespace nyra_TexSampler;
using NyraTextureTest::ConstFloatTex;
using NyraTextureTest::ConstTex;
using NyraTextureTest::Made;
using NyraTextureTest::RecordRenderer;
using NyraTextureTest::SourceTex;

// Does double duty in the case tables: as an input it marks a texture that is left unconnected,
// and as an expected value it is matched through isnan, because NaN never compares equal to
// itself.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The function-local static loads the shared object on the first call and keeps that one handle
// for later calls, so descriptors taken from it stay valid while the tests run.
const plugin_testing::LoadedLibrary& library() {
  static plugin_testing::LoadedLibrary lib(NyraTextureTest::texturePluginPath("nyra_TexSampler.so").c_str());
  return lib;
}

// A value equal to the expected one, NaN matching NaN.
void expectSame(float got, float expected, const std::string& what, float tol = 1e-5f) {
  // NaN is sorted out first and infinity is compared exactly: inf - inf is NaN, so a tolerance on
  // the difference could not judge an infinite result such as the division by 0 further down.
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
  else if (std::isinf(expected))
    EXPECT_EQ(got, expected) << what;
  else
    EXPECT_NEAR(got, expected, tol) << what;
}
// Goes through expectSame per component, so a single NaN or infinite component can be expected
// beside finite ones, and the suffix in the message names the component that failed.
void expectVector(const Vector& got, const Vector& e, const std::string& what, float tol = 1e-5f) {
  expectSame(got.x, e.x, what + " x", tol);
  expectSame(got.y, e.y, what + " y", tol);
  expectSame(got.z, e.z, what + " z", tol);
}
// Takes no tolerance of its own; the four channels are held to expectSame's default of 1e-5.
void expectAColor(const AColor& got, const AColor& e, const std::string& what) {
  expectSame(got.color.r, e.color.r, what + " r");
  expectSame(got.color.g, e.color.g, what + " g");
  expectSame(got.color.b, e.color.b, what + " b");
  expectSame(got.alpha, e.alpha, what + " a");
}

// One expected parameter declaration. A null description means the declaration must carry none at
// all, which is checked through hasDescription and is different from an empty text.
struct ParamRow {
  const char* name;
  int type;
  const char* description;
};

// One expected plug-in type with its parameters in declaration order: entry i is compared with
// getParamDecl(i), so a parameter inserted in the plug-in has to be inserted at the same place
// here.
struct TypeRow {
  const char* name;
  PluginID id;
  // Whether the descriptor claims EXT_TEXTURE. It is false for TexAColorOp although an instance of
  // it answers that interface when asked.
  bool texture;
  std::vector<ParamRow> params;
};

const char* const kClipNear =
    "The camera near clipping plane, calculated from the scene bounding box and the camera transform in the frame data.";
const char* const kClipFar =
    "The camera far clipping plane, calculated from the scene bounding box and the camera transform in the frame data.";

// The rows stand in the order the library enumerates its descriptors, with the type listed last in
// the library coming first; row t is compared with descriptor t, so a new type must be added at
// the matching position.
const std::vector<TypeRow>& typeTables() {
  constexpr int vec = paramtype_output_texture_vector, flt = paramtype_output_texture_float,
                col = paramtype_output_texture;
  // Built once and kept, so the references to rows that the test's loop holds stay valid from call
  // to call.
  static const std::vector<TypeRow> rows = {
      {"Float3ToAColor",
       2005081818,
       true,
       {{"float1", paramtype_texture_float, "First color"},
        {"float2", paramtype_texture_float, "Second color"},
        {"float3", paramtype_texture_float, "Third color"},
        {"alpha", paramtype_texture_float, "Alpha"},
        {"color", col, "The resulting color"},
        {"invert", paramtype_bool, nullptr}}},
      {"TexAColorOp",
       2005072206,
       false,
       {{"color_a", paramtype_texture, "The first color"},
        {"color_b", paramtype_texture, "The second color"},
        {"mult_a", paramtype_texture_float, "Multiplier for the first color"},
        {"mult_b", paramtype_texture_float, "Multiplier for the second color"},
        {"result_alpha", paramtype_texture_float,
         "The alpha for the result; if not specified, the resulting alpha taken from the first color)"},
        {"mode", paramtype_int,
         "Which output should be considered as the output of the main texture (0 - result_a, 1 - result_b, 2 - "
         "product, 3 - sum, 4 - difference, 5 - power, 6 - division, 7 - Minimum, 8 - Maximum, 9 - absolute "
         "difference)"},
        {"product", col, "(color_a*mult_a)*(color_b*mult_b)"},
        {"division", col, "(color_a*mult_a)/(color_b*mult_b)"},
        {"minimum", col, "Min(color_a*mult_a , color_b*mult_b)"},
        {"maximum", col, "Max(color_a*mult_a , color_b*mult_b)"},
        {"sum", col, "(color_a*mult_a)+(color_b*mult_b)"},
        {"difference", col, "(color_a*mult_a)-(color_b*mult_b)"},
        {"result_a", col, "color_a*mult_a"},
        {"result_b", col, "color_b*mult_b"},
        {"red", flt, "(color_a*mult_a).r"},
        {"green", flt, "(color_a*mult_a).g"},
        {"blue", flt, "(color_a*mult_a).b"},
        {"alpha", flt, "(color_a*mult_a).a"},
        {"intensity", flt, "mult_a*(color_a.r+color_a.g+color_a.b)/3.0"},
        {"power", col, "(color_a*mult_a)^mult_b"}}},
      {"TexFloatOp",
       2005072205,
       false,
       {{"float_a", paramtype_texture_float, "The first number"},
        {"float_b", paramtype_texture_float, nullptr},
        {"product", flt, "float_a*float_b"},
        {"ratio", flt, "float_a/float_b"},
        {"sum", flt, "float_a+float_b"},
        {"difference", flt, "float_a-float_b"},
        {"power", flt, "The first number raised to the power of the second number"},
        {"sin", flt, "sin(float_a*float_b)"},
        {"cos", flt, "cos(float_a*float_b)"},
        {"min", flt, "min(float_a, float_b)"},
        {"max", flt, "max(float_a, float_b)"}}},
      {"TexVectorOp",
       2005072202,
       false,
       {{"vector_a", paramtype_texture_vector, "The first vector"},
        {"vector_b", paramtype_texture_vector, nullptr},
        {"mult_a", paramtype_texture_float, "Multiplier for the first vector"},
        {"mult_b", paramtype_texture_float, "Multiplier for the second vector"},
        {"dot_product", flt, "The dot product"},
        {"cross_product", vec, "The cross product"},
        {"sum", vec, "The sum"},
        {"difference", vec, "The difference"},
        {"result_a", vec, "The first vector times the first multiplier"},
        {"result_b", vec, "The second vector times the second multiplier"},
        {"x", flt, "The x-component of the first vector"},
        {"y", flt, "The y-component of the first vector"},
        {"z", flt, "The z-component of the first vector"}}},
      {"TexSampler",
       2005072201,
       false,
       {{"point", vec, "The shading point in world space"},
        {"pointObject", vec, "The shading point in object space"},
        {"pointCamera", vec, "The shading point in camera space"},
        {"normal", vec, "The smooth normal in world space"},
        {"normalCamera", vec, "The smooth normal in camera space"},
        {"normalObject", vec, "The smooth normal in object space"},
        {"gnormal", vec, "The geometric normal in world space"},
        {"camToWorld", paramtype_output_texture_transform, "The transformation from camera to world space"},
        {"view_dir", vec, "The viewing direction"},
        {"frame_time", flt, "The current frame (image) time"},
        {"ray_time", flt, "The ray time within the motion blur interval"},
        {"facing_ratio", flt, "The cosine of the angle between the normal and the viewing direction"},
        {"material_id", paramtype_output_texture_int, "The surface material id, if the surface supports it"},
        {"flipped_normal", flt, "Zero if the face is front facing and one if it is backfacing the camera"},
        {"cameraNearClipPlane", flt, kClipNear},
        {"cameraFarClipPlane", flt, kClipFar},
        {"uvCoord", vec, "The uvw coordinates of the point being shaded. These are the coordinates of channel 0."},
        {"rayDirection", vec, "The viewing direction in camera space. Used for the samplerInfo node in Maya."},
        {"pixelCenter", vec, "The current sample image coordinates. Used for the samplerInfo node in Maya."},
        {"tangentUCamera", vec,
         "The U axis of the currently shaded point's UVW space, transformed in camera space. UV channel 0 is used."},
        {"tangentVCamera", vec,
         "The V axis of the currently shaded point's UVW space, transformed in camera space. UV channel 0 is "
         "used."}}},
  };
  return rows;
}

// Gives the interface an output object must report for its parameter type. The default stands for
// the transform kind, which camToWorld uses, so an output of a further kind needs its own case or
// it is expected to be a transform.
InterfaceID outputInterface(int type) {
  switch (type) {
    case paramtype_output_texture: return EXT_TEXTURE;
    case paramtype_output_texture_float: return EXT_TEXTURE_FLOAT;
    case paramtype_output_texture_int: return EXT_TEXTURE_INT;
    case paramtype_output_texture_vector: return EXT_TEXTURE_VECTOR;
    default: return EXT_TEXTURE_TRANSFORM;
  }
}

TEST(SamplerLibrary, FiveTypesNewestFirstWithTheirTables) {
  const auto& lib = library();
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "SamplerInfo");
  EXPECT_STREQ(lib.get()->getDescription(), "Sampler info texture and vector/color operations for Nyra");
  // Without a callback the enumeration merely counts, which gives the 5 types.
  EXPECT_EQ(lib.get()->enumDescs(nullptr), 5);
  // Answering 0 from the callback ends the enumeration, so this one sees a single descriptor and
  // the call below returns 1, the number visited, instead of 5.
  struct First : EnumPluginDescCallback {
    std::vector<std::string> seen;
    int enumDesc(PluginDesc* d) override {
      seen.push_back(d->getName());
      return 0;
    }
  } first;
  EXPECT_EQ(lib.get()->enumDescs(&first), 1);
  EXPECT_EQ(first.seen, std::vector<std::string>{"Float3ToAColor"});
  const auto descs = lib.descriptors();
  // An assertion and not an expectation, because the loop indexes typeTables() with the descriptor
  // count and would read past the table's end if the library had grown.
  ASSERT_EQ(descs.size(), typeTables().size());
  for (size_t t = 0; t < descs.size(); ++t) {
    const TypeRow& row = typeTables()[t];
    SCOPED_TRACE(row.name);
    auto* desc = static_cast<NyraPluginDesc*>(descs[t]);
    EXPECT_STREQ(desc->getName(), row.name);
    EXPECT_EQ(desc->getPluginID(), row.id);
    EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
    EXPECT_EQ(desc->supportsInterface(EXT_TEXTURE), row.texture);
    NyraParameterListDesc* params = desc->paramListDesc;
    // Stops here on a mismatch for the same reason: the loop below uses the row's length as the
    // index range for the plug-in's own declarations.
    ASSERT_EQ(params->getParamCount(), int(row.params.size()));
    // Outputs exist only in an instance, so one is made per type beside the descriptor; the
    // declarations come from the descriptor and the output objects from the instance's parameter
    // list.
    plugin_testing::Instance instance(lib, row.name);
    ASSERT_NE(instance.plugin, nullptr);
    NyraParameterList* list = instance.nyra()->getParameterList();
    for (size_t i = 0; i < row.params.size(); ++i) {
      const NyraParamDecl& d = params->getParamDecl(int(i));
      const ParamRow& p = row.params[i];
      EXPECT_EQ(d.name, p.name);
      EXPECT_EQ(d.type, p.type) << p.name;
      EXPECT_EQ(d.count, -1) << p.name;
      EXPECT_EQ(d.hasDescription, p.description != nullptr) << p.name;
      if (p.description) {
        EXPECT_EQ(d.description, p.description);
      }
      EXPECT_FALSE(d.hasHints) << p.name;
      // The checks above hold for inputs and outputs alike; from here on an object published under
      // the parameter's name is needed, which is looked up for outputs alone.
      if (!d.isOutput()) continue;
      // Every output is published, answers its kind and names no plug-in but the intensity.
      PluginInterface* out = list->getOutputParam(p.name);
      ASSERT_NE(out, nullptr) << p.name;
      EXPECT_EQ(out->getInterfaceID(), outputInterface(p.type)) << p.name;
      // The one output that must name a plug-in. Its getPlugin leads to an object that answers
      // EXT_RTTEX, which is the route the shader text test takes to reach the text for the
      // intensity.
      const bool intensity = std::string(row.name) == "TexAColorOp" && std::string(p.name) == "intensity";
      if (intensity) {
        ASSERT_NE(out->getPlugin(), nullptr);
        EXPECT_NE(out->getPlugin()->newInterface(EXT_RTTEX), nullptr);
      } else {
        EXPECT_EQ(out->getPlugin(), nullptr) << p.name;
      }
      // Releasing an output leaves it and its plug-in in place.
      out->release();
      EXPECT_EQ(list->getOutputParam(p.name), out);
    }
  }
  // The colour operation answers the texture and shader-text interfaces its descriptor leaves out.
  plugin_testing::Instance op(lib, "TexAColorOp");
  auto* texture = op.as<TextureInterface>(EXT_TEXTURE);
  ASSERT_NE(texture, nullptr);
  // The texture of the instance itself does name its owner, unlike the embedded colour outputs,
  // which answer null.
  EXPECT_EQ(texture->getPlugin(), static_cast<PluginBase*>(op.plugin));
  EXPECT_NE(op.as<RTTexInterface>(EXT_RTTEX), nullptr);
  plugin_testing::Instance sampler(lib, "TexSampler");
  // The sampler offers nothing but its outputs, so asking the instance itself for a texture has to
  // give null.
  EXPECT_EQ(sampler.as<TextureInterface>(EXT_TEXTURE), nullptr);
}

// A hit object: object space is world space moved by (-1, -1, -1) with x and y of directions
// swapped; map channel 0 has the transform `uvw`; the face's material id is 7.
struct TestHit : PluginBase {
  struct Object : ObjectShadeInstance {
    PluginBase* getPlugin() override { return nullptr; }
    // Hands back the context's point untouched. The pointObject case expects (0, 1, 2) for the
    // point (1, 2, 3), so an answer built on this method instead of worldToObjectPoint would fail.
    void getObjectPoint(Vector& r, const NyraContext& rc) override { r = rc.point.toVector(); }
    // Swapping x and y makes the object normal differ visibly from the world one: (0, 0.6, 0.8)
    // becomes (0.6, 0, 0.8).
    void worldToObjectVector(Vector& r, const NyraContext&, const Vector& v) override { r = Vector(v.y, v.x, v.z); }
    void worldToObjectPoint(Vector& r, const NyraContext&, const Vector& p) override {
      r = p - Vector(1.0f, 1.0f, 1.0f);
    }
    // The way back to world space is the identity and so is not the inverse of the two methods
    // above; a test that needs a round trip through object space cannot use this hit as it is.
    void objectToWorldVector(Vector& r, const NyraContext&, const Vector& v) override { r = v; }
    void objectToWorldPoint(Vector& r, const NyraContext&, const Vector& p) override { r = p; }
    void getVelocity(Vector& r, const NyraContext&) override { r = Vector(0.0f, 0.0f, 0.0f); }
    void getTracePoint(TracePoint& r, const NyraContext& rc) override { r = rc.point; }
  } object;
  struct Surface : MappedSurface {
    PluginBase* getPlugin() override { return nullptr; }
    void getUVWTransform(Transform& r, const NyraContext&, int channel) override {
      // Other channels get a zero transform, so an output that read the wrong channel would show
      // (0, 0, 0) instead of the offset (0.3, 0.7, 0) expected of uvCoord.
      r = channel == 0 ? uvw : Transform(0);
    }
    // The unequal scales 2 and 4 make the inverse's columns (0.5, 0, 0) and (0, 0.25, 0). Both
    // tangents are expected at unit length, so a missing normalization would show in either, and
    // by a different amount.
    Transform uvw{Matrix(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 4.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
                  Vector(0.3f, 0.7f, 0.0f)};
  } surface;
  struct Info : SurfaceInfoInterface {
    PluginBase* getPlugin() override { return nullptr; }
    // Any value but 0 would serve, since 0 is what material_id answers without a hit.
    int getFaceMtlID(const NyraContext&) override { return 7; }
    int getFaceFlags(int) override { return 0; }
  } info;
  // Answers with members of the hit, so the pointers live exactly as long as the hit does and must
  // not be kept beyond the fixture that owns it.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_OBJECT_SHADE_INSTANCE) return &object;
    if (id == EXT_MAPPED_SURFACE) return &surface;
    if (id == EXT_SURFACE_INFO) return &info;
    return PluginBase::newInterface(id);
  }
};

// A camera that, at relative time x, has moved by (0, 0, 4x) and turned its directions a quarter
// turn about z.
struct MovingCamera : NyraCameraSampler {
  // At the fixture's time fraction 0.25 the shift is 4 x 0.25 = 1 along z, a round number that is
  // easy to find again in the expected positions.
  void transformPoint(TracePoint& out, const TracePoint& in, double x) override {
    out = TracePoint(in.x, in.y, in.z + 4.0 * x);
  }
  // Undoes transformPoint at the same time x. The two must stay inverses: camToWorld is expected
  // to follow the forward motion, 10 to 11 in z, and pointCamera the backward one, 3 to 2.
  void inverseTransformPoint(TracePoint& out, const TracePoint& in, double x) override {
    out = TracePoint(in.x, in.y, in.z - 4.0 * x);
  }
  // The turn ignores the time, so directions change as soon as this camera is consulted at all.
  // The inverse takes back the quarter turn in the fixture's worldToCam, which is why blurred
  // camera-space normals and directions come out equal to the world ones.
  void transformDirection(Vector& out, const Vector& in, double) override { out = Vector(-in.y, in.x, in.z); }
  void inverseTransformDirection(Vector& out, const Vector& in, double) override { out = Vector(in.y, -in.x, in.z); }
};

// The sampler after its render and frame begin in a renderer whose camera sits at (0, 0, 10)
// turned a quarter about z (camera x is world y), the scene offset (100, 200, 300), frame time
// 2.5 and an image 480 pixels high.
struct SamplerFixture {
  // The members are tied together by address: the constructor and the two switches below store
  // pointers to renderer, hit and camera, so a copied fixture would still refer to the original's
  // members.
  RecordRenderer renderer;
  Made<TexSampler> sampler;
  TestHit hit;
  MovingCamera camera;
  NyraContext rc;
  SamplerFixture() {
    // The arguments are the matrix's columns, the images of the axes: world x goes to camera y and
    // world y to camera -x, so (1, 2, 3) turns into (-2, 1, 3).
    const Matrix wc(Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    // The inverse of the matrix above, here its transpose. Nothing derives one from the other, so
    // a change to either has to be made in both.
    const Matrix cw(Vector(0.0f, -1.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    // With the offset the point (1, 2, 3) lands at (-2, 1, 3 - 10) = (-2, 1, -7), the value
    // expected of pointCamera.
    renderer.frame.worldToCam = TraceTransform(Transform(wc, Vector(0.0f, 0.0f, -10.0f)));
    renderer.frame.camToWorld = TraceTransform(Transform(cw, Vector(0.0f, 0.0f, 10.0f)));
    // The context's point is relative to this offset, so the world point reported is (1, 2, 3) +
    // (100, 200, 300). The three components differ so that a mixed-up axis would show.
    renderer.frame.sceneOffset = TracePoint(100.0, 200.0, 300.0);
    renderer.frame.t = 2.5;
    renderer.frame.bmpHeight = 480;
    // Render begin comes before frame begin, as in a render: the clipping planes have no cache
    // until render begin has run, and a frame begin makes them due for computation again.
    sampler->renderBegin(&renderer);
    sampler->frameBegin(&renderer);
    rc.core = &renderer;
    rc.point = TracePoint(1.0, 2.0, 3.0);
    // A unit normal that differs from the geometric normal below, so an output that read the wrong
    // one of the two would give a wrong vector.
    rc.normal = Vector(0.0f, 0.6f, 0.8f);
    rc.gnormal = Vector(0.0f, 1.0f, 0.0f);
    // Also of unit length. Its dot product with the normal is 0.8 x -0.8 = -0.64; the negative
    // sign lets the facing ratio show that it takes the absolute value.
    rc.dir = Vector(0.6f, 0.0f, -0.8f);
    rc.backSide = 1;
    // The fractions .7 and .2 lie on either side of one half, so rounding to the nearest pixel
    // would give other centres than rounding down.
    rc.imagePos[0] = 10.7;
    rc.imagePos[1] = 3.2;
    rc.timeFraction = 0.25;
  }
  PluginInterface* output(const char* name) { return sampler->getParameterList()->getOutputParam(name); }
  // The cast is not checked at run time, so the name must be that of a vector output; number below
  // asks the same for float outputs. The integer and transform outputs are cast where they are
  // read.
  Vector vector(const char* name) { return static_cast<TextureVectorInterface*>(output(name))->getTexVector(rc); }
  float number(const char* name) { return static_cast<TextureFloatInterface*>(output(name))->getTexFloat(rc); }
  // Both context pointers lead to the one TestHit, which answers the object, the mapping and the
  // surface info interfaces alike. The switch works after frame begin because the outputs look at
  // the context on each call.
  void withHit() {
    rc.isData.shadeInstance = &hit;
    rc.isData.shadeData = &hit;
  }
  // Both settings are made together: the flag turns motion blur on and the sampler supplies the
  // camera at the ray's time. There is no way back, so a case without blur needs a fresh fixture.
  void withMotionBlur() {
    renderer.sequence.motionBlur.on = 1;
    renderer.sequence.cameraSampler = &camera;
  }
};

TEST(TexSampler, OutputsOfAFilledContext) {
  // The two flags choose what is switched on in the fixture before the output is read. A case with
  // neither sees a context without object or surface and a camera at rest.
  struct Case {
    const char* output;
    bool hit, motionBlur;
    Vector expected;
  };
  // Traced by hand: rayDirection turns (0.6, 0, -0.8) into (0, 0.6, -0.8) by the camera matrix,
  // and with blur the moving camera's inverse turn cancels it. The tangents start as the unit x
  // and y axes, which the same matrix takes to (0, 1, 0) and (-1, 0, 0).
  const Case cases[] = {
      {"point", false, false, Vector(101.0f, 202.0f, 303.0f)},
      {"point", false, true, Vector(101.0f, 202.0f, 303.0f)},
      // Without an object the renderer's point and normal, without the scene offset.
      {"pointObject", false, false, Vector(1.0f, 2.0f, 3.0f)},
      {"pointObject", true, false, Vector(0.0f, 1.0f, 2.0f)},
      {"pointCamera", false, false, Vector(-2.0f, 1.0f, -7.0f)},
      // The point seen at the ray's time is carried back by (0, 0, -1) first.
      {"pointCamera", false, true, Vector(-2.0f, 1.0f, -8.0f)},
      {"normal", false, false, Vector(0.0f, 0.6f, 0.8f)},
      {"normalObject", false, false, Vector(0.0f, 0.6f, 0.8f)},
      {"normalObject", true, false, Vector(0.6f, 0.0f, 0.8f)},
      {"normalCamera", false, false, Vector(-0.6f, 0.0f, 0.8f)},
      {"normalCamera", false, true, Vector(0.0f, 0.6f, 0.8f)},
      {"gnormal", false, false, Vector(0.0f, 1.0f, 0.0f)},
      {"view_dir", false, true, Vector(0.6f, 0.0f, -0.8f)},
      {"rayDirection", false, false, Vector(0.0f, 0.6f, -0.8f)},
      {"rayDirection", false, true, Vector(0.6f, 0.0f, -0.8f)},
      {"uvCoord", false, false, Vector(0.0f, 0.0f, 0.0f)},
      {"uvCoord", true, false, Vector(0.3f, 0.7f, 0.0f)},
      {"pixelCenter", false, false, Vector(10.5f, 476.5f, 0.0f)},
      // The columns of the inverse uvw matrix, made unit and taken into camera space.
      {"tangentUCamera", false, false, Vector(0.0f, 0.0f, 0.0f)},
      {"tangentUCamera", true, false, Vector(0.0f, 1.0f, 0.0f)},
      {"tangentVCamera", true, false, Vector(-1.0f, 0.0f, 0.0f)},
      {"tangentUCamera", true, true, Vector(1.0f, 0.0f, 0.0f)},
      {"tangentVCamera", true, true, Vector(0.0f, 1.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, because withHit and withMotionBlur only switch on and would
    // otherwise leak into the cases that follow.
    SamplerFixture f;
    if (c.hit) f.withHit();
    if (c.motionBlur) f.withMotionBlur();
    expectVector(f.vector(c.output), c.expected,
                 std::string(c.output) + (c.hit ? " on the hit" : "") + (c.motionBlur ? " with motion blur" : ""));
  }
  struct FloatCase {
    const char* output;
    float expected;
  };
  // |N . D| = 0.64; the back side gives 1.
  const FloatCase floats[] = {
      {"frame_time", 2.5f}, {"ray_time", 0.25f}, {"facing_ratio", 0.64f}, {"flipped_normal", 1.0f}};
  SamplerFixture f;
  for (const FloatCase& c : floats) expectSame(f.number(c.output), c.expected, c.output);
  // Twice the earlier normal's length with y reversed: the dot product is 1.6 x -0.8 = -1.28. The
  // expected 1.28 shows that the normal is neither made unit nor the result held at 1.
  f.rc.normal = Vector(0.0f, -1.2f, 1.6f);
  expectSame(f.number("facing_ratio"), 1.28f, "a normal of length 2 facing away");
  f.rc.backSide = 0;
  expectSame(f.number("flipped_normal"), 0.0f, "a front face");
  // Read without a hit first and with one afterwards through the same pointer, so the id has to
  // come from the context on each call and not from anything the output stored.
  auto* id = static_cast<TextureIntInterface*>(f.output("material_id"));
  EXPECT_EQ(id->getTexInt(f.rc), 0);
  f.withHit();
  EXPECT_EQ(id->getTexInt(f.rc), 7);
  // A singular uvw matrix gives no tangent.
  f.hit.surface.uvw = Transform(0);
  // A zero matrix has no inverse to take columns from; the output has to answer the zero vector,
  // not NaN from a division by a zero determinant or length.
  expectVector(f.vector("tangentUCamera"), Vector(0.0f, 0.0f, 0.0f), "a singular uvw matrix");
}

TEST(TexSampler, CameraToWorldFollowsTheCameraAtTheRayTime) {
  SamplerFixture f;
  auto* tm = static_cast<TextureTransformInterface*>(f.output("camToWorld"));
  // With the camera at rest this is the frame's own matrix, and the position is the camera's (0,
  // 0, 10) plus the scene offset (100, 200, 300).
  Transform still = tm->getTexTransform(f.rc);
  expectVector(still.m[0], Vector(0.0f, -1.0f, 0.0f), "still x axis");
  expectVector(still.offs, Vector(100.0f, 200.0f, 310.0f), "still position");
  // With motion blur the axes turn back to the world's and the camera's own position moves by
  // (0, 0, 1).
  f.withMotionBlur();
  // The first axis (0, -1, 0) goes through transformDirection, (-y, x, z), and becomes (1, 0, 0).
  // The position is moved before the scene offset is added: 10 + 4 x 0.25 = 11, then 311.
  const Transform moving = tm->getTexTransform(f.rc);
  expectVector(moving.m[0], Vector(1.0f, 0.0f, 0.0f), "moving x axis");
  expectVector(moving.m[1], Vector(0.0f, 1.0f, 0.0f), "moving y axis");
  expectVector(moving.offs, Vector(100.0f, 200.0f, 311.0f), "moving position");
}

TEST(TexSampler, PixelCentreCountsRowsFromTheBottom) {
  struct Case {
    double x, y;
    int height;
    Vector expected;
  };
  // The expected centres follow floor(v) + 0.5, with y first subtracted from the height: 480 - 3.2
  // = 476.8 gives 476.5. A y of exactly 0 gives 480.5, and -0.25 gives -0.5, so rounding goes down
  // and not towards zero. Positions off the image are not clamped, as 8 - 10.5 = -2.5 shows.
  const Case cases[] = {
      {10.7, 3.2, 480, Vector(10.5f, 476.5f, 0.0f)},
      {0.0, 0.0, 480, Vector(0.5f, 480.5f, 0.0f)},
      {-0.25, 479.9, 480, Vector(-0.5f, 0.5f, 0.0f)},
      {3.0, 10.5, 8, Vector(3.5f, -2.5f, 0.0f)},
  };
  for (const Case& c : cases) {
    SamplerFixture f;
    // Set after the fixture's frame begin and still expected to count, so the output has to read
    // the height from the renderer's frame data when it is evaluated.
    f.renderer.frame.bmpHeight = c.height;
    f.rc.imagePos[0] = c.x;
    f.rc.imagePos[1] = c.y;
    expectVector(f.vector("pixelCenter"), c.expected, std::to_string(c.x) + ", " + std::to_string(c.y));
  }
}

// The clipping planes of the box [-1, 1]^3 seen from a camera looking down -z.
TEST(TexSampler, ClipPlanesOnceAFrameFromTheSceneBox) {
  CoreRayServer scene;
  // A single triangle is enough: its three corners between them reach -1 and 1 on all three axes,
  // so its bounding box is the whole cube.
  const float a[3] = {-1.0f, -1.0f, -1.0f}, b[3] = {1.0f, 1.0f, 1.0f}, c[3] = {1.0f, -1.0f, 0.0f};
  scene.addStaticTriangle(nullptr, 0, a, b, c);
  struct Case {
    const char* what;
    float cameraZ;
    bool geometry;
    float nearPlane, farPlane;
    const char* line;
  };
  // For a camera looking down -z a point's depth is cameraZ - z. From z = 5 the box spans 5 - 1 =
  // 4 to 5 + 1 = 6; from 0 it spans -1 to 1, and the near plane is held at 0.1; from -5 both
  // depths are negative, so both planes are held at 0.1, the same answer as for an empty scene.
  const Case cases[] = {
      {"the box in front", 5.0f, true, 4.0f, 6.0f, "Auto clipping planes : 4.00 6.00\n"},
      {"the camera inside the box", 0.0f, true, 0.1f, 1.0f, "Auto clipping planes : 0.10 1.00\n"},
      {"the box behind the camera", -5.0f, true, 0.1f, 0.1f, "Auto clipping planes : 0.10 0.10\n"},
      {"no geometry", 5.0f, false, 0.1f, 0.1f, "Auto clipping planes : 0.10 0.10\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SamplerFixture f;
    auto* nearTex = static_cast<TextureFloatInterface*>(f.output("cameraNearClipPlane"));
    auto* farTex = static_cast<TextureFloatInterface*>(f.output("cameraFarClipPlane"));
    // Replaces the fixture's turned camera after frame begin. That is early enough because the
    // planes are computed on the first read, which happens in the threads below.
    f.renderer.frame.worldToCam = TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, -k.cameraZ)));
    // A null ray server is how the case without geometry is posed, so the planes must be computed
    // without asking it for a box.
    f.renderer.sequence.rayServer = k.geometry ? &scene : nullptr;
    // Drops whatever was logged so far, so that the comparison with exactly one line below
    // concerns the planes alone.
    f.renderer.progress.lines.clear();
    // Render threads asking at once compute and log the planes once.
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes an element of its own and the vector
    // never reallocates under them. The index is captured by value because the loop goes on
    // changing it.
    std::vector<float> seen(8);
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] { seen[i] = (i % 2 ? farTex : nearTex)->getTexFloat(f.rc); });
    // All threads are joined before anything is read, which makes their writes to seen and to the
    // log visible here and keeps the fixture alive while they use it.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(seen[i], i % 2 ? k.farPlane : k.nearPlane);
    // Eight reads spread over two outputs must leave one line, so the near and far outputs have to
    // share a single computation per frame and not merely cache one each.
    EXPECT_EQ(f.renderer.progress.lines, std::vector<std::string>{k.line});
    float lo, hi;
    // The bounds are the fixed range 0 to 1e9 in all the cases, whatever planes were computed, so
    // a caller can ask for them without a computed frame.
    nearTex->getTexFloatBounds(lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1e9f);
  }
  // The next frame's camera gives the next frame's planes.
  SamplerFixture f;
  f.renderer.sequence.rayServer = &scene;
  f.renderer.frame.worldToCam = TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, -5.0f)));
  EXPECT_FLOAT_EQ(f.number("cameraFarClipPlane"), 6.0f);
  f.renderer.frame.worldToCam = TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, -9.0f)));
  // The camera has moved to z = 9, but the planes of this frame were fixed by the read above, so
  // the far plane stays at 5 + 1 = 6.
  EXPECT_FLOAT_EQ(f.number("cameraFarClipPlane"), 6.0f);
  // The new frame begin discards the cached pair; the next read sees the camera at 9 and gives 9 +
  // 1 = 10 and 9 - 1 = 8.
  f.sampler->frameBegin(&f.renderer);
  EXPECT_FLOAT_EQ(f.number("cameraFarClipPlane"), 10.0f);
  EXPECT_FLOAT_EQ(f.number("cameraNearClipPlane"), 8.0f);
  // Before the render begins the planes have no cache to read.
  Made<TexSampler> fresh;
  // An instance that has had no render begin answers 0, not the 0.1 of an empty scene, and does so
  // without failing although the context it is given is a filled one.
  auto* unset = static_cast<TextureFloatInterface*>(fresh->getParameterList()->getOutputParam("cameraFarClipPlane"));
  EXPECT_EQ(unset->getTexFloat(f.rc), 0.0f);
}

// A constant vector texture with bounds and a gradient.
struct ConstVectorTex : PluginBase, TextureVectorInterface {
  // The bounds start out as the value itself, a range without width; tests that look at bounds
  // overwrite low and high afterwards, which does not change the value returned.
  explicit ConstVectorTex(Vector v, Vector g = Vector(0.0f, 0.0f, 0.0f)) : value(v), low(v), high(v), gradient(g) {}
  // The class has two bases and therefore two base addresses. The cast picks the vector
  // interface's one, which is what a caller that casts the answer to TextureVectorInterface relies
  // on.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_VECTOR ? static_cast<TextureVectorInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Vector getTexVector(const NyraContext&) override { return value; }
  void getTexVectorBounds(Vector& l, Vector& h) override {
    l = low;
    h = high;
  }
  Vector getVectorBumpGradient(const NyraContext&) override { return gradient; }
  Vector value, low, high, gradient;
};

// An instance of T after a frame begin with the given inputs.
template <class T>
struct Operation {
  // Holds the renderer together with the instance, because the context filled in by start points
  // at it.
  RecordRenderer renderer;
  Made<T> op;
  NyraContext rc;
  // Connects a texture to the parameter of that name and returns the object so that calls can be
  // chained. The connection has no effect on the outputs until start has run.
  Operation& input(const char* name, PluginBase* texture) {
    op.setPlugin(name, texture);
    return *this;
  }
  // The output objects read copies of the input references made at frame begin, so this has to
  // come after the inputs are set, and again after any later change to them.
  Operation& start() {
    op->frameBegin(&renderer);
    rc.core = &renderer;
    return *this;
  }
  template <class I>
  I* output(const char* name) {
    // An unchecked cast: the caller names the interface, which must be the one belonging to the
    // output's kind.
    return static_cast<I*>(op->getParameterList()->getOutputParam(name));
  }
};

TEST(TexAColorOp, OutputsAndModes) {
  // An input holding NaN is left unconnected, which differs from connecting a zero: an unset
  // multiplier counts as 1 and leaves its colour unscaled.
  struct Case {
    const char* what;
    AColor a, b;
    float ma, mb, alpha;  // NaN: unset
    const char* output;   // a colour output, or "mode <n>" for the texture itself
    AColor expected;
  };
  // Stands for a colour that is not connected. The loop below looks at its alpha alone to decide,
  // so a case that connects a colour must give it a real alpha.
  const AColor none(kNaN, kNaN, kNaN, kNaN);
  const AColor a(0.2f, 0.5f, 0.9f, 1.0f), b(0.4f, 0.5f, 0.1f, 1.0f);
  // Colours follow the formulas on the scaled inputs: the product's red is (0.2 x 2) x (0.4 x 0.5)
  // = 0.08. Alphas have rules of their own: result_a keeps alpha 1 although its colour is doubled,
  // while minimum compares scaled alphas, 1 against 0.25 x 2 = 0.5. In mode 9 a result_alpha of
  // -0.3 comes out as 0.3, so the absolute value is applied to it too.
  const Case cases[] = {
      {"nothing connected", none, none, kNaN, kNaN, kNaN, "product", AColor(0.0f, 0.0f, 0.0f, 0.0f)},
      {"nothing connected", none, none, kNaN, kNaN, kNaN, "sum", AColor(0.0f, 0.0f, 0.0f, 0.0f)},
      {"nothing connected: 0 / 0", none, none, kNaN, kNaN, kNaN, "division", AColor(kNaN, kNaN, kNaN, 0.0f)},
      {"mode 9", a, b, kNaN, kNaN, kNaN, "mode 9", AColor(0.2f, 0.0f, 0.8f, 1.0f)},
      {"mode -3 is result_a", a, b, 2.0f, kNaN, kNaN, "mode -3", AColor(0.4f, 1.0f, 1.8f, 1.0f)},
      {"mode 12 is result_a", a, b, 2.0f, kNaN, kNaN, "mode 12", AColor(0.4f, 1.0f, 1.8f, 1.0f)},
      {"mode 1", a, b, 2.0f, 3.0f, kNaN, "mode 1", AColor(1.2f, 1.5f, 0.3f, 1.0f)},
      {"product", a, b, 2.0f, 0.5f, kNaN, "product", AColor(0.08f, 0.25f, 0.09f, 1.0f)},
      {"difference", a, b, 2.0f, 1.0f, kNaN, "difference", AColor(0.0f, 0.5f, 1.7f, 1.0f)},
      {"minimum of the scaled alphas", a, AColor(0.4f, 0.5f, 0.1f, 0.25f), 1.0f, 2.0f, kNaN, "minimum",
       AColor(0.2f, 0.5f, 0.2f, 0.5f)},
      {"maximum", a, b, 1.0f, 2.0f, kNaN, "maximum", AColor(0.8f, 1.0f, 0.9f, 2.0f)},
      {"power of a negative base", AColor(-0.5f, 0.25f, 0.0f, 1.0f), none, kNaN, 0.5f, kNaN, "power",
       AColor(kNaN, 0.5f, 0.0f, 1.0f)},
      // The division's alpha multiplies the scaled alphas, as the product does.
      {"division", AColor(0.5f, 1.0f, 2.0f, 0.5f), AColor(1.0f, 0.0f, 4.0f, 0.5f), 2.0f, 4.0f, kNaN, "division",
       AColor(0.25f, std::numeric_limits<float>::infinity(), 0.25f, 2.0f)},
      {"result_alpha over the product", a, b, 2.0f, 0.5f, 0.3f, "product", AColor(0.08f, 0.25f, 0.09f, 0.3f)},
      {"result_alpha over result_b", a, b, 1.0f, 1.0f, 0.3f, "result_b", AColor(0.4f, 0.5f, 0.1f, 0.3f)},
      {"result_alpha through mode 9", a, b, kNaN, kNaN, -0.3f, "mode 9", AColor(0.2f, 0.0f, 0.8f, 0.3f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Operation<TexAColorOp> t;
    // The textures are made for every case, with NaN inside when unset; they are connected only if
    // the checks below pass, so a NaN in the result comes from the operation and not from such an
    // input.
    ConstTex ta(c.a), tb(c.b);
    ConstFloatTex ma(c.ma), mb(c.mb), alpha(c.alpha);
    if (!std::isnan(c.a.alpha)) t.input("color_a", &ta);
    if (!std::isnan(c.b.alpha)) t.input("color_b", &tb);
    if (!std::isnan(c.ma)) t.input("mult_a", &ma);
    if (!std::isnan(c.mb)) t.input("mult_b", &mb);
    if (!std::isnan(c.alpha)) t.input("result_alpha", &alpha);
    const std::string out = c.output;
    // The rest of the text after the five characters of the prefix is the number, sign included,
    // so "mode -3" sets -3. It is set before start so that the frame begins with the chosen mode.
    if (out.rfind("mode ", 0) == 0) t.op.setInt("mode", std::stoi(out.substr(5)));
    t.start();
    // The mode decides only what the instance's own texture shows, so these cases read the
    // instance, while the named outputs are read from the parameter list and leave the mode at its
    // default.
    auto* tex = out.rfind("mode ", 0) == 0 ? static_cast<TextureInterface*>(t.op->newInterface(EXT_TEXTURE))
                                          : t.output<TextureInterface>(c.output);
    expectAColor(tex->getTexColor(t.rc), c.expected, c.output);
  }
}

TEST(TexAColorOp, ChannelsBoundsAndGradients) {
  Operation<TexAColorOp> t;
  ConstTex a(AColor(0.2f, 0.4f, 0.9f, 0.5f), Vector(1.0f, 0.0f, 0.0f));
  ConstTex b(AColor(0.3f, 0.3f, 0.3f, 1.0f), Vector(0.0f, 2.0f, 0.0f));
  ConstFloatTex ma(2.0f, Vector(0.0f, 0.0f, 3.0f)), alpha(0.3f);
  // The ranges are widened by hand and the values stay as they were. Only the multiplier's low end
  // moves, so it covers [-1, 2], and its negative part makes the scaled range reach below zero.
  a.low = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  a.high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  ma.low = -1.0f;
  t.input("color_a", &a).input("color_b", &b).input("mult_a", &ma).input("result_alpha", &alpha).start();
  // The float outputs keep the first colour's own alpha.
  struct Channel {
    const char* output;
    float value, lo, hi;
  };
  // The multiplier 2 gives red 0.2 x 2 = 0.4, alpha 0.5 x 2 = 1 and intensity 2 x (0.2 + 0.4 +
  // 0.9) / 3 = 1. The bounds come from [0, 1] times [-1, 2], and the connected result_alpha of 0.3
  // must not show in the alpha output.
  const Channel channels[] = {
      {"red", 0.4f, -1.0f, 2.0f}, {"blue", 1.8f, -1.0f, 2.0f}, {"alpha", 1.0f, -1.0f, 2.0f}, {"intensity", 1.0f, -1.0f, 2.0f}};
  for (const Channel& c : channels) {
    auto* f = t.output<TextureFloatInterface>(c.output);
    expectSame(f->getTexFloat(t.rc), c.value, c.output);
    float lo, hi;
    f->getTexFloatBounds(lo, hi);
    expectSame(lo, c.lo, std::string(c.output) + " low");
    expectSame(hi, c.hi, std::string(c.output) + " high");
  }
  // IA = 0.5, IB = 0.3: SA = (1, 0, 0) 2 + (0, 0, 3) 0.5, SB = (0, 2, 0).
  const Vector SA(2.0f, 0.0f, 1.5f), SB(0.0f, 2.0f, 0.0f);
  struct Gradient {
    const char* output;
    Vector expected;
  };
  // The product and quotient rules use one intensity per colour: 0.5 x 2 = 1 for the first and 0.3
  // for the second. The product is thus (0.6, 2, 0.45). Minimum and maximum take the gradient of
  // the colour with the lower or higher intensity, 0.3 against 1, and power has none.
  const Gradient gradients[] = {
      {"sum", SA + SB},
      {"difference", SA - SB},
      {"product", SA * 0.3f + SB * 1.0f},
      {"division", (SA * 0.3f - SB * 1.0f) / (0.3f * 0.3f)},
      {"minimum", SB},
      {"maximum", SA},
      {"power", Vector(0.0f, 0.0f, 0.0f)},
      {"result_b", SB},
  };
  for (const Gradient& g : gradients)
    expectVector(t.output<TextureInterface>(g.output)->getColorBumpGradient(t.rc), g.expected, g.output, 1e-4f);
  // A single channel uses the same gradient as the whole scaled colour, while the alpha output
  // produces no bump.
  expectVector(t.output<TextureFloatInterface>("green")->getFloatBumpGradient(t.rc), SA, "green");
  expectVector(t.output<TextureFloatInterface>("alpha")->getFloatBumpGradient(t.rc), Vector(0.0f, 0.0f, 0.0f),
               "alpha");
  // Bounds: a in [0, 1] x [-1, 2] = [-1, 2], b = 0.3; result_alpha's bounds for the alpha.
  struct Bounds {
    const char* output;
    AColor lo, hi;
  };
  // Interval arithmetic on [-1, 2] and the fixed 0.3: the difference runs from -1 - 0.3 to 2 -
  // 0.3, and the minimum from min(-1, 0.3) = -1 to min(2, 0.3) = 0.3. Alpha is 0.3 at both ends
  // because result_alpha has a range without width.
  const Bounds bounds[] = {
      {"sum", AColor(-0.7f, -0.7f, -0.7f, 0.3f), AColor(2.3f, 2.3f, 2.3f, 0.3f)},
      {"difference", AColor(-1.3f, -1.3f, -1.3f, 0.3f), AColor(1.7f, 1.7f, 1.7f, 0.3f)},
      {"minimum", AColor(-1.0f, -1.0f, -1.0f, 0.3f), AColor(0.3f, 0.3f, 0.3f, 0.3f)},
      {"result_a", AColor(-1.0f, -1.0f, -1.0f, 0.3f), AColor(2.0f, 2.0f, 2.0f, 0.3f)},
  };
  for (const Bounds& e : bounds) {
    AColor lo, hi;
    t.output<TextureInterface>(e.output)->getTexColorBounds(lo, hi);
    expectAColor(lo, e.lo, std::string(e.output) + " low");
    expectAColor(hi, e.hi, std::string(e.output) + " high");
  }
  // Mode 9 folds the difference's negative ranges: [-1.3, 1.7] becomes [0, 1.7].
  t.op.setInt("mode", 9);
  // The frame begins again so that the instance takes up the changed mode; the inputs stay
  // connected from before.
  t.start();
  AColor lo, hi;
  // Asked of the instance, since mode 9 has no named output. A range that contains 0 folds to a
  // low end of 0 and the larger magnitude as its high end, here 1.7 and not 1.3.
  t.op->getTexColorBounds(lo, hi);
  expectAColor(lo, AColor(0.0f, 0.0f, 0.0f, 0.3f), "mode 9 low");
  expectAColor(hi, AColor(1.7f, 1.7f, 1.7f, 0.3f), "mode 9 high");
}

TEST(TexAColorOp, DivisionAlphaIsOneRuleForValueAndBounds) {
  Operation<TexAColorOp> t;
  // Multiplied, the scaled alphas give 1 x 2; divided they would give 1 / 2.
  ConstTex a(AColor(1.0f, 1.0f, 1.0f, 0.5f)), b(AColor(2.0f, 2.0f, 2.0f, 0.5f));
  // The multipliers scale alpha as well as colour: 0.5 x 2 = 1 and 0.5 x 4 = 2 for the alphas, and
  // 2 / 8 = 0.25 for the colour channels.
  ConstFloatTex ma(2.0f), mb(4.0f);
  t.input("color_a", &a).input("color_b", &b).input("mult_a", &ma).input("mult_b", &mb).start();
  TextureInterface* division = t.output<TextureInterface>("division");
  const AColor value = division->getTexColor(t.rc);
  AColor lo, hi;
  division->getTexColorBounds(lo, hi);
  EXPECT_FLOAT_EQ(value.color.r, 0.25f);
  EXPECT_FLOAT_EQ(value.alpha, 2.0f);
  EXPECT_FLOAT_EQ(lo.color.r, 0.25f);
  EXPECT_FLOAT_EQ(hi.color.r, 0.25f);
  // Compared with the computed value and not with a literal: all inputs have ranges without width,
  // so both bounds must collapse onto the value. If one of the two methods changed its alpha rule
  // alone, this would fail.
  EXPECT_FLOAT_EQ(lo.alpha, value.alpha);
  EXPECT_FLOAT_EQ(hi.alpha, value.alpha);
}

TEST(TexAColorOp, ShaderTextStandsForTheFirstColour) {
  // Here answer says whether the request was handled, separately from the text, since a request
  // can be accepted and still write nothing.
  struct Case {
    const char* what;
    bool connected;
    bool intensity;
    const char* output;
    const char* kind;
    int answer;
    const char* text;
  };
  // Three outcomes are told apart: the right output in the right scope writes text and answers 1;
  // the colour without color_a still answers 1 but leaves the text empty; a wrong output name or
  // scope answers 0. The colour and the intensity each refuse the other's output name.
  const Case cases[] = {
      {"colour", true, false, "color", "MaterialDescriptor", 1, "texture color\n"},
      {"colour without color_a", false, false, "color", "MaterialDescriptor", 1, ""},
      {"colour in another scope", true, false, "color", "OCL", 0, ""},
      {"another output", true, false, "float", "MaterialDescriptor", 0, ""},
      {"intensity", true, true, "float", "MaterialDescriptor", 1, "texture float\n"},
      {"intensity in another scope", true, true, "float", "OCL", 0, ""},
      {"intensity asked for colour", true, true, "color", "MaterialDescriptor", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Operation<TexAColorOp> t;
    SourceTex source;
    if (c.connected) t.input("color_a", &source);
    t.start();
    // The colour's text is asked of the instance itself, the intensity's of the separate object
    // its output names as plug-in. Asking the instance for both would never reach the intensity's
    // text.
    PluginBase* owner = c.intensity ? t.output<TextureFloatInterface>("intensity")->getPlugin() : &*t.op;
    auto* rt = static_cast<RTTexInterface*>(owner->newInterface(EXT_RTTEX));
    ASSERT_NE(rt, nullptr);
    ShaderSource text;
    OCLData data;
    EXPECT_EQ(rt->getRTTexSource(c.output, "v", c.kind, text, data), c.answer);
    // Checked for refusals as well, so a request answered with 0 must not have written part of a
    // text first.
    EXPECT_EQ(text.text(), c.text);
  }
}

// The inversion is 1 - v on the three colour channels. Alpha is left out of it and reads 1 while
// unset, so it is 1 in all the cases.
TEST(Float3ToAColor, ChannelsInvertedButNotTheAlpha) {
  struct Case {
    float f1;  // NaN: nothing connected
    bool invert;
    AColor value, lo, hi;
  };
  // An unset channel counts as 1, hence as 0 when inverted. For 1.5 inverted the value is 1 - 1.5
  // = -0.5, held at 0. The bounds [0.2, 2] change ends under the inversion: the low one is 1 - 2 =
  // -1 and the high one 1 - 0.2 = 0.8.
  const Case cases[] = {
      {kNaN, false, AColor(1.0f, 1.0f, 1.0f, 1.0f), AColor(1.0f, 1.0f, 1.0f, 1.0f), AColor(1.0f, 1.0f, 1.0f, 1.0f)},
      {kNaN, true, AColor(0.0f, 0.0f, 0.0f, 1.0f), AColor(0.0f, 0.0f, 0.0f, 1.0f), AColor(0.0f, 0.0f, 0.0f, 1.0f)},
      // The value is held at 0, the bounds are not.
      {1.5f, true, AColor(0.0f, 0.0f, 0.0f, 1.0f), AColor(-1.0f, 0.0f, 0.0f, 1.0f), AColor(0.8f, 0.0f, 0.0f, 1.0f)},
      {0.25f, false, AColor(0.25f, 1.0f, 1.0f, 1.0f), AColor(0.2f, 1.0f, 1.0f, 1.0f), AColor(2.0f, 1.0f, 1.0f, 1.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.f1) + (c.invert ? " inverted" : ""));
    Operation<Float3ToAColor> t;
    // The third input's value 1 is the same as an unset channel's, so it alters no colour and
    // contributes only its gradient.
    ConstFloatTex f1(c.f1, Vector(3.0f, 0.0f, 0.0f)), f3(1.0f, Vector(0.0f, 0.0f, 6.0f));
    f1.low = 0.2f;
    f1.high = 2.0f;
    if (!std::isnan(c.f1)) t.input("float1", &f1).input("float3", &f3);
    if (c.invert) t.op.setInt("invert", 1);
    t.start();
    auto* tex = static_cast<TextureInterface*>(t.op->newInterface(EXT_TEXTURE));
    ASSERT_NE(tex, nullptr);
    // This type is a texture in its own right, so the interface has to lead back to the instance.
    EXPECT_EQ(tex->getPlugin(), static_cast<PluginBase*>(&*t.op));
    AColor lo, hi;
    tex->getTexColorBounds(lo, hi);
    expectAColor(tex->getTexColor(t.rc), c.value, "value");
    if (!std::isnan(c.f1)) {
      expectAColor(lo, c.lo, "low");
      expectAColor(hi, c.hi, "high");
      const float sign = c.invert ? -1.0f : 1.0f;
      // The mean over the three channels: (3, 0, 0) / 3 + (0, 0, 6) / 3 = (1, 0, 2), negated by
      // the inversion. It is expected even in the case whose red value is held at 0, so the clamp
      // does not flatten the bump.
      expectVector(tex->getColorBumpGradient(t.rc), Vector(1.0f, 0.0f, 2.0f) * sign, "gradient");
    }
  }
}

TEST(TexFloatOp, OutputsOfTheOperations) {
  struct Case {
    const char* what;
    float a, b;  // NaN: unset
    const char* output;
    float value;
  };
  // A float close to one third, not the exact fraction, so raising -8 to it is a non-integer power
  // of a negative base. The result is NaN and not the real cube root -2.
  const float third = 1.0f / 3.0f;
  // What an unset float_b counts as depends on the operation: 0 for product, sum and difference,
  // so 3 x 0 = 0 and 3 + 0 = 3, but 1 for ratio, power, sin, cos and min, so the sine is sin(3)
  // and the minimum is min(3, 1) = 1. A connected zero is another matter: the ratio then answers 0
  // instead of infinity.
  const Case cases[] = {
      {"only a", 3.0f, kNaN, "product", 0.0f},
      {"only a", 3.0f, kNaN, "ratio", 3.0f},
      {"only a", 3.0f, kNaN, "sum", 3.0f},
      {"only a", 3.0f, kNaN, "difference", 3.0f},
      {"only a", 3.0f, kNaN, "power", 3.0f},
      {"only a", 3.0f, kNaN, "sin", float(std::sin(3.0))},
      {"only a", 3.0f, kNaN, "cos", float(std::cos(3.0))},
      {"only a", 3.0f, kNaN, "min", 1.0f},
      {"only a", 3.0f, kNaN, "max", 3.0f},
      {"b zero", 3.0f, 0.0f, "ratio", 0.0f},
      {"b zero", 3.0f, 0.0f, "power", 1.0f},
      {"negative base", -8.0f, third, "power", kNaN},
      {"a tie takes b", 2.0f, 2.0f, "min", 2.0f},
      {"nothing", kNaN, kNaN, "ratio", 0.0f},
  };
  for (const Case& c : cases) {
    // A new instance for each case, so an input connected for one case cannot remain connected in
    // the next, where it is meant to be unset.
    Operation<TexFloatOp> t;
    ConstFloatTex a(c.a), b(c.b);
    if (!std::isnan(c.a)) t.input("float_a", &a);
    if (!std::isnan(c.b)) t.input("float_b", &b);
    t.start();
    expectSame(t.output<TextureFloatInterface>(c.output)->getTexFloat(t.rc), c.value,
               std::string(c.what) + " " + c.output);
  }
}

TEST(TexFloatOp, GradientsAndBounds) {
  Operation<TexFloatOp> t;
  // The gradients lie along different axes, so x shows what float_a contributes to a result and y
  // what float_b does.
  ConstFloatTex a(2.0f, Vector(1.0f, 0.0f, 0.0f)), b(5.0f, Vector(0.0f, 1.0f, 0.0f));
  a.low = -1.0f;
  a.high = 2.0f;
  b.low = 4.0f;
  b.high = 5.0f;
  t.input("float_a", &a).input("float_b", &b).start();
  struct Case {
    const char* output;
    Vector gradient;
    float lo, hi;
  };
  // The angle is float_a x float_b = 2 x 5 = 10, and the chain rule scales the product's gradient
  // (5, 2, 0) by cos(10) for the sine and by -sin(10) for the cosine.
  const float c10 = float(std::cos(10.0)), s10 = float(std::sin(10.0));
  // The bounds come from the pairs of range ends: the product of [-1, 2] and [4, 5] has the
  // corners -4, -5, 8 and 10, hence [-5, 10], and the power has 1, -1, 16 and 32, hence [-1, 32].
  // The functions sin and cos always give [-1, 1], and min and max both give the range covering
  // the two inputs, [-1, 5].
  const Case cases[] = {
      {"product", Vector(5.0f, 2.0f, 0.0f), -5.0f, 10.0f},
      {"ratio", Vector(5.0f / 25.0f, -2.0f / 25.0f, 0.0f), -0.25f, 0.5f},
      {"sum", Vector(1.0f, 1.0f, 0.0f), 3.0f, 7.0f},
      {"difference", Vector(1.0f, -1.0f, 0.0f), -6.0f, -2.0f},
      {"power", Vector(0.0f, 0.0f, 0.0f), -1.0f, 32.0f},
      {"sin", Vector(5.0f * c10, 2.0f * c10, 0.0f), -1.0f, 1.0f},
      {"cos", Vector(-5.0f * s10, -2.0f * s10, 0.0f), -1.0f, 1.0f},
      {"min", Vector(1.0f, 0.0f, 0.0f), -1.0f, 5.0f},
      {"max", Vector(0.0f, 1.0f, 0.0f), -1.0f, 5.0f},
  };
  for (const Case& c : cases) {
    auto* f = t.output<TextureFloatInterface>(c.output);
    // The wider tolerance leaves room for float rounding in the sine and cosine factors.
    expectVector(f->getFloatBumpGradient(t.rc), c.gradient, c.output, 1e-4f);
    float lo, hi;
    f->getTexFloatBounds(lo, hi);
    expectSame(lo, c.lo, std::string(c.output) + " low");
    expectSame(hi, c.hi, std::string(c.output) + " high");
  }
}

TEST(TexVectorOp, OutputsOfTheOperations) {
  struct Case {
    // False leaves all four inputs unset, which has to give zeros and not a failure on a null
    // input.
    bool connected;
    const char* output;
    Vector value;  // x alone for the float outputs
  };
  // With a scaled to (2, 4, 6) and b = (0, 1, 0), the dot product is 4 and the cross product is (4
  // x 0 - 6 x 1, 6 x 0 - 2 x 0, 2 x 1 - 4 x 0) = (-6, 0, 2). The outputs x, y and z show the
  // scaled vector, so x is 2 and not 1.
  const Case cases[] = {
      {false, "dot_product", Vector(0.0f, 0.0f, 0.0f)},
      {false, "cross_product", Vector(0.0f, 0.0f, 0.0f)},
      {false, "sum", Vector(0.0f, 0.0f, 0.0f)},
      {false, "x", Vector(0.0f, 0.0f, 0.0f)},
      // vector_a (1, 2, 3) times 2, vector_b (0, 1, 0) with its multiplier unset.
      {true, "dot_product", Vector(4.0f, 0.0f, 0.0f)},
      {true, "cross_product", Vector(-6.0f, 0.0f, 2.0f)},
      {true, "sum", Vector(2.0f, 5.0f, 6.0f)},
      {true, "difference", Vector(2.0f, 3.0f, 6.0f)},
      {true, "result_a", Vector(2.0f, 4.0f, 6.0f)},
      {true, "result_b", Vector(0.0f, 1.0f, 0.0f)},
      {true, "x", Vector(2.0f, 0.0f, 0.0f)},
      {true, "y", Vector(4.0f, 0.0f, 0.0f)},
      {true, "z", Vector(6.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    Operation<TexVectorOp> t;
    ConstVectorTex a(Vector(1.0f, 2.0f, 3.0f)), b(Vector(0.0f, 1.0f, 0.0f));
    ConstFloatTex ma(2.0f);
    if (c.connected) t.input("vector_a", &a).input("vector_b", &b).input("mult_a", &ma);
    t.start();
    const std::string what = std::string(c.output) + (c.connected ? "" : " of nothing");
    PluginInterface* out = t.op->getParameterList()->getOutputParam(c.output);
    // The table mixes float and vector outputs, so the object's own interface id decides the cast;
    // calling a float output through the vector interface would be undefined.
    if (out->getInterfaceID() == EXT_TEXTURE_FLOAT)
      expectSame(static_cast<TextureFloatInterface*>(out)->getTexFloat(t.rc), c.value.x, what);
    else
      expectVector(static_cast<TextureVectorInterface*>(out)->getTexVector(t.rc), c.value, what);
  }
}

TEST(TexVectorOp, GradientsAndBounds) {
  Operation<TexVectorOp> t;
  // The vector a has length 5 (3, 0, 4), so a gradient scaled by the length differs clearly from
  // one scaled by a component, 3 or 0.
  ConstVectorTex a(Vector(3.0f, 0.0f, 4.0f), Vector(1.0f, 0.0f, 0.0f)), b(Vector(0.0f, 1.0f, 0.0f));
  ConstFloatTex ma(2.0f, Vector(0.0f, 1.0f, 0.0f)), mb(3.0f, Vector(0.0f, 0.0f, 1.0f));
  // The range of a is set without regard to its value, whose x of 3 lies outside [-1, 1].
  // Gradients use the value and bounds use the range, so the two groups of checks do not depend on
  // each other.
  a.low = Vector(-1.0f, 0.0f, 1.0f);
  a.high = Vector(1.0f, 2.0f, 4.0f);
  ma.low = -1.0f;
  t.input("vector_a", &a).input("vector_b", &b).input("mult_a", &ma).input("mult_b", &mb).start();
  // ga = (1, 0, 0) 2 + (0, 1, 0) |a| = (2, 5, 0); gb = (0, 0, 1) |b| = (0, 0, 1).
  struct Gradient {
    const char* output;
    Vector expected;
  };
  // The vector outputs weight the multiplier's gradient by the vector's length, whereas the float
  // output x, checked below, weights it by the component alone. The cross product, like the dot
  // product, produces no bump.
  const Gradient gradients[] = {
      {"sum", Vector(2.0f, 5.0f, 1.0f)},         {"difference", Vector(2.0f, 5.0f, -1.0f)},
      {"result_a", Vector(2.0f, 5.0f, 0.0f)},    {"result_b", Vector(0.0f, 0.0f, 1.0f)},
      {"cross_product", Vector(0.0f, 0.0f, 0.0f)},
  };
  for (const Gradient& g : gradients)
    expectVector(t.output<TextureVectorInterface>(g.output)->getVectorBumpGradient(t.rc), g.expected, g.output);
  // x: gma va.x + gva ma = (0, 3, 0) + (2, 0, 0).
  expectVector(t.output<TextureFloatInterface>("x")->getFloatBumpGradient(t.rc), Vector(2.0f, 3.0f, 0.0f), "x");
  expectVector(t.output<TextureFloatInterface>("dot_product")->getFloatBumpGradient(t.rc), Vector(0.0f, 0.0f, 0.0f),
               "dot_product");
  // The corners of a scaled by [-1, 2]; b is (0, 1, 0) times 3.
  Vector lo, hi;
  t.output<TextureVectorInterface>("result_a")->getTexVectorBounds(lo, hi);
  // Per component the smallest and largest of the four products of ends: x from [-1, 1], y from
  // [0, 2] and z from [1, 4], each times [-1, 2], gives [-2, 2], [-2, 4] and [-4, 8].
  expectVector(lo, Vector(-2.0f, -2.0f, -4.0f), "result_a low");
  expectVector(hi, Vector(2.0f, 4.0f, 8.0f), "result_a high");
  t.output<TextureVectorInterface>("sum")->getTexVectorBounds(lo, hi);
  // The second vector is fixed at (0, 3, 0), so only y moves: -2 + 3 = 1 and 4 + 3 = 7.
  expectVector(lo, Vector(-2.0f, 1.0f, -4.0f), "sum low");
  expectVector(hi, Vector(2.0f, 7.0f, 8.0f), "sum high");
  float flo, fhi;
  t.output<TextureFloatInterface>("z")->getTexFloatBounds(flo, fhi);
  EXPECT_FLOAT_EQ(flo, -4.0f);
  EXPECT_FLOAT_EQ(fhi, 8.0f);
  // a . b over the corners is [0, 2], the multipliers' product [-3, 6].
  t.output<TextureFloatInterface>("dot_product")->getTexFloatBounds(flo, fhi);
  // The four products of those ends are 0, 0, -6 and 12. The second range is [-1, 2] times the
  // fixed multiplier 3.
  EXPECT_FLOAT_EQ(flo, -6.0f);
  EXPECT_FLOAT_EQ(fhi, 12.0f);
}

// Scenes through the core: the unlit material shows a Float3ToAColor whose channels are outputs of
// the library's types.
using uvw_render::kHeight;
using uvw_render::kWidth;
using uvw_render::Setter;

// The names of the plug-in libraries loaded for the scenes. The sphere's library is needed by the
// facing ratio test; the squares come from the render kit.
const std::vector<std::string> kLibraries = {"nyra_TexSampler", "nyra_GeomSphere"};

// The square of the render kit with uv (x, y) / 6 + 0.5 in map channel 0.
void addSquare(render_test::OriginCamera& renderer, const Setter& set, uvw_render::TextureMaterial& mtl,
               const Transform& tm, bool facingAway = false) {
  // The mapping takes x and y from -3 to 3 onto 0 to 1, so that an object position can be computed
  // back from a rendered uv value. The facingAway flag is passed on to turn the square's back to
  // the camera.
  uvw_render::addSquare(
      renderer, set, &mtl, tm, 0, [](const Vector& p) { return Vector(p.x / 6.0f + 0.5f, p.y / 6.0f + 0.5f, 0.0f); },
      facingAway);
}

// Renders the scene `build` adds with a TexSampler and a Float3ToAColor the material shows;
// `build` connects the colour's channels.
std::vector<Color> renderWithSampler(
    const std::function<void(render_test::OriginCamera&, const Setter&, uvw_render::TextureMaterial&, NyraPlugin* sampler,
                             NyraPlugin* color)>& build) {
  // Declared outside the callback because the scene keeps its address: it has to exist until the
  // render call has returned, not just until the scene is built.
  uvw_render::TextureMaterial mtl;
  return uvw_render::render(kLibraries, [&](render_test::OriginCamera& renderer, const Setter& set) {
    NyraPlugin* sampler = renderer.new_plugin("TexSampler", L"/sampler");
    NyraPlugin* color = renderer.new_plugin("Float3ToAColor", L"/color");
    // Inside the callback an assertion leaves only the callback, and the render call still
    // returns; the tests therefore check the number of pixels before they index into them.
    ASSERT_TRUE(sampler && color);
    mtl.texture = static_cast<TextureInterface*>(color->newInterface(EXT_TEXTURE));
    // Runs last, so the sampler, the colour and the material's texture are in place when a test
    // connects channels and adds its geometry.
    build(renderer, set, mtl, sampler, color);
  });
}

// Where the camera ray through a pixel's centre meets the plane z = -5.
Vector squarePoint(int x, int y) {
  const Vector d = uvw_render::pixelDirection(x, y);
  // Scales the direction until its z is -5, which works for any length as long as d.z is negative:
  // (0.2, 0, -1) gives (1, 0, -5).
  return d * (5.0f / -d.z);
}

TEST(SamplerRender, FacingRatioOfASphereIsWhiteAtItsCentreAndDarkAtItsRim) {
  const auto pixels = renderWithSampler([](render_test::OriginCamera& renderer, const Setter& set,
                                           uvw_render::TextureMaterial& mtl, NyraPlugin* sampler, NyraPlugin* color) {
    NyraPlugin* sphere = renderer.new_plugin("GeomSphere", L"/sphere");
    NyraPlugin* node = renderer.new_plugin("Node", L"/node");
    ASSERT_TRUE(sphere && node);
    // A fine mesh, close to the round sphere.
    set(sphere, new DefIntParam("subdivs", 64));
    set(node, new DefPluginParam("geometry", sphere));
    set(node, new DefPluginParam("material", &mtl));
    set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -4.0f))));
    // The three channels get the same output, so the picture must be grey, which the comparison of
    // red with blue relies on.
    for (const char* channel : {"float1", "float2", "float3"})
      set(color, new DefPluginParam(channel, sampler, "facing_ratio"));
  });
  ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
  int onSphere = 0;
  float darkest = 1.0f;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The unit sphere at (0, 0, -4) seen along the pixel's unit direction d: the facing ratio is
      // |n . d| at the nearer hit, where there is one.
      const Vector d = normalize(uvw_render::pixelDirection(x, y));
      // Solves |t d - (0, 0, -4)| = 1 for t: half the linear term is b = -4 d.z and the constant
      // is 16 - 1 = 15. Straight ahead, d.z = -1 gives b = 4 and disc = 1, so the sphere is
      // entered at t = 3.
      const double b = -4.0 * d.z, disc = b * b - 15.0;
      const Color& p = pixels[size_t(y * kWidth + x)];
      // Close to the outline the mesh and the round sphere can disagree on whether a ray hits, so
      // the band from -0.3 to 0.3 is not judged. Below it the ray misses clearly and the pixel
      // must be black.
      if (disc < 0.3) {
        if (disc < -0.3) {
          EXPECT_EQ(p.r, 0.0f) << x << ", " << y;
        }
        continue;
      }
      // The smaller root is the side facing the camera; the larger one would be the exit point on
      // the far side.
      const float t = float(b - std::sqrt(disc));
      // Hit point minus centre, already of unit length because the radius is 1. Straight ahead it
      // is (0, 0, -3) - (0, 0, -4) = (0, 0, 1), so the facing ratio there is 1.
      const Vector n = d * t - Vector(0.0f, 0.0f, -4.0f);
      const float facing = float(std::fabs(dot(n, d)));
      EXPECT_NEAR(p.r, facing, 0.02) << x << ", " << y;
      EXPECT_EQ(p.r, p.b);
      ++onSphere;
    }
  // Looks at all lit pixels, including the outline band skipped above. The band matters: the
  // facing ratio equals the square root of disc, so the pixels judged above stay over sqrt(0.3) =
  // 0.55 and a value under 0.5 can only come from the rim. Black pixels are left out, as the
  // background would make the minimum 0.
  for (const Color& p : pixels)
    if (p.r > 0.0f) darkest = std::fmin(darkest, p.r);
  // Guards against a picture in which the loop skipped nearly everything and so proved nothing.
  EXPECT_GT(onSphere, 100);
  EXPECT_GT(pixels[size_t((kHeight / 2) * kWidth + kWidth / 2)].r, 0.99f);
  EXPECT_LT(darkest, 0.5f);
}

TEST(SamplerRender, FlippedNormalMarksTheBackOfASquare) {
  for (bool away : {false, true}) {
    const auto pixels = renderWithSampler([&](render_test::OriginCamera& renderer, const Setter& set,
                                              uvw_render::TextureMaterial& mtl, NyraPlugin* sampler,
                                              NyraPlugin* color) {
      // The same square is rendered from both sides, so the red channel has to change while the
      // geometry in view stays the same.
      addSquare(renderer, set, mtl, Transform(1), away);
      set(color, new DefPluginParam("float1", sampler, "flipped_normal"));
    });
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    // Green is float2, unset: 1 on the square, 0 where nothing is hit.
    for (const Color& p : pixels) {
      // Requiring 1 in every pixel also means that the square must fill the picture; otherwise a
      // red of 0 could be mistaken for a front face where nothing was hit.
      ASSERT_EQ(p.g, 1.0f);
      ASSERT_EQ(p.r, away ? 1.0f : 0.0f) << away;
    }
  }
}

TEST(SamplerRender, PointObjectFollowsTheMovedNodeAndUVShowsChannelZero) {
  // The object point's x and y through the vector operation, and the uvw of map channel 0.
  for (float shift : {0.0f, -2.0f}) {
    // The sampler's output is a vector and the colour takes floats, so TexVectorOp splits it. With
    // its multipliers unset it passes the components on unscaled.
    const auto points = renderWithSampler([&](render_test::OriginCamera& renderer, const Setter& set,
                                              uvw_render::TextureMaterial& mtl, NyraPlugin* sampler,
                                              NyraPlugin* color) {
      addSquare(renderer, set, mtl, Transform(Matrix(1), Vector(shift, 0.0f, 0.0f)));
      NyraPlugin* op = renderer.new_plugin("TexVectorOp", L"/op");
      ASSERT_NE(op, nullptr);
      set(op, new DefPluginParam("vector_a", sampler, "pointObject"));
      set(color, new DefPluginParam("float1", op, "x"));
      set(color, new DefPluginParam("float2", op, "y"));
    });
    // A second picture of the same scene, since two channels are already taken by the x and y of
    // one vector.
    const auto uvs = renderWithSampler([&](render_test::OriginCamera& renderer, const Setter& set,
                                           uvw_render::TextureMaterial& mtl, NyraPlugin* sampler, NyraPlugin* color) {
      addSquare(renderer, set, mtl, Transform(Matrix(1), Vector(shift, 0.0f, 0.0f)));
      NyraPlugin* op = renderer.new_plugin("TexVectorOp", L"/op");
      ASSERT_NE(op, nullptr);
      set(op, new DefPluginParam("vector_a", sampler, "uvCoord"));
      set(color, new DefPluginParam("float1", op, "x"));
      set(color, new DefPluginParam("float2", op, "y"));
    });
    // Both sizes are asserted first because the loop below uses one index for the two pictures.
    ASSERT_EQ(points.size(), size_t(kWidth * kHeight));
    ASSERT_EQ(uvs.size(), points.size());
    int judged = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Vector world = squarePoint(x, y);
        // The node only shifts the square, so subtracting the shift gives the object position:
        // with a shift of -2 the world x of -1 is the object x of 1.
        const Vector object = world - Vector(shift, 0.0f, 0.0f);
        // Keeps to positions with positive x and y, away from zero, and stops short of x = 3,
        // where the first uv coordinate reaches 1.
        if (object.x < 0.1f || object.y < 0.1f || object.x > 2.9f) continue;
        const Color& p = points[size_t(y * kWidth + x)];
        EXPECT_NEAR(p.r, object.x, 2e-3) << x << ", " << y << " shift " << shift;
        EXPECT_NEAR(p.g, object.y, 2e-3) << x << ", " << y << " shift " << shift;
        const Color& uv = uvs[size_t(y * kWidth + x)];
        // The uv follows the object position and not the world one: an object x of 1 gives 1 / 6 +
        // 0.5 = 0.667 under either shift, so a square that moves carries its mapping along.
        EXPECT_NEAR(uv.r, object.x / 6.0f + 0.5f, 2e-3) << x << ", " << y;
        EXPECT_NEAR(uv.g, object.y / 6.0f + 0.5f, 2e-3) << x << ", " << y;
        ++judged;
      }
    // The filter above could reject everything if the shift moved the square out of view; this
    // makes sure that enough pixels were really compared.
    EXPECT_GT(judged, 50) << shift;
  }
}

}  // namespace
