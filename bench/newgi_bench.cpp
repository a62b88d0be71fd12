// The NewGI engine's box (tests/newgi: the closed box under an omni light with a shade) rendered
// through PyNyra in each mode on all cores: the time per frame and the paths a second (the
// preview's camera paths, light tracing's light paths, the bidirectional mode's pixel visits: 200
// a pixel each).
#include <Python.h>
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_python.h"

namespace {

constexpr int kWidth = 96, kHeight = 72, kPathsPerPixel = 200;

void BM_NewGIBox(benchmark::State& state, const char* mode) {
  if (!startPython()) {
    state.SkipWithError("Python did not start");
    return;
  }
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  const std::string setup = std::string("import os, sys\nsys.path.insert(0, '") + NYRA_NEWGI_TEST_DIR +
                            "')\nimport gi_box, test_newgi_preview as box\nos.environ['NYRA_NEWGI_MODE'] = '" + mode +
                            "'\n";
  PyObject* ready = PyRun_String(setup.c_str(), Py_file_input, globals, globals);
  if (!ready) {
    PyErr_Print();
    state.SkipWithError("the box did not load");
    Py_DECREF(globals);
    return;
  }
  Py_DECREF(ready);
  const std::string frame = "_, seconds, _ = gi_box.render(" + std::to_string(kWidth) + ", " + std::to_string(kHeight) +
                            ", builder=box.build, decay=2.0, shade_sides=1)\n";
  double total = 0.0;
  for (auto _ : state) {
    PyObject* result = PyRun_String(frame.c_str(), Py_file_input, globals, globals);
    if (!result) {
      PyErr_Print();
      state.SkipWithError("the render failed");
      break;
    }
    Py_DECREF(result);
    const double seconds = PyFloat_AsDouble(PyDict_GetItemString(globals, "seconds"));
    total += seconds;
    state.SetIterationTime(seconds);
  }
  PyRun_SimpleString("os.environ.pop('NYRA_NEWGI_MODE', None)\n");
  const double paths = double(kWidth) * kHeight * kPathsPerPixel * double(state.iterations());
  if (total > 0.0) state.counters["paths_per_second"] = paths / total;
  Py_DECREF(globals);
}
// The mode record's values: 0 the preview (mode 1), 1 light tracing (mode 2), 2 bidirectional
// (mode 3, a visit's light and camera subpaths counted as one path).
BENCHMARK_CAPTURE(BM_NewGIBox, preview, "0")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_NewGIBox, light_tracing, "1")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_NewGIBox, bidirectional, "2")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
