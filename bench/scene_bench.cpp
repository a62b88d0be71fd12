// Scene-model records: reading lights from archive bytes and writing documents of light assets.
#include "scene/factories.h"
#include "scene/lights.h"
#include "scene/scene_xml_writer.h"

#include <benchmark/benchmark.h>

#include <sstream>

using namespace KelNyraCore;

// Each id must be one createLight can make, as its result is used without a check. The item count
// in BM_LightRecordsReadBack repeats this list's length as 7.
static const int kLightTypes[] = {0, 2, 3, 4, 5, 6, 7};

static void BM_LightRecordsReadBack(benchmark::State& state) {
  QuickArchive source(1);
  for (int i = 0; i < 100; ++i)
    for (int id : kLightTypes) createLight(id)->write(source);
  for (auto _ : state) {
    // Every iteration reads a fresh copy, so each pass starts from the same archive state; the
    // copy is part of the time. Lights must be read in the order they were written.
    QuickArchive a = source;
    for (int i = 0; i < 100; ++i)
      for (int id : kLightTypes) {
        auto light = createLight(id);
        benchmark::DoNotOptimize(light->read(a));
      }
  }
  state.SetItemsProcessed(state.iterations() * 100 * 7);
}
BENCHMARK(BM_LightRecordsReadBack);

static void BM_LightAssetsDocument(benchmark::State& state) {
  std::vector<std::shared_ptr<BaseLight>> lights;
  for (int i = 0; i < 100; ++i)
    for (int id : kLightTypes) lights.push_back(createLight(id));
  // The 700 lights are made beforehand; the stream, the writer and the final copy of the text by
  // str() are timed.
  for (auto _ : state) {
    std::wostringstream out;
    SceneXMLWriter writer(&out);
    writer.beginDocument("kavopt");
    writer.beginAssets();
    for (auto& light : lights) light->writeXml(&writer, L"/Lights");
    writer.endAssets();
    writer.endDocument();
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(lights.size()));
}
BENCHMARK(BM_LightAssetsDocument);

static void BM_NumberText(benchmark::State& state) {
  float v = 0.005f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatXmlNumber(static_cast<double>(v)));
    v += 1.25f;
  }
}
BENCHMARK(BM_NumberText);
BENCHMARK_MAIN();
