// What the texture tests and benchmarks share: a renderer with a sequence and a frame record and a
// progress callback that keeps its lines, constant colour and float textures, a texture and a uvw
// generator that write shader source, a uvw generator of world points, instances made from their
// type's table, and the golden texts of shader sources.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/textures/base/uvwgen_base.h"
#include "sdk/interfaces/context.h"
#include "sdk/params/params.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/plugins/record_renderer.h"

namespace NyraTextureTest {

using namespace NUtils;

class LineProgress : public NUtils::testing::QuietProgressCallback {
 public:
  int DumpMsg(int, int level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    keep(level, format, args);
    va_end(args);
    return 1;
  }
  // A warning is a line too, and is kept apart as the host's warning output sees it.
  int logWarning(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    warnings.push_back(keep(NUtils::kMessageWarning, format, args));
    va_end(args);
    return 1;
  }
  std::vector<std::string> lines;
  std::vector<int> levels;
  std::vector<std::string> warnings;

 private:
  const std::string& keep(int level, const char* format, va_list args) {
    char buffer[512];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    lines.push_back(buffer);
    levels.push_back(level);
    return lines.back();
  }
};

// The records a test renderer carries, built before it.
struct TestRecords {
  TestRecords() {
    sequence.progress = &progress;
    sequence.numThreads = 2;
    frame.reset();
  }
  LineProgress progress;
  NyraSequenceData sequence;
  NyraFrameData frame;
};

// A renderer that carries records of its own, the sequence logging to `progress`.
class RecordRenderer : public TestRecords, public plugin_testing::RecordRenderer {
 public:
  RecordRenderer() : plugin_testing::RecordRenderer(&sequence, &frame) {}
};

// A constant colour texture with a gradient and bounds of its own.
struct ConstTex : PluginBase, TextureInterface {
  explicit ConstTex(AColor c, Vector g = Vector(0.0f, 0.0f, 0.0f)) : color(c), low(c), high(c), gradient(g) {}
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE ? static_cast<TextureInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext&) override { return color; }
  void getTexColorBounds(AColor& l, AColor& h) override {
    l = low;
    h = high;
  }
  Vector getColorBumpGradient(const NyraContext&) override { return gradient; }
  AColor color, low, high;
  Vector gradient;
};

// A constant colour texture that counts its colour evaluations.
struct CountedTex : ConstTex {
  using ConstTex::ConstTex;
  AColor getTexColor(const NyraContext& rc) override {
    ++calls;
    return ConstTex::getTexColor(rc);
  }
  std::atomic<int> calls{0};
};

// A constant float texture with bounds and a gradient of its own.
struct ConstFloatTex : PluginBase, TextureFloatInterface {
  explicit ConstFloatTex(float v, Vector g = Vector(0.0f, 0.0f, 0.0f)) : value(v), low(v), high(v), gradient(g) {}
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_FLOAT ? static_cast<TextureFloatInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  float getTexFloat(const NyraContext&) override { return value; }
  void getTexFloatBounds(float& l, float& h) override {
    l = low;
    h = high;
  }
  Vector getFloatBumpGradient(const NyraContext&) override { return gradient; }
  float value, low, high;
  Vector gradient;
};

// A uvw generator whose base map is the world point itself (identity matrix, offset the hit
// point); it counts the base maps it made.
class WorldGenerator : public UVWGenBase {
 public:
  static constexpr const char* typeName = "TestWorldUVWGen";
  static constexpr PluginID pluginID = 2026121960;
  static constexpr InterfaceID mainInterface = EXT_UVWGEN;
  static void parameters(ParamTable<WorldGenerator>& p) { addUVWGenParams(p); }
  explicit WorldGenerator(NyraPluginDesc* desc) : UVWGenBase(desc) { bindParameters(this); }
  Transform getBaseTransform(const NyraContext& rc, bool& valid) override {
    ++calls;
    valid = baseValid;
    return Transform(Matrix(1), rc.point.toVector());
  }
  int calls = 0;
  bool baseValid = true;
};

// An instance of T made through its descriptor, with the parameter values it is given kept alive.
template <class T>
class Made {
 public:
  Made() : desc(&params) {
    declareParameters<T>(params);
    plugin = std::make_unique<T>(&desc);
  }
  T* operator->() { return plugin.get(); }
  T& operator*() { return *plugin; }
  void set(NyraPluginParameter* p) {
    values.emplace_back(p);
    plugin->setParameter(p);
  }
  void setInt(const char* name, int v) { set(new DefIntParam(name, v)); }
  void setFloat(const char* name, float v) { set(new DefRealParam(name, v)); }
  void setPlugin(const char* name, PluginBase* p) { set(new DefPluginParam(name, p)); }

  NyraParameterListDesc params;
  UserPluginDesc<T> desc;
  std::vector<std::unique_ptr<NyraPluginParameter>> values;
  std::unique_ptr<T> plugin;
};

// A colour and float texture that writes a line of shader source naming what it was asked for:
// "texture <output>" for the material descriptor, "<var> = sample_<output>();" otherwise.
struct SourceTex : ConstTex, TextureFloatInterface, RTTexInterface {
  explicit SourceTex(AColor c = AColor(1.0f, 1.0f, 1.0f, 1.0f)) : ConstTex(c) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTTEX) return static_cast<RTTexInterface*>(this);
    if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
    return ConstTex::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  InterfaceID getInterfaceID() override { return EXT_TEXTURE; }
  const char* getInterfaceName() override { return "EXT_TEXTURE"; }
  float getTexFloat(const NyraContext&) override { return color.color.r; }
  void getTexFloatBounds(float& l, float& h) override {
    l = low.color.r;
    h = high.color.r;
  }
  int getRTTexSource(const char* output, const char* var, const char* kind, ShaderSource& s, OCLData&) override {
    if (std::string(kind) == "MaterialDescriptor") {
      s.printf("texture %s\n", output);
    } else {
      s.printf("%s = sample_%s();\n", var, output);
      const std::string name = std::string("sample_") + output;
      s.addFunction(name.c_str(), ("float4 " + name + "() { return (float4)(1.0f); }\n").c_str());
    }
    return 1;
  }
};

// A uvw generator that writes a line of shader source naming what it was asked for:
// "uvwgen <output>" for the material descriptor, "<var> = uvwgen_<output>();" otherwise.
struct SourceGenerator : PluginBase, UVWGenInterface, RTTexInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_UVWGEN) return static_cast<UVWGenInterface*>(this);
    if (id == EXT_RTTEX) return static_cast<RTTexInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  InterfaceID getInterfaceID() override { return EXT_UVWGEN; }
  const char* getInterfaceName() override { return "EXT_UVWGEN"; }
  Vector getUVW(const NyraContext&, bool& valid) override {
    valid = true;
    return Vector(0.0f, 0.0f, 0.0f);
  }
  Vector getUVWDerivs(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }
  Transform getUVWTransform(const NyraContext&, bool& valid) override {
    valid = true;
    return Transform(1);
  }
  int getRTTexSource(const char* output, const char* var, const char* kind, ShaderSource& s, OCLData&) override {
    if (kind && std::string(kind) == "MaterialDescriptor")
      s.printf("uvwgen %s\n", output);
    else
      s.printf("%s = uvwgen_%s();\n", var, output);
    return 1;
  }
};

// The text of a golden file.
inline std::string goldenText(const char* dir, const char* name) {
  std::ifstream in(std::string(dir) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace NyraTextureTest
