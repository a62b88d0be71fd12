// What the spherical-harmonics classes read of the scene's plug-ins: parameters by name, the
// mesh information of a node's geometry and a node's user attributes.
#pragma once

#include <string>

#include "plugins/geometry/meshbase/meshinfo.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/plugman/plugin_base.h"
#include "sdk/plugman/plugin_manager.h"

namespace nyra_SphericalHarmonics {

// Whether the plug-in's type name is exactly type.
bool shIsType(Plugin* plugin, const char* type);
// The plug-in's parameter of the name (through its EXT_NYRA_PLUGIN part), or null.
NUtils::NyraPluginParameter* shParameter(PluginBase* plugin, const char* name);
// The mesh information of the node's "geometry" at time 0, loaded; null when the node has no
// geometry or it has no "EXT_MESH_INFO". Give it back through source.
MeshInfo* shNodeMesh(PluginBase* node, MeshInfoInterface*& source);
// The value of the node's user attribute of the name; false when the node has none of that name.
bool shUserAttribute(PluginBase* node, const char* name, std::string& value);

// Calls f(plugin) for every live plug-in of the manager.
template <class F>
void forEachShPlugin(PluginManager* manager, F f) {
  if (!manager) return;
  struct Walk : EnumPluginCallback {
    F* f;
    int enumPlugin(Plugin* plugin) override {
      if (plugin) (*f)(plugin);
      return 1;
    }
  } walk;
  walk.f = &f;
  manager->enumPlugins(&walk);
}

}  // namespace nyra_SphericalHarmonics
