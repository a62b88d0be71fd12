// The plug-in framework classes at module level (PluginInterface, PluginManager, PluginHost,
// PluginDesc, PluginLibDesc), the SDK handle classes of NUtils that parameters and plug-ins are
// passed as, and the module functions that create, delete and view plug-in managers and plug-ins.
//
// Only PluginManager and NyraPluginInterface have methods; the other classes give a Python type to
// native objects that the module hands out without owning them.
#include <memory>
#include <string>

#include "core/renderer.h"
#include "python/lifetime.h"
#include "python/module.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/interfaces/plugin_host.h"
#include "sdk/interfaces/textures.h"
#include "sdk/params/animated_params.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/region/region_done.h"
#include "sdk/utils/progress.h"

namespace pybind11 {

const void* polymorphic_type_hook<PluginInterface>::get(const PluginInterface* src, const std::type_info*& type) {
  type = nullptr;
  if (const auto* interpolating = dynamic_cast<const NUtils::MyInterpolatingInterface*>(src)) {
    type = &typeid(NUtils::MyInterpolatingInterface);
    return interpolating;
  }
  if (const auto* plugin = dynamic_cast<const NUtils::NyraPluginInterface*>(src)) {
    type = &typeid(NUtils::NyraPluginInterface);
    return plugin;
  }
  return src;
}

}  // namespace pybind11

namespace pynyra {

using namespace NUtils;

namespace {

// What the Python object of a deleted manager refers to: a manager that is never used.
::PluginManager* deletedManager() {
  static ::PluginManager* const manager = ::newDefaultPluginManager();
  return manager;
}

// Takes the manager away from its Python object and deletes it; the object then refers to the
// deleted-manager stand-in, so a later call through it raises instead of reaching freed memory.
void deleteManager(py::handle object) {
  if (object.is_none()) return;
  if (!py::isinstance<::PluginManager>(object))
    throw py::type_error("deleteDefaultPluginManager(): argument 1 must be PluginManager or None");
  auto* instance = reinterpret_cast<py::detail::instance*>(object.ptr());
  const py::detail::type_info* type = py::detail::get_type_info(typeid(::PluginManager));
  py::detail::value_and_holder vh = instance->get_value_and_holder(type);
  auto* manager = vh.value_ptr<::PluginManager>();
  if (!manager || manager == deletedManager()) return;
  if (!instance->owned || !vh.holder_constructed())
    throw py::value_error("deleteDefaultPluginManager(): the manager does not belong to Python");
  using Holder = std::unique_ptr<::PluginManager>;
  vh.holder<Holder>().release();
  vh.holder<Holder>().~Holder();
  vh.set_holder_constructed(false);
  instance->owned = false;
  repointInstance(object, typeid(::PluginManager), deletedManager());
  ::deleteDefaultPluginManager(manager);
}

// The manager of a Python object; a deleted one raises.
::PluginManager& live(::PluginManager& manager) {
  if (&manager == deletedManager()) throw py::value_error("the plug-in manager has been deleted");
  return manager;
}

// The renderer-plug-in view of a plug-in, or None when it has no EXT_NYRA_PLUGIN interface.
NyraPlugin* nyraPluginOf(Plugin* plugin) {
  if (!plugin) return nullptr;
  livePlugin(plugin);
  auto* part = dynamic_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
  return part ? dynamic_cast<NyraPlugin*>(part) : nullptr;
}

void bindManager(py::module_& m) {
  py::class_<::PluginManager, PluginBase> manager(m, "PluginManager");
  manager
      .def(
          "loadLibrary",
          [](::PluginManager& self, const std::string& path, NyraPluginHost* host, ProgressCallback* callback) {
            return live(self).loadLibrary(path.c_str(), host, callback);
          },
          py::arg("path"), py::arg("host") = py::none(), py::arg("callback") = py::none(), py::pos_only(),
          py::return_value_policy::reference)
      .def(
          "unloadAll", [](::PluginManager& self, NyraPluginHost* host) { return live(self).unloadAll(host); },
          py::arg("host") = py::none(), py::pos_only())
      .def(
          "newPlugin",
          [](::PluginManager& self, const std::string& name, NyraPluginHost* host, InstanceID id) {
            // A script's make: without an id it takes the next of the host's ids.
            ::PluginManager& manager = live(self);
            auto* ids = dynamic_cast<DefaultPluginManager*>(&manager);
            PluginDesc* desc = ids ? manager.getPluginDesc(name.c_str()) : nullptr;
            Plugin* made = !ids ? manager.newPlugin(name.c_str(), host, id)
                         : desc ? ids->newHostPlugin(desc->getPluginID(), host, id).get()
                                : nullptr;
            madeAt(made);
            return made;
          },
          py::return_value_policy::reference)
      .def("deleteAll", [](::PluginManager& self) { live(self).deleteAll(); });
  // The native base leaves these to the managers that derive from it.
  for (const char* name : {"loadLibrary", "unloadAll", "deleteAll"}) makeAbstractThroughClass(manager, name);

  m.def("newDefaultPluginManager", [] { return std::unique_ptr<::PluginManager>(::newDefaultPluginManager()); });
  m.def("deleteDefaultPluginManager", &deleteManager);
  m.def("getNyraPlugin", &nyraPluginOf, py::return_value_policy::reference);
}

}  // namespace

void bindFramework(py::module_& m, py::module_& ns) {
  py::class_<PluginInterface>(m, "PluginInterface");
  py::class_<NyraPluginHost> host(m, "PluginHost");
  ns.attr("NyraPluginHost") = host;
  py::class_<PluginDesc>(m, "PluginDesc");
  py::class_<PluginLibDesc>(m, "PluginLibDesc");

  // Taken by PluginManager.loadLibrary; the Python progress callbacks derive from it.
  py::class_<ProgressCallback>(ns, "ProgressCallback");
  py::class_<RegionDoneCallback>(ns, "RegionDoneCallback");

  // The plug-in's parameter list keeps a parameter given to it alive until the plug-in is deleted
  // (or takes another parameter of that name).
  py::class_<NyraPluginInterface, PluginInterface>(ns, "NyraPluginInterface")
      .def("setParameter", [](NyraPluginInterface& self, py::object object) {
        liveInterface(&self);
        NyraPluginParameter* param = nullptr;
        if (!object.is_none()) {
          if (!py::isinstance<NyraPluginParameter>(object))
            throw py::type_error("NyraPluginInterface.setParameter(): the argument must be a NyraPluginParameter or None");
          param = object.cast<NyraPluginParameter*>();
        }
        const int result = self.setParameter(param);
        if (result && param) {
          Plugin* plugin = dynamic_cast<Plugin*>(&self);
          const void* holder = plugin ? static_cast<const void*>(plugin) : dynamic_cast<const void*>(&self);
          tie(holder, std::string("parameter ") + (param->getName() ? param->getName() : ""), object);
        }
        return result;
      })
      // The type a parameter is declared with (a list of lists reads as its elements' type), or
      // None for a name the type does not declare: what a scene rebuilt from text, whose rows
      // name no type, goes by.
      .def("getDeclaredParamType", [](NyraPluginInterface& self, const std::string& name) -> py::object {
        liveInterface(&self);
        const NyraPluginDesc* desc = self.getNyraPluginDesc();
        const NyraParameterListDesc* params = desc ? desc->paramListDesc : nullptr;
        const int index = params ? params->findParam(name.c_str()) : -1;
        if (index < 0) return py::none();
        return py::cast(static_cast<NyraParameterType>(params->getParamDecl(index).type));
      });
  py::class_<NyraPlugin, Plugin, NyraPluginInterface>(ns, "NyraPlugin");
  py::class_<NyraPluginDesc, PluginDesc>(ns, "NyraPluginDesc");
  py::class_<NyraPluginParameter, PluginBase>(ns, "NyraPluginParameter");
  py::class_<NyraPluginList>(ns, "NyraPluginList");
  py::class_<NyraParameterList>(ns, "NyraParameterList");
  py::class_<NyraParameterListDesc>(ns, "NyraParameterListDesc");
  py::class_<NyraContext>(ns, "NyraContext");
  py::class_<NyraRenderer>(ns, "NyraRenderer");

  py::class_<TextureInterface>(ns, "TextureInterface");
  py::class_<TextureFloatInterface>(ns, "TextureFloatInterface");
  py::class_<TextureIntInterface>(ns, "TextureIntInterface");
  py::class_<TextureVectorInterface>(ns, "TextureVectorInterface");
  py::class_<TextureMatrixInterface>(ns, "TextureMatrixInterface");
  py::class_<TextureTransformInterface>(ns, "TextureTransformInterface");

  bindManager(m);
}

}  // namespace pynyra
