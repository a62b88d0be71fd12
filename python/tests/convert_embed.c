/* A program that embeds Python and converts renderers between their Python and native forms
   through PyNyra's exports, found by name in the module's file as a host program finds them.
   Arguments: the folder of PyNyra, the folder of the test module pynyra_probe.
   Prints one line per failed check; exits 0 when all passed. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

typedef void* (*FromPython)(PyObject*);
typedef PyObject* (*ToPython)(void*);

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    failures++;
  }
}

/* The value of a Python expression evaluated in the scope (a new reference). */
static PyObject* eval(PyObject* scope, const char* expression) {
  PyObject* value = PyRun_String(expression, Py_eval_input, scope, scope);
  if (!value) PyErr_Print();
  return value;
}

static int run(PyObject* scope, const char* statements) {
  PyObject* result = PyRun_String(statements, Py_file_input, scope, scope);
  if (!result) {
    PyErr_Print();
    return 0;
  }
  Py_DECREF(result);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <PyNyra folder> <probe folder>\n", argv[0]);
    return 2;
  }
  Py_Initialize();
  PyObject* scope = PyDict_New();
  PyDict_SetItemString(scope, "__builtins__", PyEval_GetBuiltins());
  PyObject* folders = Py_BuildValue("(ss)", argv[1], argv[2]);
  PyDict_SetItemString(scope, "folders", folders);
  Py_DECREF(folders);
  if (!run(scope, "import sys\nsys.path[:0] = list(folders)\nimport PyNyra, pynyra_probe\n")) return 1;

  /* The module's own file, loaded by name: the same instance Python imported. */
  PyObject* file = eval(scope, "PyNyra.__file__");
  if (!file) return 1;
  void* library = dlopen(PyUnicode_AsUTF8(file), RTLD_NOW);
  Py_DECREF(file);
  if (!library) {
    fprintf(stderr, "cannot load PyNyra: %s\n", dlerror());
    return 1;
  }
  FromPython fromPython = (FromPython)dlsym(library, "ConvertBasicNyraRendererFromPython");
  ToPython toPython = (ToPython)dlsym(library, "ConvertBasicNyraRendererToPython");
  if (!fromPython || !toPython) {
    fprintf(stderr, "PyNyra lacks the conversion exports\n");
    return 1;
  }

  /* A renderer made by Python converts to the same native renderer every time, and back to the
     very object. */
  PyObject* renderer = eval(scope, "PyNyra.BasicNyraRenderer()");
  void* native = fromPython(renderer);
  check(native != NULL, "a BasicNyraRenderer converts");
  check(fromPython(renderer) == native, "the same pointer on every call");
  PyObject* back = toPython(native);
  check(back == renderer, "the pointer converts back to the converted object");
  Py_XDECREF(back);
  Py_DECREF(renderer);

  PyObject* sub = eval(scope, "type('Sub', (PyNyra.BasicNyraRenderer,), {})()");
  check(fromPython(sub) != NULL, "a Python subclass converts");
  Py_DECREF(sub);

  /* Nothing else converts, and no Python error is left. */
  const char* others[] = {"None", "5", "PyNyra.AdvancedPluginManager()", "PyNyra.AdvancedPluginRenderer()",
                          "PyNyra.NUtils.Color()", "PyNyra.BasicNyraRenderer"};
  for (size_t i = 0; i < sizeof(others) / sizeof(others[0]); i++) {
    PyObject* other = eval(scope, others[i]);
    check(other && fromPython(other) == NULL, others[i]);
    check(!PyErr_Occurred(), "no Python error after a refused conversion");
    PyErr_Clear();
    Py_XDECREF(other);
  }

  /* A renderer without a wrapper gets one that does not own it. */
  PyObject* address = eval(scope, "pynyra_probe.newUnwrappedRenderer()");
  void* unwrapped = PyLong_AsVoidPtr(address);
  PyObject* wrapper = toPython(unwrapped);
  check(wrapper != NULL && fromPython(wrapper) == unwrapped, "a new wrapper for a renderer that had none");
  PyDict_SetItemString(scope, "wrapper", wrapper);
  check(run(scope, "wrapper.append_to_xml_scene('kept.xml')\ndel wrapper\nimport gc\ngc.collect()\n"),
        "the wrapper works");
  Py_XDECREF(wrapper);
  PyObject* again = toPython(unwrapped);
  PyDict_SetItemString(scope, "again", again);
  PyObject* kept = eval(scope, "again.get_xml_scene_file_at_index(0)");
  check(kept && PyUnicode_Check(kept) && strcmp(PyUnicode_AsUTF8(kept), "kept.xml") == 0,
        "the renderer survives the collection of its wrapper");
  Py_XDECREF(kept);
  Py_XDECREF(again);
  check(run(scope, "del again\nimport gc\ngc.collect()\n"), "the second wrapper goes");
  PyDict_SetItemString(scope, "address", address);
  check(run(scope, "pynyra_probe.deleteUnwrappedRenderer(address)\n"), "the renderer is deleted natively");
  Py_DECREF(address);

  Py_DECREF(scope);
  if (Py_FinalizeEx() < 0) failures++;
  if (failures == 0) printf("all conversions passed\n");
  return failures == 0 ? 0 : 1;
}
