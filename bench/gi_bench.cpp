// The GI box of examples/gi_box.py rendered through PyNyra with brute force, with the light cache
// and with the irradiance map over the light cache at equal noise (bench/gi_noise.py: the GI
// subdivs along a ladder until the RMS difference from a long brute-force reference is at most 5%
// of its mean); the time per render, the subdivs, the noise reached and the rays a render traced
// (prepasses included).
#include <Python.h>
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_python.h"

namespace {

double number(PyObject* globals, const char* name) { return PyFloat_AsDouble(PyDict_GetItemString(globals, name)); }

void BM_GIBoxEqualNoise(benchmark::State& state, const char* engine) {
  if (!startPython()) {
    state.SkipWithError("Python did not start");
    return;
  }
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  const std::string setup = std::string("import sys\nsys.path.insert(0, '") + NYRA_BENCH_DIR +
                            "')\nimport gi_noise\nengine = gi_noise.ENGINES['" + engine +
                            "']\nn, err, _ = gi_noise.equal_noise(lambda s: gi_noise.box(engine(s)))\n";
  PyObject* found = PyRun_String(setup.c_str(), Py_file_input, globals, globals);
  if (!found) {
    PyErr_Print();
    state.SkipWithError("the equal-noise search failed");
    Py_DECREF(globals);
    return;
  }
  Py_DECREF(found);
  for (auto _ : state) {
    PyObject* result = PyRun_String(
        "counted = []\n_, seconds = gi_noise.box(engine(n), counted=counted)\nrays = float(counted[0])\n",
        Py_file_input, globals, globals);
    if (!result) {
      PyErr_Print();
      state.SkipWithError("the render failed");
      break;
    }
    Py_DECREF(result);
    state.SetIterationTime(number(globals, "seconds"));
  }
  state.counters["gi_subdivs"] = number(globals, "n");
  state.counters["noise"] = number(globals, "err");
  state.counters["rays"] = number(globals, "rays");
  Py_DECREF(globals);
}
BENCHMARK_CAPTURE(BM_GIBoxEqualNoise, brute_force, "brute force")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_GIBoxEqualNoise, light_cache, "light cache")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_GIBoxEqualNoise, irradiance_map, "irradiance map")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
