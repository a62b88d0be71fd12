// Module PyNyra: the classes and functions of the binding areas, the SDK's under the namespace
// object NUtils.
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

}  // namespace pynyra

PYBIND11_MODULE(PyNyra, m) {
  using namespace pynyra;
  py::module_ nutils = m.def_submodule("NUtils", "The renderer SDK's value types, containers and functions.");
  bindPlugins(m);
  bindValues(nutils);
  bindMath(nutils);
  bindTables(nutils);
  bindRefLists(nutils);
  bindAnimated(nutils);
  bindLists(m);
}
