// The interpreter of the benchmarks that render through PyNyra.
#pragma once

#include <Python.h>

#include <string>

// Starts the interpreter once, with the module folder and the demo's folder on the path.
inline bool startPython() {
  if (Py_IsInitialized()) return true;
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.install_signal_handlers = 0;
  PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, NYRA_PYTHON_EXECUTABLE);
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) return false;
  const std::string setup = std::string("import os, sys\nsys.path[:0] = ['") + NYRA_MODULE_DIR + "', '" +
                            NYRA_EXAMPLES_DIR + "']\nos.environ.setdefault('QT_QPA_PLATFORM', 'offscreen')\n" +
                            "os.environ.setdefault('NYRA_PLUGIN_DIR', '" + NYRA_PLUGIN_DIR + "')\n";
  return PyRun_SimpleString(setup.c_str()) == 0;
}
