// RbPyBridge: the host's Ruby and an embedded Python joined by text messages. The Ruby module
// PythonBridge sends to one Python callable and imports Python modules; the Python module ToRuby
// sends to one Ruby method and shows host message boxes.
//
// Native frames never see a Ruby exception: every call into Ruby runs under rb_protect, and Ruby
// argument conversions that may raise run before any C++ object with a destructor exists. No C++
// exception leaves an entry point.

#include "sdk/kelcore/files.h"
#include "sdk/kelcore/text.h"
#include "sdk/kelpy/python_setup.h"

#include <ruby.h>

#include <dlfcn.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KelNyraCore;

const char kLoadFailureText[] =
    "Nyra for Sketchup was not able load, because it could not locate all dependent files";

bool g_pythonStarted = false;
PyObject* g_pythonReadHandler = nullptr;  // owned reference
ID g_rubyReadHandlerId = 0;               // 0: none set
std::thread::id g_hostThread;

// ---------------------------------------------------------------------------------------------
// Folders

// The folder of this library, with its trailing '/'.
std::string bridgeFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&bridgeFolder), &info) || !info.dli_fname) return std::string();
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The all-users data folder that holds the install's "Kelvan" folder, without a trailing '/'.
std::wstring commonAppData() {
  std::wstring home = getPythonHome();
  const std::wstring suffix = L"/Kelvan/Python26";
  if (home.size() >= suffix.size() && home.compare(home.size() - suffix.size(), suffix.size(), suffix) == 0)
    home.erase(home.size() - suffix.size());
  return home;
}

// The Python home: $NYRA_PYTHON_HOME when set and not empty, otherwise the install's folder.
std::wstring pythonHome() {
  const char* env = std::getenv("NYRA_PYTHON_HOME");
  if (env && *env) return utf8ToWString(std::string(env));
  return getPythonHome();
}

// ---------------------------------------------------------------------------------------------
// Calls into Ruby

struct FuncallArgs {
  VALUE receiver;
  ID method;
  VALUE argument;
};

VALUE funcallOne(VALUE data) {
  const FuncallArgs* args = reinterpret_cast<const FuncallArgs*>(data);
  return rb_funcall(args->receiver, args->method, 1, args->argument);
}

// The message of the pending Ruby error, which is then cleared.
std::string takeRubyError() {
  const VALUE error = rb_errinfo();
  rb_set_errinfo(Qnil);
  if (NIL_P(error)) return "unknown Ruby error";
  int state = 0;
  const VALUE message = rb_protect([](VALUE e) { return rb_funcall(e, rb_intern("message"), 0); }, error, &state);
  if (state || !RB_TYPE_P(message, T_STRING)) {
    rb_set_errinfo(Qnil);
    return "unknown Ruby error";
  }
  return std::string(RSTRING_PTR(message), RSTRING_LEN(message));
}

VALUE uiMessagebox(VALUE text) {
  const VALUE ui = rb_const_get(rb_cObject, rb_intern("UI"));
  return rb_funcall(ui, rb_intern("messagebox"), 1, text);
}

// Shows `text` in the host's message box; a Ruby error raised there is dropped.
void showRubyMessage(const char* text) {
  int state = 0;
  rb_protect(uiMessagebox, rb_utf8_str_new_cstr(text), &state);
  if (state) rb_set_errinfo(Qnil);
}

// Ruby runs on the host thread only: entering it from another thread corrupts the interpreter.
bool onHostThread() {
  if (std::this_thread::get_id() == g_hostThread) return true;
  PyErr_SetString(PyExc_RuntimeError, "ToRuby may only be called on the host thread");
  return false;
}

// ---------------------------------------------------------------------------------------------
// Python module ToRuby

PyObject* toRubySend(PyObject*, PyObject* args) {
  const char* text = nullptr;
  if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
  if (!onHostThread()) return nullptr;
  if (g_rubyReadHandlerId) {
    FuncallArgs call{Qnil, g_rubyReadHandlerId, rb_utf8_str_new_cstr(text)};
    int state = 0;
    rb_protect(funcallOne, reinterpret_cast<VALUE>(&call), &state);
    if (state) {
      const std::string message = "Ruby read handler failed: " + takeRubyError();
      PyErr_SetString(PyExc_RuntimeError, message.c_str());
      return nullptr;
    }
  }
  return PyLong_FromLong(1);
}

PyObject* toRubyAddReadHandler(PyObject*, PyObject* args) {
  PyObject* handler = nullptr;
  if (!PyArg_ParseTuple(args, "O", &handler)) return nullptr;
  if (!PyCallable_Check(handler)) {
    PyErr_SetString(PyExc_TypeError, "parameter must be callable");
    return nullptr;
  }
  Py_INCREF(handler);
  PyObject* old = g_pythonReadHandler;
  g_pythonReadHandler = handler;
  Py_XDECREF(old);
  Py_RETURN_NONE;
}

PyObject* toRubySendError(PyObject*, PyObject* args) {
  const char* text = nullptr;
  if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
  if (!onHostThread()) return nullptr;
  showRubyMessage(text);
  return PyLong_FromLong(1);
}

PyObject* toRubyMainFolder(PyObject*, PyObject*) {
  try {
    const std::string folder = bridgeFolder() + "/";
    return PyUnicode_DecodeFSDefault(folder.c_str());
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
}

// Host window handles do not exist here.
PyObject* toRubyWindowId(PyObject*, PyObject*) { return PyLong_FromUnsignedLong(0); }

PyObject* toRubyGetWinProc(PyObject*, PyObject* args) {
  unsigned long window = 0;
  if (!PyArg_ParseTuple(args, "k", &window)) return nullptr;
  return PyLong_FromUnsignedLong(0);
}

PyObject* toRubySetWinProc(PyObject*, PyObject* args) {
  unsigned long window = 0, procedure = 0;
  if (!PyArg_ParseTuple(args, "kk", &window, &procedure)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* toRubyCommonAppdata(PyObject*, PyObject*) {
  try {
    return toPyUnicode(commonAppData());
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
}

PyObject* toRubySitePackages(PyObject*, PyObject*) {
  try {
    return toPyUnicode(pythonHome() + L"/Lib/site-packages");
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
}

PyMethodDef g_toRubyMethods[] = {
    {"send", toRubySend, METH_VARARGS, "Send a message off to ruby."},
    {"add_read_handler", toRubyAddReadHandler, METH_VARARGS, "Change the name of the read handler."},
    {"send_error", toRubySendError, METH_VARARGS, "Show a message in the host's message box."},
    {"main_folder", toRubyMainFolder, METH_VARARGS,
     "Lets us know where our main folder is located ( where this shared library is)"},
    {"sketchup_window_id", toRubyWindowId, METH_VARARGS,
     "This will try to find the main sketchup window id so we can parent our ui to it"},
    {"get_win_proc", toRubyGetWinProc, METH_VARARGS, "This will try to get the main sketchup window processing guy"},
    {"set_win_proc", toRubySetWinProc, METH_VARARGS, "This will try to set the main sketchup window processing guy"},
    {"get_common_appdata", toRubyCommonAppdata, METH_VARARGS, "Grabs the application data folder"},
    {"get_site_packages_folder", toRubySitePackages, METH_VARARGS,
     "This lets us know where our site-packages is located"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_toRubyModule = {PyModuleDef_HEAD_INIT, "ToRuby", nullptr, -1, g_toRubyMethods,
                              nullptr,               nullptr,  nullptr, nullptr};

PyObject* initToRuby() { return PyModule_Create(&g_toRubyModule); }

// ---------------------------------------------------------------------------------------------
// Python start-up

// The five entries of the integration followed by the interpreter's own standard-library entries,
// without which it cannot import its standard modules.
void setBridgePythonPath() {
  const std::wstring home = pythonHome();
  std::vector<std::wstring> entries = {home, home + L"/DLLS", home + L"/Lib", home + L"/../Nsk",
                                       home + L"/Lib/site-packages"};
  PyObject* standard = PySys_GetObject("path");  // borrowed
  if (standard && PyList_Check(standard)) {
    for (Py_ssize_t i = 0; i < PyList_Size(standard); ++i) {
      wchar_t* text = PyUnicode_AsWideCharString(PyList_GetItem(standard, i), nullptr);
      if (!text) {
        PyErr_Clear();
        continue;
      }
      entries.emplace_back(text);
      PyMem_Free(text);
    }
  }
  setupPythonPath(false, &entries, false, false);
}

bool startPython() {
  if (PyImport_AppendInittab("ToRuby", initToRuby) != 0) return false;
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.install_signal_handlers = 0;  // the host owns the process's signals
  config.parse_argv = 0;
  PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, NYRA_PYTHON_EXECUTABLE);
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    std::fprintf(stderr, "RbPyBridge: Python did not start: %s\n", status.err_msg ? status.err_msg : "");
    return false;
  }
  // The host thread keeps the interpreter lock from here on.
  PyObjectRef module(PyImport_ImportModule("ToRuby"));
  if (!module.get()) PyErr_Print();
  setBridgePythonPath();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Ruby module PythonBridge

// Functions that may raise a Ruby error hold no C++ object and, under the address sanitizer, no
// stack redzones: Ruby's longjmp skips their frames without unpoisoning them.
#define NYRA_RUBY_RAISES __attribute__((no_sanitize("address")))

// The bytes of a Ruby String up to its first zero byte.
std::string rubyText(VALUE string) {
  std::string text(RSTRING_PTR(string), static_cast<size_t>(RSTRING_LEN(string)));
  text.resize(std::strlen(text.c_str()));
  return text;
}

VALUE sendToPython(VALUE string) {
  const std::string bytes = rubyText(string);
  if (!g_pythonStarted || !g_pythonReadHandler) return Qnil;
  GILStateLock lock;
  PyObjectRef args(Py_BuildValue("(s)", bytes.c_str()));
  if (!args.get()) {
    PyErr_Print();
    return Qnil;
  }
  PyObjectRef result(PyObject_Call(g_pythonReadHandler, args.get(), nullptr));
  // The handler's failure stays on the Python side.
  if (!result.get()) PyErr_Print();
  return Qnil;
}

NYRA_RUBY_RAISES VALUE bridgeSend(VALUE, VALUE text) {
  if (NIL_P(text)) return Qfalse;
  return sendToPython(rb_str_to_str(text));
}

VALUE setReadHandler(VALUE string) {
  g_rubyReadHandlerId = rb_intern(rubyText(string).c_str());
  return Qnil;
}

NYRA_RUBY_RAISES VALUE bridgeSetReadHandler(VALUE, VALUE name) {
  if (NIL_P(name)) return Qfalse;
  return setReadHandler(rb_str_to_str(name));
}

// A dotted module name: identifiers joined by single dots.
bool isModuleName(const std::string& name) {
  if (name.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = name.find('.', start);
    const std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    PyObjectRef text(PyUnicode_DecodeUTF8(part.data(), static_cast<Py_ssize_t>(part.size()), nullptr));
    if (!text.get()) {
      PyErr_Clear();
      return false;
    }
    if (!PyUnicode_IsIdentifier(text.get())) return false;
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

VALUE importPythonModule(VALUE string) {
  const std::string text = rubyText(string);
  bool loaded = false;
  try {
    if (g_pythonStarted) {
      const std::string moduleName = text;
      if (!isModuleName(moduleName)) {
        std::fprintf(stderr, "RbPyBridge: '%s' is not a Python module name\n", moduleName.c_str());
      } else {
        PyObjectRef module(PyImport_ImportModule(moduleName.c_str()));
        if (module.get())
          loaded = true;
        else
          PyErr_Print();
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "RbPyBridge: %s\n", e.what());
  }
  if (!loaded) showRubyMessage(kLoadFailureText);
  return Qnil;
}

NYRA_RUBY_RAISES VALUE bridgeLoadFile(VALUE, VALUE name) {
  if (NIL_P(name)) return Qfalse;
  return importPythonModule(rb_str_to_str(name));
}

VALUE bridgePluginPath(VALUE) {
  std::string path;
  try {
    path = bridgeFolder() + "/nyraplugins";
  } catch (const std::exception&) {
    path.clear();
  }
  return rb_utf8_str_new(path.data(), static_cast<long>(path.size()));
}

VALUE hex32(uint32_t word) {
  char text[9];
  snprintf(text, sizeof text, "%08x", word);
  return rb_str_new_cstr(text);
}

VALUE floatHex(float value) {
  uint32_t word = 0;
  std::memcpy(&word, &value, sizeof word);
  return hex32(word);
}

NYRA_RUBY_RAISES VALUE bridgeFloatToHex(VALUE, VALUE number) {
  return floatHex(static_cast<float>(rb_num2dbl(number)));
}

NYRA_RUBY_RAISES VALUE bridgeIntToHex(VALUE, VALUE number) { return hex32(static_cast<uint32_t>(NUM2INT(number))); }

VALUE stripInvalidChars(VALUE string) {
  const std::string bytes = rubyText(string);
  size_t length = 0;
  while (length < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[length]);
    if (c < 0x20 || c == 0x7f) break;
    ++length;
  }
  return rb_str_new(bytes.data(), static_cast<long>(length));
}

NYRA_RUBY_RAISES VALUE bridgeStripInvalidChars(VALUE, VALUE text) {
  if (NIL_P(text)) return Qfalse;
  return stripInvalidChars(rb_str_to_str(text));
}

VALUE bridgeDoesFileExist(VALUE, VALUE path) {
  if (!RB_TYPE_P(path, T_STRING) || RSTRING_LEN(path) == 0) return Qnil;
  std::string bytes(RSTRING_PTR(path), static_cast<size_t>(RSTRING_LEN(path)));
  bytes.resize(std::strlen(bytes.c_str()));  // up to the first zero byte
  if (bytes.empty()) return Qnil;
  bool exists = false;
  try {
    std::error_code error;
    exists = std::filesystem::exists(std::filesystem::path(wstringToUtf8(utf8ToWString(bytes))), error);
  } catch (const std::exception&) {
    exists = false;
  }
  return exists ? INT2FIX(1) : Qnil;
}

VALUE requireStringIO(VALUE) { return rb_require("stringio"); }

}  // namespace

extern "C" __attribute__((visibility("default"))) void Init_RbPyBridge() {
  g_hostThread = std::this_thread::get_id();
  bool started = false;
  try {
    started = startPython();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "RbPyBridge: %s\n", e.what());
  }
  g_pythonStarted = started;

  int state = 0;
  rb_protect(requireStringIO, Qnil, &state);
  if (state) rb_set_errinfo(Qnil);

  const VALUE module = rb_define_module("PythonBridge");
  rb_define_module_function(module, "send", RUBY_METHOD_FUNC(bridgeSend), 1);
  rb_define_module_function(module, "set_read_handler", RUBY_METHOD_FUNC(bridgeSetReadHandler), 1);
  rb_define_module_function(module, "load_file", RUBY_METHOD_FUNC(bridgeLoadFile), 1);
  rb_define_module_function(module, "nyraplugin_path", RUBY_METHOD_FUNC(bridgePluginPath), 0);
  rb_define_module_function(module, "float_to_hex", RUBY_METHOD_FUNC(bridgeFloatToHex), 1);
  rb_define_module_function(module, "int_to_hex", RUBY_METHOD_FUNC(bridgeIntToHex), 1);
  rb_define_module_function(module, "strip_invalid_chars", RUBY_METHOD_FUNC(bridgeStripInvalidChars), 1);
  rb_define_module_function(module, "DoesFileExist", RUBY_METHOD_FUNC(bridgeDoesFileExist), 1);
}
