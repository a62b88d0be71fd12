/*
 * Reads scene plug-ins through the interfaces they hand out. Each lookup is a chain of steps in
 * which a null result is passed on, so a plug-in without the wanted part ends in null or false,
 * not in a call on a null pointer.
 */
#include "plugins/engines/sphericalharmonics/sh_nodes.h"

#include <cstring>

#include "plugins/geometry/meshbase/userattrs.h"
#include "sdk/interfaces/nyra_plugin.h"

namespace nyra_SphericalHarmonics {

using NUtils::NyraPluginInterface;
using NUtils::NyraPluginParameter;

bool shIsType(Plugin* plugin, const char* type) {
  const char* name = plugin ? plugin->getPluginTypeName() : nullptr;
  return name && std::strcmp(name, type) == 0;
}

NyraPluginParameter* shParameter(PluginBase* plugin, const char* name) {
  auto* params = plugin ? static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
  return params ? params->getParameter(name) : nullptr;
}

MeshInfo* shNodeMesh(PluginBase* node, MeshInfoInterface*& source) {
  NyraPluginParameter* geometry = shParameter(node, "geometry");
  PluginBase* object = geometry ? geometry->getObject(0, 0.0) : nullptr;
  // source is written on each path, null included, so the caller need not initialise it.
  source = object ? static_cast<MeshInfoInterface*>(object->newInterface(NUtils::EXT_MESH_INFO)) : nullptr;
  MeshInfo* mesh = source ? source->getMeshInfo(0.0) : nullptr;
  if (mesh) mesh->load(nullptr);
  return mesh;
}

bool shUserAttribute(PluginBase* node, const char* name, std::string& value) {
  NyraPluginParameter* p = shParameter(node, "user_attributes");
  const char* text = p ? p->getString(0, 0.0) : nullptr;
  if (!text) return false;
  UserAttributeTable attributes;
  attributes.parse(text);
  NUtils::CharStringBuf* found = attributes.find(name);
  if (!found) return false;
  // An attribute that exists without text counts as found and gives an empty string. When false is
  // returned, value keeps what the caller had in it.
  value = found->storage() ? found->storage() : "";
  return true;
}

}  // namespace nyra_SphericalHarmonics
