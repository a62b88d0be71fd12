// What the tests of nyra_TexMax share: the library as the plug-in manager loads it, an instance
// of one of its types with its parameters set and its frame begun, a uvw generator that writes
// shader source, list parameters, a uvw generator of the shading point, and the golden shader texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "sdk/params/list_params.h"
#include "tests/plugins/loaded_library.h"

namespace NyraTextureTest {

// Vectors component by component (colours: expectColor of texture_checks.h).
inline void expectVector(const Vector& got, const Vector& want, const std::string& what, float eps = 1e-5f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], eps) << what << " " << k;
}

// A vector from any three numbers.
inline Vector V(float x, float y, float z) { return Vector(x, y, z); }

inline const plugin_testing::LoadedLibrary& texMaxLibrary() {
  static const std::string path = [] {
    const char* dir = std::getenv("NYRA_PLUGIN_DIR");
    return std::string(dir ? dir : "plugins") + "/nyra_TexMax.so";
  }();
  static plugin_testing::LoadedLibrary lib(path.c_str());
  return lib;
}

// An instance of a library type; set its parameters, then begin() refreshes the bound members.
class TexMaxInstance {
 public:
  explicit TexMaxInstance(const char* type, const plugin_testing::LoadedLibrary& library = texMaxLibrary())
      : instance(library, type) {}
  bool made() const { return instance.plugin != nullptr; }
  TexMaxInstance& setInt(const char* name, int v) {
    instance.setInt(name, v);
    return *this;
  }
  TexMaxInstance& setFloat(const char* name, double v) {
    instance.setFloat(name, v);
    return *this;
  }
  TexMaxInstance& setColor(const char* name, const Color& c) {
    instance.set(std::make_unique<DefColorParam>(name, c));
    return *this;
  }
  TexMaxInstance& setAColor(const char* name, const AColor& c) {
    instance.set(std::make_unique<DefAColorParam>(name, c));
    return *this;
  }
  // A reference to a plug-in; null sets the parameter to no plug-in.
  TexMaxInstance& setPlugin(const char* name, PluginBase* p) {
    instance.set(std::make_unique<DefPluginParam>(name, p));
    return *this;
  }
  TexMaxInstance& begin() {
    instance.nyra()->frameBegin(&renderer);
    return *this;
  }
  // The render's hooks too (the shared noise); the render ends with the instance.
  TexMaxInstance& beginRender() {
    instance.nyra()->renderBegin(&renderer);
    rendering = true;
    return begin();
  }
  ~TexMaxInstance() {
    if (rendering && instance.plugin) instance.nyra()->renderEnd(&renderer);
  }
  TexMaxInstance(const TexMaxInstance&) = delete;
  TexMaxInstance& operator=(const TexMaxInstance&) = delete;
  TextureInterface* color() { return instance.as<TextureInterface>(EXT_TEXTURE); }
  TextureFloatInterface* floatTex() { return instance.as<TextureFloatInterface>(EXT_TEXTURE_FLOAT); }
  RTTexInterface* rt() { return instance.as<RTTexInterface>(EXT_RTTEX); }
  Plugin* plugin() { return instance.plugin; }

  // The text written for a request and the answer.
  struct Source {
    int answer;
    std::string text;
  };
  Source source(const char* kind, const char* var = "result", const char* output = "color") {
    ShaderSource s;
    OCLData data;
    RTTexInterface* r = rt();
    const int answer = r ? r->getRTTexSource(output, var, kind, s, data) : -1;
    return {answer, s.text()};
  }

  plugin_testing::Instance instance;
  RecordRenderer renderer;
  bool rendering = false;
};

// A list parameter of mixed entries: a plug-in (texture) or a colour each.
class KeyList : public DefParamBase {
 public:
  struct Entry {
    PluginBase* plugin;
    Color color;
  };
  KeyList(const char* name, std::vector<Entry> entries) : DefParamBase(name), entries(std::move(entries)) {}
  int getCount(double) override { return int(entries.size()); }
  PluginBase* getObject(int i, double, const char** = nullptr) override { return in(i) ? entries[size_t(i)].plugin : nullptr; }
  Color getColor(int i, double) override { return in(i) ? entries[size_t(i)].color : Color(0.0f, 0.0f, 0.0f); }
  AColor getAColor(int i, double t) override { return AColor(getColor(i, t), 1.0f); }
  int getType(int i, double) override { return in(i) && entries[size_t(i)].plugin ? paramtype_object : paramtype_color; }

 private:
  bool in(int i) const { return i >= 0 && i < int(entries.size()); }
  std::vector<Entry> entries;
};

// Float and int lists.
inline std::unique_ptr<NyraPluginParameter> floatList(const char* name, std::initializer_list<float> values) {
  auto p = std::make_unique<DefFloatListParam>(name);
  for (float v : values) p->table().append(v);
  return p;
}
inline std::unique_ptr<NyraPluginParameter> intList(const char* name, std::initializer_list<int> values) {
  auto p = std::make_unique<DefIntListParam>(name);
  for (int v : values) p->table().append(v);
  return p;
}
inline std::unique_ptr<NyraPluginParameter> pluginList(const char* name, std::initializer_list<PluginBase*> plugins) {
  auto p = std::make_unique<DefPluginListParam>(name);
  for (PluginBase* q : plugins) p->addPlugin(q);
  return p;
}

// A uvw generator whose uvw is the shading point, and a shading context at (u, v, 0).
struct PointUVW {
  explicit PointUVW(RecordRenderer& renderer) {
    gen->renderBegin(&renderer);
    gen->frameBegin(&renderer);
  }
  PluginBase* plugin() { return static_cast<Plugin*>(&*gen); }
  Made<WorldGenerator> gen;
};
inline NyraContext contextAt(double u, double v) {
  NyraContext rc;
  rc.hasHit = true;
  rc.point = TracePoint(u, v, 0.0);
  rc.refPoint = rc.point;
  return rc;
}

// A uvw generator that writes "<var> = uvw_<output>();" as its shader source.
struct SourceUVWGen : PluginBase, UVWGenInterface, RTTexInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTTEX) return static_cast<RTTexInterface*>(this);
    if (id == EXT_UVWGEN) return static_cast<UVWGenInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  InterfaceID getInterfaceID() override { return EXT_UVWGEN; }
  const char* getInterfaceName() override { return "EXT_UVWGEN"; }
  Vector getUVW(const NyraContext& rc, bool& valid) override {
    valid = true;
    return rc.point.toVector();
  }
  Vector getUVWDerivs(const NyraContext&, bool& valid) override {
    valid = true;
    return Vector(0.0f, 0.0f, 0.0f);
  }
  Transform getUVWTransform(const NyraContext& rc, bool& valid) override {
    valid = true;
    return Transform(Matrix(1), rc.point.toVector());
  }
  int getRTTexSource(const char* output, const char* var, const char*, ShaderSource& s, OCLData&) override {
    s.printf("%s = uvw_%s();\n", var, output);
    return 1;
  }
};

// The golden text of the file in golden/.
inline std::string golden(const char* name) { return goldenText(NYRA_TEXMAX_GOLDEN_DIR, name); }

}  // namespace NyraTextureTest
