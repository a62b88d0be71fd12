// libFuzzer target for the distributed-rendering scene stream as a slave receives it: the archive
// file with the scene XML in pieces and the asset pack, read by XMLDRScene::LoadFromFile with the
// test scripts' Kelvan package in an embedded interpreter.
#include <Python.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "render/dr/dr_scene.h"
#include "sdk/kelcore/text.h"

// The embedded interpreter keeps its allocations to the end of the process by design.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

std::filesystem::path g_scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("FUZZ_SCRATCH_DIR");
  g_scratch = std::filesystem::path(dir ? dir : "/tmp") / ("nyra-fuzz-dr-" + std::to_string(getpid()));
  std::filesystem::create_directories(g_scratch / "temp");
  setenv("PYTHONPATH", FUZZ_KELVAN_DIR, 1);
  setenv("NYRA_DR_TEMP", (g_scratch / "temp").c_str(), 1);
  Py_Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = (g_scratch / "job.drs").string();
  FILE* f = std::fopen(input.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  KelNyraCore::XMLDRScene scene(KelNyraCore::utf8ToWString((g_scratch / "scene.xml").string()));
  scene.LoadFromFile(KelNyraCore::utf8ToWString(input));
  // A script that raised must not leave its exception behind for the next call into Python.
  if (PyErr_Occurred()) {
    PyErr_Print();
    std::abort();
  }
  PyRun_SimpleString("import Kelvan.kavtools\nKelvan.kavtools.calls.clear()\nKelvan.kavtools.FileFinder.paths.clear()\n");
  std::error_code ec;
  std::filesystem::remove_all(g_scratch / "temp", ec);
  std::filesystem::create_directories(g_scratch / "temp", ec);
  return 0;
}
