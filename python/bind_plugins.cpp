// The plug-in framework classes at module level: PluginBase and Plugin, which scripts create and
// own, and which stand for every native plug-in object the module hands out without owning it.
#include "python/lifetime.h"
#include "python/module.h"
#include "sdk/plugman/plugin_base.h"

namespace pynyra {

void bindPlugins(py::module_& m) {
  // Every plug-in and parameter object: what keep_alive ties to one is seen by the collector.
  py::class_<PluginBase>(m, "PluginBase", py::custom_type_setup(&collectKeptAlive))
      .def(py::init<>())
      .def(py::init<const PluginBase&>());
  py::class_<Plugin, PluginBase>(m, "Plugin")
      .def(py::init<>())
      .def(py::init<const Plugin&>())
      .def("getInstanceID", [](Plugin& self) { return livePlugin(&self) ? self.getInstanceID() : InstanceID(0); });
}

}  // namespace pynyra
