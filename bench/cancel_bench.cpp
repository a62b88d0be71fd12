// Ending a render of a large scene through PyNyra: how long cancel_render takes once the image
// renders (the sequence's end and the deletion of every instance), and the deletion alone of a
// scene whose parameters a script set (clear), per instance. The scene is the demo's at 64 x 48
// with N small spheres, each a node's, made as a script makes them.
#include <Python.h>
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_python.h"

namespace {

const char* const kScene =
    "import os, time, demo_scene, PyNyra\n"
    "PyNyra.init_nyra('')\n"
    "def spheres(count, demo=True):\n"
    "    r = PyNyra.BasicNyraRenderer()\n"
    "    r.load_library(os.path.join(os.environ['NYRA_PLUGIN_DIR'], 'nyra_*.so'))\n"
    "    s = demo_scene.Scene(r)\n"
    "    if demo:\n"
    "        demo_scene.build(s, 64, 48)\n"
    "    for i in range(count):\n"
    "        g = s.plugin('GeomSphere', radius=0.004)\n"
    "        s.plugin('Node', geometry=g,\n"
    "                 transform=demo_scene.translation(0.01 * (i % 200) - 1.0, 4.0, 0.01 * (i // 200) - 2.5))\n"
    "    return r, s\n"
    "class Lines(PyNyra.SimplifiedProgressCallback):\n"
    "    def __init__(self):\n"
    "        PyNyra.SimplifiedProgressCallback.__init__(self)\n"
    "        self.lines = []\n"
    "    def WriteLine(self, text):\n"
    "        self.lines.append(text)\n";

double run(benchmark::State& state, PyObject* globals, const std::string& code) {
  PyObject* result = PyRun_String(code.c_str(), Py_file_input, globals, globals);
  if (!result) {
    PyErr_Print();
    state.SkipWithError("the script failed");
    return 0.0;
  }
  Py_DECREF(result);
  PyObject* seconds = PyDict_GetItemString(globals, "seconds");
  return seconds ? PyFloat_AsDouble(seconds) : 0.0;
}

PyObject* sceneGlobals(benchmark::State& state) {
  if (!startPython()) {
    state.SkipWithError("Python did not start");
    return nullptr;
  }
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  if (!PyRun_String(kScene, Py_file_input, globals, globals)) {
    PyErr_Print();
    state.SkipWithError("the scene's script failed");
  }
  return globals;
}

// cancel_render once the light cache's passes or the image's buckets are under way.
void BM_CancelRender(benchmark::State& state) {
  PyObject* globals = sceneGlobals(state);
  if (!globals) return;
  const std::string code =
      "r, s = spheres(" + std::to_string(state.range(0)) + ")\n"
      "log = Lines()\n"
      "r.set_progress_callback(log)\n"
      "r.render()\n"
      "while not any(l.startswith(('Light cache: tracing', 'Rendering image')) for l in log.lines):\n"
      "    time.sleep(0.005)\n"
      "start = time.monotonic()\n"
      "r.cancel_render()\n"
      "seconds = time.monotonic() - start\n"
      "del r, s, log\n";
  for (auto _ : state) state.SetIterationTime(run(state, globals, code));
  Py_DECREF(globals);
}
BENCHMARK(BM_CancelRender)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// clear() of N instances (N / 2 spheres, N / 2 nodes) whose parameters the script set.
void BM_DeleteInstancesFromPython(benchmark::State& state) {
  PyObject* globals = sceneGlobals(state);
  if (!globals) return;
  const std::string code =
      "r, s = spheres(" + std::to_string(state.range(0) / 2) + ", demo=False)\n"
      "start = time.monotonic()\n"
      "r.clear()\n"
      "seconds = time.monotonic() - start\n"
      "del r, s\n";
  for (auto _ : state) state.SetIterationTime(run(state, globals, code));
  Py_DECREF(globals);
  state.counters["per_instance"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeleteInstancesFromPython)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
