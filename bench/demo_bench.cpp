// The demo scene rendered on all cores through PyNyra, as the README's main command renders it:
// the time per render and the rays traced per second.
#include <Python.h>
#include <benchmark/benchmark.h>

#include "bench/bench_python.h"

namespace {

void BM_DemoScene(benchmark::State& state) {
  if (!startPython()) {
    state.SkipWithError("Python did not start");
    return;
  }
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  const char* code =
      "import tempfile, demo_scene\n"
      "with tempfile.TemporaryDirectory(prefix='nyra_bench_') as out:\n"
      "    files, seconds, lines = demo_scene.render(out, quiet=True)\n"
      "rays = demo_scene.rays_traced(lines)\n";
  double rays = 0.0, seconds = 0.0;
  for (auto _ : state) {
    PyObject* result = PyRun_String(code, Py_file_input, globals, globals);
    if (!result) {
      PyErr_Print();
      state.SkipWithError("the demo render failed");
      break;
    }
    Py_DECREF(result);
    const double s = PyFloat_AsDouble(PyDict_GetItemString(globals, "seconds"));
    state.SetIterationTime(s);
    seconds += s;
    rays += PyFloat_AsDouble(PyDict_GetItemString(globals, "rays"));
  }
  Py_DECREF(globals);
  state.counters["rays"] = benchmark::Counter(rays, benchmark::Counter::kAvgIterations);
  state.counters["rays_per_second"] = seconds > 0.0 ? rays / seconds : 0.0;
}
BENCHMARK(BM_DemoScene)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
