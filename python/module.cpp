// Module PyNyra: the classes and functions of the binding areas, the SDK's under the namespace
// object NUtils.
#include <cstring>
#include <string>
#include <unordered_set>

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

void repointInstance(py::handle object, const std::type_info& type, void* target) {
  auto* instance = reinterpret_cast<py::detail::instance*>(object.ptr());
  const py::detail::type_info* info = py::detail::get_type_info(type);
  py::detail::value_and_holder vh = instance->get_value_and_holder(info);
  if (vh.holder_constructed()) return;
  if (vh.instance_registered()) {
    py::detail::deregister_instance(instance, vh.value_ptr(), info);
    vh.set_instance_registered(false);
  }
  vh.value_ptr() = target;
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

// Reports a Python error the way an error that cannot be raised is reported, and clears it.
void reportError(const char* where) {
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
}
