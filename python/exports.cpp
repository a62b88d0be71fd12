// Plain exports for native programs that embed Python and load this module by file name: the
// renderer between its Python and its native form. Both are called with the interpreter lock held,
// after the module has been imported.
#include <pybind11/pybind11.h>

#include "python/module.h"
#include "render/dr/dr_client.h"
#include "render/renderers.h"

namespace py = pybind11;

extern "C" __attribute__((visibility("default"))) BasicNyraRenderer* ConvertBasicNyraRendererFromPython(
    PyObject* object) {
  if (!object || object == Py_None) return nullptr;
  py::detail::make_caster<BasicNyraRenderer> caster;
  if (!caster.load(py::handle(object), false)) {
    PyErr_Clear();
    return nullptr;
  }
  return py::detail::cast_op<BasicNyraRenderer*>(caster);
}

extern "C" __attribute__((visibility("default"))) PyObject* ConvertBasicNyraRendererToPython(
    BasicNyraRenderer* renderer) {
  return py::cast(renderer, py::return_value_policy::reference).release().ptr();
}

namespace pynyra {

void bindExports() { XMLDRClient::install(); }

}  // namespace pynyra
