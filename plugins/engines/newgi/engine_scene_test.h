// The test scenes of the engine's renders: the core's small scene with the NewGI settings plug-in
// and an environment that every ray meeting nothing sees.
#pragma once

#include "plugins/engines/newgi/newgi_engine.h"
#include "tests/plugins/scene_render.h"

namespace newgi_testing {

using namespace plugin_testing;

struct Sky : SequenceDataBgMap {
  PluginBase* getPlugin() override { return nullptr; }
};

struct EngineScene : SceneRender {
  Sky sky;
  NyraParameterListDesc params;
  UserPluginDesc<nyra_NewGI::NewGIEngine> desc{&params};
  nyra_NewGI::NewGIEngine engine{&desc};

  EngineScene(int width, int height, int threads) : SceneRender(width, height) {
    sky.records[SequenceDataBgMap::kBackground].multiplier = 1.0f;
    sequence.addInterface(&sky, 0);
    sequence.numThreads = threads;
  }
  ~EngineScene() { sequence.removeInterface(&sky); }
  void environment(const Color& c) { sky.records[SequenceDataBgMap::kBackground].color = c; }
};

}  // namespace newgi_testing
