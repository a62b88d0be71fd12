// Module PyNyra: the classes and functions of the binding areas, the SDK's under the namespace
// object NUtils.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include <unistd.h>

#include <pybind11/eval.h>

#include "python/lifetime.h"
#include "python/module.h"

namespace pynyra {

void throwIndexError() {
  PyErr_SetNone(PyExc_IndexError);
  throw py::error_already_set();
}

void throwSystemError(const char* message) {
  PyErr_SetString(PyExc_SystemError, message);
  throw py::error_already_set();
}

void repointInstance(py::handle object, const std::type_info& type, void* target, bool registered) {
  auto* instance = reinterpret_cast<py::detail::instance*>(object.ptr());
  const py::detail::type_info* info = py::detail::get_type_info(type);
  py::detail::value_and_holder vh = instance->get_value_and_holder(info);
  if (vh.holder_constructed()) return;
  if (vh.instance_registered()) {
    py::detail::deregister_instance(instance, vh.value_ptr(), info);
    vh.set_instance_registered(false);
  }
  vh.value_ptr() = target;
  if (!registered) return;
  py::detail::register_instance(instance, target, info);
  vh.set_instance_registered(true);
}

py::object textOrNone(const char* text) {
  if (!text) return py::none();
  PyObject* string = PyUnicode_DecodeUTF8(text, py::ssize_t(std::strlen(text)), "replace");
  if (!string) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(string);
}

// Whether a class is one that a binding defined (and not a Python subclass of one). The set is
// made again whenever classes have been registered since (another module may register more).
static bool isBindingClass(py::handle cls) {
  static std::unordered_set<PyObject*> classes;
  static size_t registered = 0;
  const auto& types = py::detail::get_internals().registered_types_cpp;
  if (types.size() != registered) {
    classes.clear();
    for (const auto& entry : types) classes.insert(reinterpret_cast<PyObject*>(entry.second->type));
    registered = types.size();
  }
  return classes.count(cls.ptr()) != 0;
}

// The Python method of that name that the object's class defines itself, or a null object when
// the first class in the method order that has the name is one of the binding's.
py::object findOverride(py::handle self, const char* name) {
  py::handle type(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
  for (py::handle cls : type.attr("__mro__")) {
    PyObject* dict = reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict;
    if (!dict || !PyDict_GetItemString(dict, name)) continue;
    if (isBindingClass(cls)) return py::object();
    return self.attr(name);
  }
  return py::object();
}

namespace {

// The process id at the outermost `CallbackLock` of this thread; 0 outside one.
thread_local long t_callbackProcess = 0;

bool inForkedChild() { return t_callbackProcess != 0 && static_cast<long>(getpid()) != t_callbackProcess; }

void flushStream(const char* name) {
  PyObject* stream = PySys_GetObject(name);  // borrowed
  if (!stream || stream == Py_None) return;
  PyObject* result = PyObject_CallMethod(stream, "flush", nullptr);
  if (result) {
    Py_DECREF(result);
  } else {
    PyErr_Clear();
  }
}

// The exit status of a pending SystemExit as the interpreter's own exit takes it.
int systemExitStatus() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  int status = 0;
  PyObject* code = value ? PyObject_GetAttrString(value, "code") : nullptr;
  if (!code) {
    PyErr_Clear();
  } else if (code != Py_None) {
    const long number = PyLong_Check(code) ? PyLong_AsLong(code) : -1;
    if (PyLong_Check(code) && !PyErr_Occurred()) {
      status = static_cast<int>(number);
    } else {
      PyErr_Clear();
      PyObject* text = PyObject_Str(code);
      if (text) {
        PySys_FormatStderr("%U\n", text);
        Py_DECREF(text);
      }
      PyErr_Clear();
      status = 1;
    }
  }
  Py_XDECREF(code);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return status;
}

// Ends a forked child with the status its pending error (or none) gives.
[[noreturn]] void endForkedChild() {
  int status = 0;
  if (PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
      status = systemExitStatus();
    } else {
      PyErr_PrintEx(0);
      status = 1;
    }
  }
  flushStream("stdout");
  flushStream("stderr");
  _exit(status & 0xff);
}

}  // namespace

CallbackLock::CallbackLock() : outer(t_callbackProcess) {
  if (!outer) t_callbackProcess = static_cast<long>(getpid());
}

CallbackLock::~CallbackLock() {
  if (!outer && inForkedChild()) endForkedChild();
  t_callbackProcess = outer;
}

// Reports a Python error the way an error that cannot be raised is reported, and clears it.
void reportError(const char* where) {
  if (inForkedChild()) endForkedChild();
  py::object context = py::str(where);
  PyErr_WriteUnraisable(context.ptr());
}

namespace {

// A descriptor over a class's method: through an instance it binds the method; through the class
// it gives a function that raises the abstract-method error.
const char* const kAbstractThroughClass = R"(
class AbstractThroughClass:
    __slots__ = ("method", "message")

    def __init__(self, method, message):
        self.method = method
        self.message = message

    def __get__(self, obj, objtype=None):
        if obj is None:
            message = self.message
            def abstract(*args, **kwargs):
                raise NotImplementedError(message)
            return abstract
        return self.method.__get__(obj, objtype)
)";

}  // namespace

void makeAbstractThroughClass(py::handle cls, const char* name) {
  // Made once and kept for the life of the process.
  static py::handle descriptorType = [] {
    py::dict scope;
    py::exec(kAbstractThroughClass, scope);
    return py::object(scope["AbstractThroughClass"]).release();
  }();
  py::object method = cls.attr("__dict__")[name];
  const std::string message =
      py::str(cls.attr("__name__")).cast<std::string>() + "." + name + "() is abstract and must be overridden";
  py::setattr(cls, name, descriptorType(method, message));
}

}  // namespace pynyra

PYBIND11_MODULE(PyNyra, m) {
  using namespace pynyra;
  py::module_ nutils = m.def_submodule("NUtils", "The renderer SDK's value types, containers and functions.");
  trackPluginDeletions();
  bindPlugins(m);
  bindFramework(m, nutils);
  bindValues(nutils);
  bindMath(nutils);
  bindTables(nutils);
  bindRefLists(nutils);
  bindAnimated(nutils);
  bindParams(nutils);
  bindListParams(m, nutils);
  bindAnimatedParams(nutils);
  bindProgress(m, nutils);
  bindLights(nutils);
  bindPreview(m, nutils);
  bindScene(nutils);
  bindRender(m, nutils);
  bindLists(m);
  bindCore(m);
  bindExports();
  trackPluginObjects();
}
