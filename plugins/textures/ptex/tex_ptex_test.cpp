// nyra_TexPtex as the plug-in manager loads it; TexPtex over test files and filled contexts: face
// frames and corners of quads, sub-faces of other polygons, reversed corners, triangle files,
// channel and alpha selection, the footprint, the result cache, the checks of the mesh lists; and a
// mesh plane of four quads rendered through the core.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "core/mapped_surface.h"
#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/ptex/tex_ptex.h"
#include "plugins/textures/ptex/test_ptex_writer.h"
#include "sdk/params/list_params.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;
using namespace nyra_TexPtex;
using NyraTextureTest::Made;
using NyraTextureTest::RecordRenderer;
using NPtex::DataType;
using NPtex::MeshType;
using NPtex::Res;
using NPtexTest::WriterFace;

// The files the tests write, removed when the test program ends.
struct WrittenFiles {
  std::vector<std::string> paths;
  ~WrittenFiles() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
};

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  static WrittenFiles written;
  const std::string path = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  written.paths.push_back(path);
  return path;
}

// A face whose texels hold their centres' face coordinates: (u, v, 0).
WriterFace rampFace(int log2) {
  WriterFace f;
  f.res = Res{log2, log2};
  const int n = 1 << log2;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      f.texels.push_back((float(i) + 0.5f) / float(n));
      f.texels.push_back((float(j) + 0.5f) / float(n));
      f.texels.push_back(0.0f);
    }
  return f;
}

// Faces of one texel each, face f holding value(f) in every channel.
std::vector<WriterFace> constantFaces(int count, int channels, float (*value)(int)) {
  std::vector<WriterFace> faces;
  for (int f = 0; f < count; ++f) {
    WriterFace w;
    w.res = Res{0, 0};
    w.texels.assign(size_t(channels), value(f));
    faces.push_back(w);
  }
  return faces;
}

float sixteenths(int f) { return float(f) / 16.0f; }

struct Scene {
  RecordRenderer renderer;
  Made<TexPtex> tex;
  std::vector<Vector> vertices;

  void setFile(const std::string& path) { tex.set(new DefStringParam("ptex_file", path.c_str())); }
  void setMesh(const std::vector<Vector>& verts, const std::vector<int>& orig, const std::vector<int>& degrees,
               const std::vector<int>& faces) {
    vertices = verts;
    auto* v = new DefVectorListParam("vertices");
    v->setCount(int(verts.size()));
    for (size_t i = 0; i < verts.size(); ++i) (*v)[int(i)] = verts[i];
    tex.set(v);
    ints("origFaces", orig);
    ints("origFacesDegree", degrees);
    ints("faces", faces);
  }
  void ints(const char* name, const std::vector<int>& values) {
    auto* p = new DefIntListParam(name);
    p->setCount(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) (*p)[int(i)] = values[i];
    tex.set(p);
  }
  void begin() {
    tex->renderBegin(&renderer);
    tex->frameBegin(&renderer);
  }
  void end() {
    tex->frameEnd(&renderer);
    tex->renderEnd(&renderer);
  }
};

// The unit square A (0, 0), B (1, 0), C (1, 1), D (0, 1) at z = 0, cut into (A, B, C) and (A, C, D).
const std::vector<Vector> square = {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(1.0f, 1.0f, 0.0f),
                                    Vector(0.0f, 1.0f, 0.0f)};
const std::vector<int> squareFaces = {0, 1, 2, 0, 2, 3};

// A new shading-point key for each hit unless a test gives one.
int nextStamp() {
  static int stamp = 1000;
  return ++stamp;
}

// A context hitting point p (z = 0) of render triangle t, whose corners are a, b, c.
NyraContext hitAt(int t, const Vector& a, const Vector& b, const Vector& c, float x, float y, int stamp = nextStamp()) {
  NyraContext rc;
  rc.isData.faceIndex = t;
  const Vector e1 = b - a, e2 = c - a;
  const float det = e1.x * e2.y - e1.y * e2.x;
  const float px = x - a.x, py = y - a.y;
  const float b1 = (px * e2.y - py * e2.x) / det, b2 = (e1.x * py - e1.y * px) / det;
  rc.isData.weights[0] = 1.0f - b1 - b2;
  rc.isData.weights[1] = b1;
  rc.isData.weights[2] = b2;
  rc.isData.triangle[0] = a;
  rc.isData.triangle[1] = e1;
  rc.isData.triangle[2] = e2;
  rc.hitStamp = stamp;
  return rc;
}

NyraContext hitSquare(int t, float x, float y, int stamp = nextStamp()) {
  return t == 0 ? hitAt(0, square[0], square[1], square[2], x, y, stamp)
                : hitAt(1, square[0], square[2], square[3], x, y, stamp);
}

TEST(TexPtexLibrary, LoadsWithItsParametersInOrder) {
  plugin_testing::LoadedLibrary lib(NyraTextureTest::texturePluginPath("nyra_TexPtex.so").c_str());
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getDescription(), "Ptex texture for Nyra");
  const auto descs = lib.descriptors();
  ASSERT_EQ(descs.size(), size_t(1));
  auto* desc = static_cast<NyraPluginDesc*>(descs[0]);
  EXPECT_STREQ(desc->getName(), "TexPtex");
  EXPECT_EQ(desc->getPluginID(), PluginID(20100607000ULL));
  EXPECT_TRUE(desc->supportsInterface(EXT_TEXTURE));
  EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
  EXPECT_FALSE(desc->supportsInterface(EXT_TEXTURE_FLOAT));
  const struct {
    const char* name;
    int type;
    int count;
    double value;
    const char* description;
  } params[] = {
      {"ptex_file", paramtype_string, -1, 0, "The Ptex texture file"},
      {"filter_type", paramtype_int, -1, 0, "Type of filter used for the texture"},
      {"width", paramtype_float, -1, 1, "width parameter used for filtering"},
      {"blur", paramtype_float, -1, 0, "blur parameter used for filtering"},
      {"sharpness", paramtype_float, -1, 0, "Sharpness parameter for the general bicubic filter"},
      {"lerp", paramtype_bool, -1, 0, "Interpolation between mipmap levels"},
      {"reverse_vertices", paramtype_bool, -1, 0, "Reverses the order of vertices"},
      {"r_channel", paramtype_int, -1, 0, "The index of the channel which will be used as a red channel."},
      {"g_channel", paramtype_int, -1, 1, "The index of the channel which will be used as a green channel."},
      {"b_channel", paramtype_int, -1, 2, "The index of the channel which will be used as a blue channel."},
      {"a_channel", paramtype_int, -1, -1, "The index of the channel which will be used as a alpha channel."},
      {"auto_color", paramtype_bool, -1, 1, "Use automatic color channel selection."},
      {"auto_alpha", paramtype_bool, -1, 1, "Use automatic alpha channel selection."},
      {"alpha_type", paramtype_int, -1, -1, "Where to take the alpha from."},
      {"vertices", paramtype_vector, 0, 0, nullptr},
      {"origFaces", paramtype_int, 0, 0, nullptr},
      {"faces", paramtype_int, 0, 0, nullptr},
      {"origFacesDegree", paramtype_int, 0, 0, nullptr},
      {"color", paramtype_output_texture, -1, 0, "The final texture color"},
  };
  NyraParameterListDesc* list = desc->paramListDesc;
  ASSERT_EQ(list->getParamCount(), int(std::size(params)));
  for (int i = 0; i < list->getParamCount(); ++i) {
    const NyraParamDecl& d = list->getParamDecl(i);
    const auto& p = params[i];
    EXPECT_EQ(d.name, p.name);
    EXPECT_EQ(d.type, p.type) << p.name;
    EXPECT_EQ(d.count, p.count) << p.name;
    EXPECT_EQ(d.hasDescription, p.description != nullptr) << p.name;
    if (p.description) {
      EXPECT_EQ(d.description, p.description);
    }
    if (d.type == paramtype_float) {
      EXPECT_EQ(d.floatValue, float(p.value)) << p.name;
    }
    if ((d.type == paramtype_int || d.type == paramtype_bool) && d.count == -1) {
      EXPECT_EQ(d.intValue, int(p.value)) << p.name;
    }
  }
  plugin_testing::Instance instance(lib, "TexPtex");
  ASSERT_NE(instance.plugin, nullptr);
  auto* texture = instance.as<TextureInterface>(EXT_TEXTURE);
  ASSERT_NE(texture, nullptr);
  AColor low, high;
  texture->getTexColorBounds(low, high);
  EXPECT_EQ(low.alpha, 0.0f);
  EXPECT_EQ(high.color.r, 1.0f);
}

TEST(TexPtex, WithoutAReadableFileEverythingIsWhite) {
  const std::string cut = [] {
    std::vector<uint8_t> bytes = NPtexTest::writePtex(MeshType::quad, DataType::float32, 3, -1, {rampFace(4)});
    bytes.resize(bytes.size() / 2);
    return writeFile("cut.ptx", bytes);
  }();
  const std::string empty = writeFile("empty.ptx", {});
  for (const std::string& file : {std::string(), std::string("/nonexistent.ptx"), empty, cut}) {
    SCOPED_TRACE(file);
    Scene s;
    if (!file.empty()) s.setFile(file);
    s.setMesh(square, {0, 1, 2, 3}, {4}, squareFaces);
    s.begin();
    EXPECT_FALSE(s.tex->isReady());
    const AColor c = s.tex->getTexColor(hitSquare(0, 0.5f, 0.25f));
    EXPECT_EQ(c.color.r, 1.0f);
    EXPECT_EQ(c.color.b, 1.0f);
    EXPECT_EQ(c.alpha, 1.0f);
    // One warning says why, naming the file.
    ASSERT_EQ(s.renderer.progress.lines.size(), size_t(1));
    const std::string& line = s.renderer.progress.lines[0];
    EXPECT_NE(line.find("TexPtex"), std::string::npos) << line;
    EXPECT_NE(line.find(file.empty() ? "no file name" : file), std::string::npos) << line;
    s.end();
  }
}

// The quad (A, B, C, D) cut into (A, B, C) and (A, C, D): the first triangle's corner is 1 and its
// point B + a (C - B) + b (A - B) has the face coordinates (1 - b, a); the second's corner is 3.
// Over the square both come to the point's (x, y), or (y, x) with the corners reversed.
TEST(TexPtex, QuadFramesTurnIntoTheFacesCornerNumbering) {
  const std::string ramp =
      writeFile("ramp.ptx", NPtexTest::writePtex(MeshType::quad, DataType::float32, 3, -1, {rampFace(4)}));
  for (int reversed : {0, 1}) {
    Scene s;
    s.setFile(ramp);
    s.setMesh(square, {0, 1, 2, 3}, {4}, squareFaces);
    s.tex.setInt("filter_type", 1);  // bilinear: exact on the ramp between the texel centres
    s.tex.setInt("reverse_vertices", reversed);
    s.begin();
    ASSERT_TRUE(s.tex->isReady());
    FaceFrame frame;
    ASSERT_TRUE(s.tex->faceFrame(0, Vector(0.8f, 0.3f, 0.0f), frame));
    EXPECT_EQ(frame.corner, reversed ? 3 : 1);
    ASSERT_TRUE(s.tex->faceFrame(1, Vector(0.3f, 0.8f, 0.0f), frame));
    EXPECT_EQ(frame.corner, reversed ? 1 : 3);
    EXPECT_EQ(frame.faceId, 0);
    const struct {
      int t;
      float x, y;
    } points[] = {{0, 0.8f, 0.3f}, {0, 0.9f, 0.1f}, {0, 0.5f, 0.45f}, {1, 0.3f, 0.8f}, {1, 0.1f, 0.9f}, {1, 0.45f, 0.5f}};
    for (const auto& p : points) {
      const AColor c = s.tex->getTexColor(hitSquare(p.t, p.x, p.y));
      EXPECT_NEAR(c.color.r, reversed ? p.y : p.x, 1e-5) << p.t << ": " << p.x << ", " << p.y;
      EXPECT_NEAR(c.color.g, reversed ? p.x : p.y, 1e-5) << p.t << ": " << p.x << ", " << p.y;
    }
    s.end();
  }
}

TEST(TexPtex, CornerTurnsOfCoordinatesAndFootprints) {
  const struct {
    int corner;
    float u, v, du, dv;
  } cases[] = {{0, 0.2f, 0.7f, 0.2f, 0.7f}, {1, 0.3f, 0.2f, -0.7f, 0.2f}, {2, 0.8f, 0.3f, -0.2f, -0.7f},
               {3, 0.7f, 0.8f, 0.7f, -0.2f}};
  for (const auto& c : cases) {
    float u = 0.2f, v = 0.7f, du = 0.2f, dv = 0.7f;
    turnCoords(c.corner, u, v);
    turnFootprint(c.corner, du, dv);
    EXPECT_NEAR(u, c.u, 1e-6) << c.corner;
    EXPECT_NEAR(v, c.v, 1e-6) << c.corner;
    EXPECT_EQ(du, c.du) << c.corner;
    EXPECT_EQ(dv, c.dv) << c.corner;
  }
}

// A pentagon, a quad, a triangle and a quad: the pentagon is five faces, the next polygon starts
// after them, a triangle is three; a point near a corner of the pentagon shows its sub-face.
TEST(TexPtex, PolygonsOfOtherDegreesAreSubFaces) {
  const std::string file =
      writeFile("faces.ptx", NPtexTest::writePtex(MeshType::quad, DataType::float32, 1, -1, constantFaces(13, 1, sixteenths)));
  std::vector<Vector> verts;
  for (int i = 0; i < 5; ++i)
    verts.push_back(Vector(std::cos(0.4f * 3.14159265f * float(i)), std::sin(0.4f * 3.14159265f * float(i)), 0.0f));
  for (const Vector& p : square) verts.push_back(p + Vector(3.0f, 0.0f, 0.0f));
  for (const Vector& p : {Vector(6.0f, 0.0f, 0.0f), Vector(7.0f, 0.0f, 0.0f), Vector(6.0f, 1.0f, 0.0f)}) verts.push_back(p);
  for (const Vector& p : square) verts.push_back(p + Vector(9.0f, 0.0f, 0.0f));
  const std::vector<int> orig = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const std::vector<int> faces = {0, 1, 2, 0, 2, 3, 0, 3, 4, 5, 6, 7, 5, 7, 8, 9, 10, 11, 12, 13, 14, 12, 14, 15};
  Scene s;
  s.setFile(file);
  s.setMesh(verts, orig, {5, 4, 3, 4}, faces);
  s.begin();
  ASSERT_TRUE(s.tex->isReady());
  const auto* mesh = static_cast<const OrigPolyMesh*>(s.tex->faceMesh());
  ASSERT_EQ(mesh->triangleCount, 8);
  EXPECT_EQ(mesh->getFace(0).firstFaceId, 0);
  EXPECT_EQ(mesh->getFace(3).firstFaceId, 5);
  EXPECT_EQ(mesh->getFace(5).firstFaceId, 6);
  EXPECT_EQ(mesh->getFace(6).firstFaceId, 9);
  // Near each corner of the pentagon, on whichever of its three triangles holds the point.
  for (int i = 0; i < 5; ++i) {
    const Vector p = verts[size_t(i)] * 0.9f;
    int t = -1;
    for (int k = 0; k < 3 && t < 0; ++k)
      if (inTriangle(p, verts[size_t(faces[size_t(3 * k)])], verts[size_t(faces[size_t(3 * k + 1)])],
                     verts[size_t(faces[size_t(3 * k + 2)])]))
        t = k;
    ASSERT_GE(t, 0) << i;
    const Vector* tri[3] = {&verts[size_t(faces[size_t(3 * t)])], &verts[size_t(faces[size_t(3 * t + 1)])],
                            &verts[size_t(faces[size_t(3 * t + 2)])]};
    const AColor c = s.tex->getTexColor(hitAt(t, *tri[0], *tri[1], *tri[2], p.x, p.y));
    EXPECT_FLOAT_EQ(c.color.r, sixteenths(i)) << "corner " << i;
  }
  // The triangle's corners are faces 6, 7 and 8; the last quad is face 9.
  const AColor tri = s.tex->getTexColor(hitAt(5, verts[9], verts[10], verts[11], 6.8f, 0.1f));
  EXPECT_FLOAT_EQ(tri.color.r, sixteenths(7));
  const AColor quad = s.tex->getTexColor(hitAt(6, verts[12], verts[13], verts[14], 9.5f, 0.2f));
  EXPECT_FLOAT_EQ(quad.color.r, sixteenths(9));
  s.end();
}

// Triangle files: render triangle t is face t with its corners in listed (or reversed) order.
TEST(TexPtex, TriangleFilesMapEachTriangleToItsFace) {
  WriterFace f = rampFace(3);
  const std::string file = writeFile("tri.ptx", NPtexTest::writePtex(MeshType::triangle, DataType::float32, 3, -1, {f, f}));
  for (int reversed : {0, 1}) {
    Scene s;
    s.setFile(file);
    s.setMesh(square, {0, 1, 2, 0, 2, 3}, {3, 3}, squareFaces);
    s.tex.setInt("reverse_vertices", reversed);
    s.begin();
    ASSERT_TRUE(s.tex->isReady());
    // Point A + 0.55 (B - A) + 0.15 (C - A) of the first triangle: (0.55, 0.15) in listed order,
    // (0.15, 0.55) reversed (A, C, B); either lies in an upright sub-triangle of the 8 x 8 grid,
    // whose texel holds its cell's centre. Point filter: the texel holding it.
    const AColor c = s.tex->getTexColor(hitSquare(0, 0.7f, 0.15f));
    const float u = reversed ? 0.15f : 0.55f, v = reversed ? 0.55f : 0.15f;
    EXPECT_NEAR(c.color.r, (std::floor(u * 8.0f) + 0.5f) / 8.0f, 1e-6);
    EXPECT_NEAR(c.color.g, (std::floor(v * 8.0f) + 0.5f) / 8.0f, 1e-6);
    s.end();
  }
}

TEST(TexPtex, ChannelAndAlphaSelection) {
  Made<TexPtex> tex;
  const float c[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  auto lum = [](float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; };
  const struct {
    const char* what;
    int nch, alpha;
    int autoColor, autoAlpha, alphaType, r, a;
    AColor expected;
  } cases[] = {
      {"grey file", 1, -1, 1, 1, -1, 0, -1, AColor(0.1f, 0.1f, 0.1f, lum(0.1f, 0.1f, 0.1f))},
      {"rgb", 3, -1, 1, 1, -1, 0, -1, AColor(0.1f, 0.2f, 0.3f, lum(0.1f, 0.2f, 0.3f))},
      {"rgba, alpha from the file", 4, 3, 1, 1, 1, 0, -1, AColor(0.1f, 0.2f, 0.3f, 0.4f)},
      {"rgba, default alpha type", 4, 3, 1, 1, -1, 0, -1, AColor(0.1f, 0.2f, 0.3f, lum(0.1f, 0.2f, 0.3f))},
      {"argb", 4, 0, 1, 1, 1, 0, -1, AColor(0.2f, 0.3f, 0.4f, 0.1f)},
      {"four channels, alpha 1", 4, 1, 1, 1, -1, 0, -1, AColor(0.0f, 0.0f, 0.0f, 0.0f)},
      {"two channels, alpha first", 2, 0, 1, 1, -1, 0, -1, AColor(0.2f, 0.2f, 0.2f, lum(0.2f, 0.2f, 0.2f))},
      {"two channels, alpha second", 2, 1, 1, 1, -1, 0, -1, AColor(0.1f, 0.1f, 0.1f, lum(0.1f, 0.1f, 0.1f))},
      {"three channels with alpha", 3, 2, 1, 1, -1, 0, -1, AColor(0.0f, 0.0f, 0.0f, 0.0f)},
      {"five channels", 5, -1, 1, 1, -1, 0, -1, AColor(0.1f, 0.1f, 0.1f, lum(0.1f, 0.1f, 0.1f))},
      {"alpha type 0", 4, 3, 1, 1, 0, 0, -1, AColor(0.1f, 0.2f, 0.3f, 0.0f)},
      {"red from channel 5 of 3", 3, -1, 0, 1, -1, 5, -1, AColor(1.0f, 0.2f, 0.3f, lum(1.0f, 0.2f, 0.3f))},
      {"red from channel 4", 5, -1, 0, 1, -1, 4, -1, AColor(0.5f, 0.2f, 0.3f, lum(0.5f, 0.2f, 0.3f))},
      {"alpha by index", 5, -1, 0, 0, 1, 0, 4, AColor(0.1f, 0.2f, 0.3f, 0.5f)},
      {"alpha index out of range", 3, -1, 0, 0, 1, 0, 7, AColor(0.1f, 0.2f, 0.3f, lum(0.1f, 0.2f, 0.3f))},
      {"automatic alpha of a file without one", 3, -1, 1, 1, 1, 0, -1, AColor(0.1f, 0.2f, 0.3f, lum(0.1f, 0.2f, 0.3f))},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    tex->auto_color = k.autoColor;
    tex->auto_alpha = k.autoAlpha;
    tex->alpha_type = k.alphaType;
    tex->r_channel = k.r;
    tex->a_channel = k.a;
    NyraTextureTest::expectColor(tex->selectColor(c, k.nch, k.alpha), k.expected, k.what, 1e-6);
  }
}

// An object space that counts the vectors it carries.
struct CountingObject : PluginBase, ObjectShadeInstance {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_OBJECT_SHADE_INSTANCE ? static_cast<ObjectShadeInstance*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void getObjectPoint(Vector& r, const NyraContext&) override { r = Vector(0.0f, 0.0f, 0.0f); }
  void worldToObjectVector(Vector& r, const NyraContext&, const Vector& v) override {
    ++vectors;
    r = v;
  }
  void worldToObjectPoint(Vector& r, const NyraContext&, const Vector& p) override { r = p - offset; }
  void objectToWorldVector(Vector& r, const NyraContext&, const Vector& v) override { r = v; }
  void objectToWorldPoint(Vector& r, const NyraContext&, const Vector& p) override { r = p + offset; }
  void getVelocity(Vector& r, const NyraContext&) override { r = Vector(0.0f, 0.0f, 0.0f); }
  void getTracePoint(TracePoint& r, const NyraContext&) override { r = TracePoint(0.0, 0.0, 0.0); }
  int vectors = 0;
  Vector offset{0.0f, 0.0f, 0.0f};
};

// The footprint: none with filter 0; with the box filter a differential the size of the face
// reads its average, where a zero one reads the texel. The hit point is taken to object space.
TEST(TexPtex, FootprintFromThePositionDifferentials) {
  const std::string ramp =
      writeFile("ramp2.ptx", NPtexTest::writePtex(MeshType::quad, DataType::float32, 3, -1, {rampFace(4)}));
  for (int filter : {0, 2}) {
    Scene s;
    s.setFile(ramp);
    s.setMesh(square, {0, 1, 2, 3}, {4}, squareFaces);
    s.tex.setInt("filter_type", filter);
    s.begin();
    CountingObject object;
    object.offset = Vector(5.0f, 0.0f, 0.0f);
    NyraContext rc = hitSquare(0, 0.8f, 0.3f, 1);
    for (Vector* corner : {&rc.isData.triangle[0]}) *corner += object.offset;
    rc.isData.shadeInstance = &object;
    const AColor sharp = s.tex->getTexColor(rc);
    EXPECT_NEAR(sharp.color.r, (std::floor(0.8f * 16.0f) + 0.5f) / 16.0f, 1e-6);
    EXPECT_EQ(object.vectors, filter == 0 ? 0 : 2);
    rc.hitStamp = 2;
    rc.dPdx = Vector(1.0f, 0.0f, 0.0f);
    rc.dPdy = Vector(0.0f, 1.0f, 0.0f);
    const AColor wide = s.tex->getTexColor(rc);
    EXPECT_NEAR(wide.color.r, filter == 0 ? sharp.color.r : 0.5f, 1e-5);
    s.end();
  }
}

// Repeats at one shading point and depth come from the thread's cache; a ray with the no-caches
// flag is evaluated in full and leaves the cache as it was.
TEST(TexPtex, ResultCacheByStampAndTheBypassFlag) {
  const std::string ramp =
      writeFile("ramp3.ptx", NPtexTest::writePtex(MeshType::quad, DataType::float32, 3, -1, {rampFace(4)}));
  Scene s;
  s.setFile(ramp);
  s.setMesh(square, {0, 1, 2, 3}, {4}, squareFaces);
  s.begin();
  ASSERT_TRUE(s.tex->hasCache());
  const float first = s.tex->getTexColor(hitSquare(0, 0.8f, 0.3f, 7)).color.r;
  // The same stamp at another point: the cached colour.
  EXPECT_EQ(s.tex->getTexColor(hitSquare(0, 0.6f, 0.3f, 7)).color.r, first);
  NyraContext bypass = hitSquare(0, 0.6f, 0.3f, 7);
  bypass.rayFlags = rayFlagNoCaches;
  const float fresh = s.tex->getTexColor(bypass).color.r;
  EXPECT_NE(fresh, first);
  EXPECT_EQ(s.tex->getTexColor(hitSquare(0, 0.6f, 0.3f, 7)).color.r, first);
  bypass = hitSquare(0, 0.8f, 0.3f, 9);
  bypass.rayFlags = rayFlagNoCaches;
  s.tex->getTexColor(bypass);
  EXPECT_NE(s.tex->getTexColor(hitSquare(0, 0.6f, 0.3f, 9)).color.r, first);
  // Another depth is another entry.
  NyraContext deeper = hitSquare(0, 0.6f, 0.3f, 7);
  deeper.rayLevel = 3;
  EXPECT_EQ(s.tex->getTexColor(deeper).color.r, fresh);
  s.end();
  EXPECT_FALSE(s.tex->hasCache());
}

// Lists that do not describe the mesh leave the texture white with one warning naming the list.
TEST(TexPtex, MeshListsThatDoNotMatchAreRefused) {
  const std::string ramp =
      writeFile("ramp4.ptx", NPtexTest::writePtex(MeshType::quad, DataType::float32, 3, -1, {rampFace(4)}));
  const struct {
    const char* what;
    std::vector<int> orig, degrees, faces;
    const char* list;
  } cases[] = {
      {"corner out of range", {0, 1, 2, 4}, {4}, squareFaces, "\"origFaces\""},
      {"negative corner", {0, -1, 2, 3}, {4}, squareFaces, "\"origFaces\""},
      {"degree below three", {0, 1, 2, 3}, {2, 2}, squareFaces, "\"origFacesDegree\""},
      {"degrees longer than the corners", {0, 1, 2, 3}, {5}, squareFaces, "\"origFacesDegree\""},
      {"too few triangles", {0, 1, 2, 3}, {4}, {0, 1, 2}, "\"faces\""},
      {"triangle corner out of range", {0, 1, 2, 3}, {4}, {0, 1, 2, 0, 2, 9}, "\"faces\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    s.setFile(ramp);
    s.setMesh(square, c.orig, c.degrees, c.faces);
    s.begin();
    EXPECT_FALSE(s.tex->isReady());
    EXPECT_EQ(s.tex->getTexColor(hitSquare(0, 0.8f, 0.3f)).color.g, 1.0f);
    ASSERT_EQ(s.renderer.progress.lines.size(), size_t(1));
    EXPECT_NE(s.renderer.progress.lines[0].find(c.list), std::string::npos) << s.renderer.progress.lines[0];
    s.end();
  }
}

// White where no face coordinates exist: a degenerate quad, a triangle index outside the mesh, a
// quad whose corners the triangle does not tell apart.
TEST(TexPtex, PointsWithoutFaceCoordinatesAreWhite) {
  const std::string ramp =
      writeFile("ramp5.ptx", NPtexTest::writePtex(MeshType::quad, DataType::float32, 3, -1, {rampFace(4)}));
  {
    Scene s;
    s.setFile(ramp);
    const std::vector<Vector> line = {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(2.0f, 0.0f, 0.0f),
                                     Vector(3.0f, 0.0f, 0.0f)};
    s.setMesh(line, {0, 1, 2, 3}, {4}, squareFaces);
    s.begin();
    ASSERT_TRUE(s.tex->isReady());
    EXPECT_EQ(s.tex->getTexColor(hitSquare(0, 0.8f, 0.3f)).color.b, 1.0f);
    s.end();
  }
  Scene s;
  s.setFile(ramp);
  s.setMesh(square, {0, 1, 1, 3}, {4}, {0, 1, 3, 1, 1, 3});
  s.begin();
  ASSERT_TRUE(s.tex->isReady());
  EXPECT_EQ(s.tex->getTexColor(hitSquare(0, 0.8f, 0.3f)).color.b, 1.0f);
  for (int t : {-1, 2}) {
    NyraContext rc = hitSquare(0, 0.8f, 0.3f);
    rc.isData.faceIndex = t;
    EXPECT_EQ(s.tex->getTexColor(rc).color.b, 1.0f) << t;
  }
  s.end();
}

// A file of more channels than the channel buffer: the first 256 are evaluated.
TEST(TexPtex, ManyChannelsStayWithinTheBuffer) {
  std::vector<WriterFace> faces = constantFaces(1, 300, sixteenths);
  faces[0].texels[0] = 0.25f;
  const std::string file = writeFile("wide.ptx", NPtexTest::writePtex(MeshType::quad, DataType::float32, 300, -1, faces));
  Scene s;
  s.setFile(file);
  s.setMesh(square, {0, 1, 2, 3}, {4}, squareFaces);
  s.tex.setInt("auto_color", 0);
  s.tex.setInt("b_channel", 299);
  s.begin();
  ASSERT_TRUE(s.tex->isReady());
  const AColor c = s.tex->getTexColor(hitSquare(0, 0.8f, 0.3f));
  EXPECT_FLOAT_EQ(c.color.r, 0.25f);
  EXPECT_FLOAT_EQ(c.color.b, 1.0f);  // channel 299 is past the 256 evaluated
  s.end();
}

// Through the core: a plane of four quads under a material showing the texture, each quad with its
// own face colour; with no file the plane is white.
TEST(TexPtexRender, EachQuadOfAPlaneShowsItsFace) {
  const Color colours[4] = {Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1), Color(1, 1, 0)};
  std::vector<WriterFace> faces;
  for (const Color& c : colours) {
    WriterFace w;
    w.res = Res{1, 1};
    for (int t = 0; t < 4; ++t) w.texels.insert(w.texels.end(), {c.r, c.g, c.b});
    faces.push_back(w);
  }
  const std::string file = writeFile("plane.ptx", NPtexTest::writePtex(MeshType::quad, DataType::uint8, 3, -1, faces));
  for (bool withFile : {true, false}) {
    SCOPED_TRACE(withFile ? "four faces" : "no file");
    uvw_render::TextureMaterial mtl;
    const auto pixels = uvw_render::render({"nyra_TexPtex"}, [&](render_test::OriginCamera& renderer,
                                                                 const uvw_render::Setter& set) {
      // 3 x 3 vertices over x, y in [-3, 3] at z = -5; quad (i, j) of the grid is polygon j * 2 + i.
      std::vector<Vector> verts;
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) verts.push_back(Vector(-3.0f + 3.0f * float(i), -3.0f + 3.0f * float(j), -5.0f));
      std::vector<int> orig, tris;
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const int a = j * 3 + i, b = a + 1, c = a + 4, d = a + 3;
          orig.insert(orig.end(), {a, b, c, d});
          tris.insert(tris.end(), {a, b, c, a, c, d});
        }
      auto vectors = [&](const char* name) {
        auto* p = new DefVectorListParam(name);
        p->setCount(int(verts.size()));
        for (size_t k = 0; k < verts.size(); ++k) (*p)[int(k)] = verts[k];
        return p;
      };
      auto ints = [](const char* name, const std::vector<int>& v) {
        auto* p = new DefIntListParam(name);
        p->setCount(int(v.size()));
        for (size_t k = 0; k < v.size(); ++k) (*p)[int(k)] = v[k];
        return p;
      };
      NyraPlugin* mesh = renderer.new_plugin("GeomStaticMesh", L"/mesh");
      NyraPlugin* node = renderer.new_plugin("Node", L"/node");
      NyraPlugin* tex = renderer.new_plugin("TexPtex", L"/ptex");
      ASSERT_TRUE(mesh && node && tex);
      set(mesh, vectors("vertices"));
      set(mesh, ints("faces", tris));
      set(node, new DefPluginParam("geometry", mesh));
      set(node, new DefPluginParam("material", &mtl));
      set(node, new DefTransformParam("transform", Transform(1)));
      if (withFile) set(tex, new DefStringParam("ptex_file", file.c_str()));
      set(tex, vectors("vertices"));
      set(tex, ints("origFaces", orig));
      set(tex, ints("origFacesDegree", {4, 4, 4, 4}));
      set(tex, ints("faces", tris));
      mtl.texture = static_cast<TextureInterface*>(tex->newInterface(EXT_TEXTURE));
    });
    ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
    int seen[4] = {0, 0, 0, 0};
    for (int y = 0; y < uvw_render::kHeight; ++y)
      for (int x = 0; x < uvw_render::kWidth; ++x) {
        const Vector d = uvw_render::pixelDirection(x, y);
        const float wx = d.x * 5.0f / -d.z, wy = d.y * 5.0f / -d.z;
        if (std::fabs(wx) < 0.1f || std::fabs(wy) < 0.1f || std::fabs(wx) > 2.9f || std::fabs(wy) > 2.9f) continue;
        const int quad = (wy > 0.0f ? 2 : 0) + (wx > 0.0f ? 1 : 0);
        const Color expected = withFile ? colours[quad] : Color(1, 1, 1);
        const Color& p = pixels[size_t(y * uvw_render::kWidth + x)];
        EXPECT_NEAR(p.r, expected.r, 1e-6) << x << ", " << y;
        EXPECT_NEAR(p.g, expected.g, 1e-6) << x << ", " << y;
        EXPECT_NEAR(p.b, expected.b, 1e-6) << x << ", " << y;
        ++seen[quad];
      }
    for (int n : seen) EXPECT_GT(n, 20);
  }
}

}  // namespace
