// SlaveLauncher: turns this machine into a render slave. Starts the core without a GUI, the
// embedded Python and the integration's scripts, takes the native renderer out of the scripts'
// archive renderer and serves distributed-rendering jobs until SIGTERM or SIGINT.
#include <Python.h>
#include <dlfcn.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "render/dr/dr_slave.h"
#include "render/renderers.h"
#include "sdk/kelcore/files.h"
#include "sdk/kelpy/python_setup.h"

namespace {

using KelNyraCore::PyObjectRef;

constexpr int kDefaultPort = 20211;

constexpr const char* kUsage =
    "Usage: %s [--port N] [--] [script arguments...]\n"
    "Serves distributed-rendering jobs until SIGTERM or SIGINT.\n"
    "  --port N    the port to serve jobs on (1 to 65535, default 20211); the client names the\n"
    "              slave host:N\n"
    "  -h, --help  print this text and exit\n"
    "Every argument also reaches the scripts as sys.argv; options of their own follow \"--\".\n";

using ConvertFromPython = BasicNyraRenderer* (*)(PyObject*);

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// A missing script module, class or attribute: what is missing, the Python error, status 1.
int missing(const std::string& what) {
  if (PyErr_Occurred()) PyErr_Print();
  std::printf("Missing in the scripts: %s\n", what.c_str());
  std::fflush(stdout);
  return 1;
}

bool startPython(int argc, char** argv) {
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.install_signal_handlers = 0;  // SIGTERM and SIGINT are this program's
  config.parse_argv = 0;               // the arguments reach the scripts unchanged
  PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, NYRA_PYTHON_EXECUTABLE);
  if (!PyStatus_Exception(status)) status = PyConfig_SetBytesArgv(&config, argc, argv);
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    std::printf("Python did not start: %s\n", status.err_msg ? status.err_msg : "");
    return false;
  }
  return true;
}

// The integration's search path (the Python home's folders, the program's folder, "."), then the
// interpreter's own entries, without which it cannot import its standard library.
void setSearchPath() {
  std::vector<std::wstring> standard;
  PyObject* path = PySys_GetObject("path");  // borrowed
  if (path && PyList_Check(path)) {
    for (Py_ssize_t i = 0; i < PyList_Size(path); ++i) {
      wchar_t* text = PyUnicode_AsWideCharString(PyList_GetItem(path, i), nullptr);
      if (!text) {
        PyErr_Clear();
        continue;
      }
      standard.emplace_back(text);
      PyMem_Free(text);
    }
  }
  KelNyraCore::setupPythonPath(true, &standard, true, true);
}

// The program's own options, read before anything starts; every argument still reaches the
// scripts. Answers -1 to go on, else the exit status (usage printed).
int readOptions(int argc, char** argv, int& port) {
  const char* program = argc > 0 ? argv[0] : "SlaveLauncher";
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      std::printf(kUsage, program);
      return 0;
    }
    std::string value;
    if (arg == "--port") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: --port needs a number\n", program);
        std::fprintf(stderr, kUsage, program);
        return 2;
      }
      value = argv[++i];
    } else if (arg.rfind("--port=", 0) == 0) {
      value = arg.substr(7);
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "%s: unknown option \"%s\"\n", program, arg.c_str());
      std::fprintf(stderr, kUsage, program);
      return 2;
    } else {
      continue;
    }
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > 65535) {
      std::fprintf(stderr, "%s: the port \"%s\" is not a number from 1 to 65535\n", program, value.c_str());
      std::fprintf(stderr, kUsage, program);
      return 2;
    }
    port = int(n);
  }
  return -1;
}

PyObject* importByName(const char* name) {
  PyObjectRef text(PyUnicode_FromString(name));
  return text.get() ? PyImport_Import(text.get()) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  int port = kDefaultPort;
  if (const int status = readOptions(argc, argv, port); status >= 0) return status;

  // The signals that end the wait are taken by sigwait below; every thread started from here on
  // (the core's, Python's) inherits the block.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  NUtils::nyraInit(1, nullptr);
  if (!startPython(argc, argv)) return 1;
  setSearchPath();
  PyRun_SimpleString("import init");

  const std::string folder = KelNyraCore::getExeDirectoryUtf8();
  void* module = dlopen((folder + NYRA_PYNYRA_FILE).c_str(), RTLD_NOW | RTLD_GLOBAL);
  auto convert = module ? reinterpret_cast<ConvertFromPython>(dlsym(module, "ConvertBasicNyraRendererFromPython"))
                        : nullptr;
  if (!convert) {
    say("Unable to load PyNyra");
    return 1;
  }

  PyObjectRef nyraRender(importByName("Kelvan.nyrarender"));
  if (!nyraRender.get()) return missing("the module Kelvan.nyrarender");
  PyObjectRef uiModule(importByName("Kelvan.UIManager"));
  if (!uiModule.get()) return missing("the module Kelvan.UIManager");
  PyObjectRef uiClass(PyObject_GetAttrString(uiModule.get(), "UIManager"));
  if (!uiClass.get()) return missing("Kelvan.UIManager.UIManager");
  PyObjectRef initialize(PyObject_GetAttrString(uiClass.get(), "initialize"));
  if (!initialize.get()) return missing("Kelvan.UIManager.UIManager.initialize");
  PyObjectRef arguments(Py_BuildValue("(sO)", (folder + "NyraPlugins.xml").c_str(), Py_False));
  PyObjectRef initialized(arguments.get() ? PyObject_Call(initialize.get(), arguments.get(), nullptr) : nullptr);
  if (!initialized.get()) PyErr_Clear();  // its outcome is not used

  PyObjectRef rendererClass(PyObject_GetAttrString(nyraRender.get(), "NyraArchiveRenderer"));
  if (!rendererClass.get()) return missing("Kelvan.nyrarender.NyraArchiveRenderer");
  PyObjectRef getInstance(PyObject_GetAttrString(rendererClass.get(), "getInstance"));
  if (!getInstance.get()) return missing("Kelvan.nyrarender.NyraArchiveRenderer.getInstance");
  PyObjectRef instance(PyObject_CallNoArgs(getInstance.get()));
  if (!instance.get()) {
    PyErr_Print();
    say("Failed to create NyraArchiveRenderer");
    return 1;
  }
  const std::string mask = folder + "nyraplugins/nyra_*.so";
  PyObjectRef loaded(PyObject_CallMethod(instance.get(), "initRenderer", "s", mask.c_str()));
  if (!loaded.get()) {
    PyErr_Print();
    say("Failed to initialize NyraArchiveRenderer");
    return 1;
  }
  PyObjectRef pyRenderer(PyObject_GetAttrString(instance.get(), "nyra_renderer"));
  if (!pyRenderer.get()) return missing("the archive renderer's nyra_renderer");
  BasicNyraRenderer* renderer = convert(pyRenderer.get());
  if (!renderer) {
    say("Failed to extract BasicNyraRenderer");
    return 1;
  }

  {
    // The slave itself, not a class derived from it: its server thread may call it as soon as the
    // base constructor has started it, before a derived constructor would have finished.
    XMLDRSlave slave(instance.get(), renderer, port);
    if (!slave.getRenderer()) {
      // The core has said why (the port taken, say); a slave that cannot serve does not wait.
      std::printf("Cannot serve jobs on port %d\n", port);
      std::fflush(stdout);
      return 1;
    }
    say("Successfully initialized spawner. Waiting for jobs...");
    PyThreadState* state = PyEval_SaveThread();
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::printf("Stopping on signal %d\n", signal);
    std::fflush(stdout);
    // The server ends its job first, without the interpreter lock: the job's clean-up calls the
    // scripts, which a waiting holder of the lock would keep from running.
    NUtils::doneServer();
    PyEval_RestoreThread(state);
  }
  NUtils::nyraDone();
  return 0;
}
