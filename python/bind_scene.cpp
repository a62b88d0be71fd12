// NUtils.NyraScene: the scene of a renderer's plug-in instances and the edits a script makes to
// it. While an interactive render runs the scene records the edits for the engine, which applies
// them at the script's commit; otherwise they are made at once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/command_queue.h"
#include "core/renderer.h"
#include "python/lifetime.h"
#include "python/module.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/plugman/plugin_manager.h"

namespace pynyra {

namespace {

using NUtils::NyraParameterListDesc;
using NUtils::NyraPlugin;
using NUtils::NyraPluginDesc;
using NUtils::NyraPluginInterface;
using NUtils::NyraPluginParameter;
using NUtils::NyraScene;

PluginID typeIdOf(NyraScene& scene, const std::string& typeName) {
  ::PluginManager* manager = scene.getPluginManager();
  PluginDesc* desc = manager ? manager->getPluginDesc(typeName.c_str()) : nullptr;
  if (!desc) throw py::value_error("NyraScene.createPlugin(): no plug-in type named \"" + typeName + "\" is loaded");
  return desc->getPluginID();
}

// The type the instance declares for the name, -1 when there is no such instance or parameter.
int declaredType(NyraScene& scene, InstanceID id, const char* name) {
  const NyraScene::HeldPlugin held = scene.holdPlugin(id);
  auto* part = held.plugin ? static_cast<NyraPluginInterface*>(held.plugin->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
  const NyraPluginDesc* desc = part ? part->getNyraPluginDesc() : nullptr;
  const NyraParameterListDesc* params = desc ? desc->paramListDesc : nullptr;
  const int index = params && name ? params->findParam(name) : -1;
  return index < 0 ? -1 : params->getParamDecl(index).type;
}

}  // namespace

void bindScene(py::module_& ns) {
  py::class_<NyraScene>(ns, "NyraScene")
      .def("recordsEdits", &NyraScene::recordsEdits)
      .def("commit", &NyraScene::commit)
      // The instance of the id, or None; held until its object exists (a render's end deletes the
      // instances on its own thread).
      .def("findPlugin",
           [](NyraScene& self, InstanceID id) {
             const NyraScene::HeldPlugin held = self.holdPlugin(id);
             return py::cast(dynamic_cast<NyraPlugin*>(held.plugin), py::return_value_policy::reference);
           })
      // A new instance of the named type under the instance id, or None when the creation is
      // recorded or the instance cannot be made (an id in use); held until its object exists.
      .def("createPlugin",
           [](NyraScene& self, const std::string& typeName, const std::string& name, InstanceID id) {
             const NyraScene::HeldPlugin made = self.createHeldPlugin(typeIdOf(self, typeName), name.c_str(), id);
             madeAt(made.plugin);
             return py::cast(dynamic_cast<NyraPlugin*>(made.plugin), py::return_value_policy::reference);
           })
      .def("deletePlugin",
           [](NyraScene& self, Plugin* plugin) { return self.deletePlugin(livePlugin(plugin) ? plugin : nullptr, 0); })
      // The value as the bytes of the core's layout for the type.
      .def("indirectParamValueChange",
           [](NyraScene& self, InstanceID id, const std::string& name, py::bytes value, int type) {
             const std::string bytes = value;
             return self.indirectParamValueChange(id, name.c_str(), bytes.data(), type, bytes.size());
           })
      // The parameter object the instance holds under the name, or None. One the scene made stays
      // alive while Python holds it, however often the parameter changes meanwhile.
      .def("getParameter",
           [](NyraScene& self, InstanceID id, const std::string& name) -> py::object {
             std::shared_ptr<NyraPluginParameter> param = self.getParameter(id, name.c_str());
             if (!param) return py::none();
             py::object object = py::cast(param.get(), py::return_value_policy::reference);
             if (param.use_count() > 0) {
               py::capsule share(new std::shared_ptr<NyraPluginParameter>(std::move(param)), [](void* p) {
                 delete static_cast<std::shared_ptr<NyraPluginParameter>*>(p);
               });
               py::detail::keep_alive_impl(object, share);
             }
             return object;
           })
      // The value of a parameter object, in the layout of the type the instance declares for its
      // name: 0 when there is no such instance or parameter.
      .def("indirectParamValueChange", [](NyraScene& self, InstanceID id, NyraPluginParameter& param) {
        const int type = declaredType(self, id, param.getName());
        std::vector<uint8_t> bytes;
        if (type < 0 || !encodeParamValue(bytes, &param, type, self.getPluginManager())) return 0;
        return self.indirectParamValueChange(id, param.getName(), bytes.data(), type, bytes.size());
      });
}

}  // namespace pynyra
