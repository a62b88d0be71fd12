// The demo scene rendered progressively by the interactive engine on all cores through PyNyra:
// the paths traced per second from the engine's start ("Running RTEngine") to the cancel, and the
// engine's own highest figure.
#include <Python.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench/bench_python.h"

namespace {

double number(PyObject* globals, const char* name) {
  PyObject* value = PyDict_GetItemString(globals, name);
  return value ? PyFloat_AsDouble(value) : 0.0;
}

void BM_InteractiveDemoScene(benchmark::State& state) {
  if (!startPython()) {
    state.SkipWithError("Python did not start");
    return;
  }
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  const std::string code =
      "import re, time, demo_scene\n"
      "W, H, SECONDS = 240, 180, " + std::to_string(state.range(0)) + "\n"
      "class Timed(demo_scene.TerminalProgress):\n"
      "    started = None\n"
      "    def WriteLine(self, text):\n"
      "        if text.startswith('Running RTEngine'):\n"
      "            self.started = time.monotonic()\n"
      "        demo_scene.TerminalProgress.WriteLine(self, text)\n"
      "renderer, scene, _ = demo_scene.prepare(W, H, quiet=True, builder=demo_scene.build_interactive)\n"
      "progress = Timed(True)\n"
      "renderer.set_progress_callback(progress)\n"
      "renderer.render()\n"
      "while not renderer.is_render_finished() and (progress.started is None or\n"
      "                                             time.monotonic() - progress.started < SECONDS):\n"
      "    time.sleep(0.05)\n"
      "ended = time.monotonic()\n"
      "renderer.cancel_render()\n"
      "while not renderer.is_render_finished():\n"
      "    time.sleep(0.05)\n"
      "text = '\\n'.join(progress.lines)\n"
      "level = re.search(r'Sampling level reached: (\\d+) samples per pixel', text)\n"
      "most = re.search(r'Max\\. Mpaths per second: ([0-9.]+)', text)\n"
      "if progress.started is None or not level or not most:\n"
      "    raise RuntimeError('the interactive engine did not run: ' + text)\n"
      "seconds = ended - progress.started\n"
      "paths = float(level.group(1)) * W * H\n"
      "max_paths = float(most.group(1)) * 1e6\n"
      "del renderer, scene\n";
  double paths = 0.0, seconds = 0.0, maxPaths = 0.0;
  for (auto _ : state) {
    PyObject* result = PyRun_String(code.c_str(), Py_file_input, globals, globals);
    if (!result) {
      PyErr_Print();
      state.SkipWithError("the interactive demo render failed");
      break;
    }
    Py_DECREF(result);
    const double s = number(globals, "seconds");
    state.SetIterationTime(s);
    seconds += s;
    paths += number(globals, "paths");
    maxPaths = std::max(maxPaths, number(globals, "max_paths"));
  }
  Py_DECREF(globals);
  state.counters["paths"] = benchmark::Counter(paths, benchmark::Counter::kAvgIterations);
  state.counters["paths_per_second"] = seconds > 0.0 ? paths / seconds : 0.0;
  state.counters["max_paths_per_second"] = maxPaths;
}
// The argument: seconds the render refines after its start. The paths are those of its whole
// passes (four samples a pixel each), 240 x 180 pixels a pass, so that the last pass left unfinished
// is a small part of them.
BENCHMARK(BM_InteractiveDemoScene)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
