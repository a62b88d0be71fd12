// What the uvw generator tests share: the libraries loaded from the build's plug-in folder, a
// renderer with records, and fake hit surfaces.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/mapped_surface.h"
#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "sdk/interfaces/context.h"
#include "sdk/params/params.h"
#include "tests/plugins/loaded_library.h"

namespace NyraUVWTest {

using namespace NUtils;
using NyraTextureTest::RecordRenderer;
using plugin_testing::Instance;
using plugin_testing::LoadedLibrary;

inline const LoadedLibrary& library(const char* file) {
  static std::vector<std::pair<std::string, std::unique_ptr<LoadedLibrary>>> loaded;
  for (auto& l : loaded)
    if (l.first == file) return *l.second;
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  const std::string path = std::string(dir ? dir : "plugins") + "/" + file + ".so";
  loaded.emplace_back(file, std::make_unique<LoadedLibrary>(path.c_str()));
  return *loaded.back().second;
}

// A generator instance of a library's one type, with its render begun on a renderer.
struct Generator {
  Generator(const char* file, const char* type) : inst(library(file), type) {}
  UVWGenInterface* uvw() { return inst.as<UVWGenInterface>(EXT_UVWGEN); }
  void begin() {
    inst.nyra()->renderBegin(&renderer);
    inst.nyra()->frameBegin(&renderer);
  }
  void frame() { inst.nyra()->frameBegin(&renderer); }
  Instance& set(NyraPluginParameter* p) { return inst.set(std::unique_ptr<NyraPluginParameter>(p)); }
  RecordRenderer renderer;
  Instance inst;
};

// A context of a hit on render thread 0 at slot 0 with its own stamp.
inline NyraContext hitContext(const TracePoint& p, PluginBase* shadeData = nullptr, int stamp = 1) {
  NyraContext rc;
  rc.hasHit = true;
  rc.point = p;
  rc.refPoint = p;
  rc.hitStamp = stamp;
  rc.isData.shadeData = shadeData;
  return rc;
}

// Shade data whose channel c maps with the identity matrix to the offset (c x offset); it counts
// the questions and the channels asked.
struct ChannelSurface : PluginBase, MappedSurface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MAPPED_SURFACE ? static_cast<MappedSurface*>(this) : PluginBase::newInterface(id);
  }
  void getUVWTransform(Transform& t, const NyraContext&, int channel) override {
    ++asked;
    lastChannel = channel;
    t = Transform(Matrix(1), offset * float(channel));
  }
  Vector offset{0.0f, 0.0f, 0.0f};
  int asked = 0, lastChannel = 0;
};

}  // namespace NyraUVWTest
