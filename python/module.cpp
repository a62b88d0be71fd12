// Module PyNyra: the classes and functions of the binding areas, the SDK's under the namespace
// object NUtils.
#include <cstring>
#include <string>

#include <pybind11/eval.h>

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
  bindLists(m);
  bindCore(m);
}
