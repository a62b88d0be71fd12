// Loading and saving image files with the image library against OpenImageIO, on the same files,
// in one run. Prints ombrelib / OpenImageIO throughput ratios at the end.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/exrwrite.h"
#include "imagelib/imglib.h"
#include "imagelib/imgsave.h"

namespace {

constexpr int kW = 1024, kH = 768;

const std::vector<float>& picture() {
  static std::vector<float> px = [] {
    std::vector<float> p(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        float* q = &p[(size_t(y) * kW + x) * 4];
        q[0] = float(x) / kW;
        q[1] = float(y) / kH;
        q[2] = 0.5f + 0.5f * std::sin(0.03f * float(x) * float(y) / 64.0f);
        q[3] = 1.0f;
      }
    return p;
  }();
  return px;
}

// Writes the test file of a suffix once and remembers its path, so later repetitions and the other
// side's benchmark get the file already there. Both loaders call it before their loops, which
// keeps the writing untimed.
std::string fileFor(const std::string& ext) {
  static std::map<std::string, std::string> files;
  auto it = files.find(ext);
  if (it != files.end()) return it->second;
  std::string path = (std::filesystem::temp_directory_path() / ("ombrelib-io-bench." + ext)).string();
  // The files are written by OpenImageIO, so both sides read the same bytes.
  bool alpha = ext == "exr" || ext == "png" || ext == "tif";
  // The suffix picks the layout: "hdr" gives three float channels, "tif" four byte channels, "jpg"
  // three byte channels. A suffix named in neither test falls to three bytes a pixel.
  OIIO::ImageSpec spec(kW, kH, alpha ? 4 : 3, ext == "exr" || ext == "hdr" ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8);
  if (ext == "exr") spec.attribute("compression", "zip");
  auto out = OIIO::ImageOutput::create(path);
  std::vector<float> px;
  // Each step of 4 is one RGBA pixel, of which the first nchannels values are kept: a jpg drops
  // alpha and ends with 1024 * 768 * 3 = 2359296 floats. The packing must match spec.nchannels, as
  // write_image takes its strides from it.
  for (size_t i = 0; i < picture().size(); i += 4)
    for (int c = 0; c < spec.nchannels; ++c) px.push_back(picture()[i + size_t(c)]);
  out->open(path, spec);
  out->write_image(OIIO::TypeDesc::FLOAT, px.data());
  out->close();
  files[ext] = path;
  return path;
}

void loadOmbre(benchmark::State& state, const std::string& ext) {
  std::string path = fileFor(ext);
  FlatStore<NUtils::AColorBmp> store;
  for (auto _ : state) {
    NUtils::ErrorCode r = LoadImageFile(path.c_str(), nullptr, nullptr, &store, nullptr);
    if (r.getCodeAt(0) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(store.pixelAt(0, 0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

void loadOiio(benchmark::State& state, const std::string& ext) {
  std::string path = fileFor(ext);
  // Room for four channels fits all the formats; a three-channel file packs its pixels tightly and
  // fills the first three quarters.
  std::vector<float> px(size_t(kW) * kH * 4);
  for (auto _ : state) {
    // Opening and closing are part of the timed work, as LoadImageFile also starts from a path.
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
      state.SkipWithError("open failed");
      break;
    }
    in->read_image(0, 0, 0, -1, OIIO::TypeDesc::FLOAT, px.data());
    in->close();
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

class PictureSource : public ImageRowSource {
 public:
  int getWidth() override { return kW; }
  int getHeight() override { return kH; }
  // Only rect[1] is read, and one full row is copied: row 2 starts at float 2 * 1024 * 4 = 8192.
  // The caller must therefore ask for single full-width rows and give a buffer of at least 4096
  // floats; the column bounds and the other arguments change nothing.
  int readRect(int, int, const int* rect, int, int, float* buffer, int, int, int) override {
    std::copy_n(&picture()[size_t(rect[1]) * kW * 4], size_t(kW) * 4, buffer);
    return 1;
  }
};

void saveOmbre(benchmark::State& state) {
  // The two EXR writers use different names, out1 and out2, so neither overwrites the other's file
  // while the runs are interleaved. Each iteration replaces the file of the one before.
  std::string path = (std::filesystem::temp_directory_path() / "ombrelib-io-bench-out1.exr").string();
  PictureSource source;
  for (auto _ : state) WriteEXRFile(path.c_str(), &source, 0, 0);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// OpenImageIO's writer of the suffix's files: EXR as ZIP-compressed floats, PNG as bytes.
void saveOiio(benchmark::State& state, const std::string& ext) {
  std::string path = (std::filesystem::temp_directory_path() / ("ombrelib-io-bench-out2." + ext)).string();
  OIIO::ImageSpec spec(kW, kH, 4, ext == "exr" ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8);
  if (ext == "exr") spec.attribute("compression", "zip");
  for (auto _ : state) {
    auto out = OIIO::ImageOutput::create(path);
    out->open(path, spec);
    out->write_image(OIIO::TypeDesc::FLOAT, picture().data());
    out->close();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

void savePngOmbre(benchmark::State& state) {
  std::string path = (std::filesystem::temp_directory_path() / "ombrelib-io-bench-out1.png").string();
  // The image points into the shared static picture, which stays alive through the benchmark runs;
  // taking the pointer here also has the picture built before the clock starts.
  const ImgFloatImage image{kW, kH, 4, picture().data()};
  for (auto _ : state)
    if (SaveImageFile(path.c_str(), IMG_FILE_PNG, image).getCodeAt(0) != 0) state.SkipWithError("save failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// Odd, so the median is one measured run, the third of five in order, and not a mean of two.
constexpr int kRepetitions = 5;

const char* const kFormats[] = {"png", "jpg", "tif", "exr", "bmp", "tga", "hdr"};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The median of the repetitions when there are several, else the single run.
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      // Mean, median and spread arrive under one function name, so without this test the last of
      // them would overwrite the median.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      // The bare function name is the key, because the full name carries suffixes such as
      // /repeats:5/real_time that main's look-ups do not spell out.
      rates[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  OIIO::attribute("threads", 1);
  // No OpenEXR thread pool for OpenImageIO, nor for the image library's readers, as they run in the
  // product (nothing there sets OpenEXR's global thread count); the library's EXR writer hands its
  // line blocks to workers of its own, as it does there.
  OIIO::attribute("exr_threads", -1);
  for (const char* f : kFormats) {
    std::string ext = f;
    // ext is captured by value, as the benchmark runs after this loop's string is gone. Real time
    // bases the rate on the wall clock, so work done on other threads is not missed.
    benchmark::RegisterBenchmark(("Load/ombrelib/" + ext).c_str(), [ext](benchmark::State& s) { loadOmbre(s, ext); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("Load/OIIO/" + ext).c_str(), [ext](benchmark::State& s) { loadOiio(s, ext); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
  }
  benchmark::RegisterBenchmark("Save/ombrelib/exr", saveOmbre)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("Save/OIIO/exr", [](benchmark::State& s) { saveOiio(s, "exr"); })
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("Save/ombrelib/png", savePngOmbre)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("Save/OIIO/png", [](benchmark::State& s) { saveOiio(s, "png"); })
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
  // Both sides' repetitions run interleaved in random order, so a change of machine load meets both.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  // The flag goes right behind the program name, before the user's own flags, so the same flag
  // given on the command line is parsed later and wins.
  args.insert(args.begin() + 1, interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints nothing when a filter left out either side. The key is built as registered, such as
  // Load/ombrelib/png.
  auto ratio = [&](const std::string& what, const std::string& ext) {
    auto a = reporter.rates.find(what + "/ombrelib/" + ext);
    auto b = reporter.rates.find(what + "/OIIO/" + ext);
    if (a != reporter.rates.end() && b != reporter.rates.end() && b->second > 0)
      std::printf("%s %s: ombrelib / OpenImageIO = %.2f\n", what.c_str(), ext.c_str(), a->second / b->second);
  };
  for (const char* f : kFormats) ratio("Load", f);
  ratio("Save", "exr");
  ratio("Save", "png");
  benchmark::Shutdown();
  return 0;
}
