/*
 * Keeps plug-in descriptors in registration order, each with an optional parameter list
 * description. Lookups scan from the front, so the first match wins where names or ids repeat, and
 * give null when nothing matches.
 */
#include "sdk/interfaces/plugin_host.h"

#include <cstring>

namespace NUtils {

NyraPluginHost::NyraPluginHost() = default;
NyraPluginHost::~NyraPluginHost() = default;

int NyraPluginHost::registerPluginDesc(PluginDesc* desc) {
  if (!desc) return 0;
  // A descriptor is held once: registering it again moves it to the end and drops its parameter
  // list, which must then be registered anew.
  unregisterPluginDesc(desc);
  entries.push_back({desc, nullptr});
  return 1;
}

int NyraPluginHost::unregisterPluginDesc(PluginDesc* desc) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->desc == desc) {
      // Erasing invalidates the iterator, so the loop must not continue.
      entries.erase(it);
      return 1;
    }
  }
  return 0;
}

// The descriptor has to be registered first; otherwise nothing is stored and 0 is returned.
int NyraPluginHost::registerParameters(PluginDesc* desc, NyraParameterListDesc* params) {
  for (Entry& entry : entries) {
    if (entry.desc == desc) {
      entry.params = params;
      return 1;
    }
  }
  return 0;
}

PluginDesc* NyraPluginHost::getPluginDesc(int index) const {
  if (index < 0 || index >= getPluginDescCount()) return nullptr;
  return entries[static_cast<size_t>(index)].desc;
}

PluginDesc* NyraPluginHost::findPluginDesc(const char* typeName) const {
  if (!typeName) return nullptr;
  for (const Entry& entry : entries) {
    const char* name = entry.desc->getName();
    if (name && std::strcmp(name, typeName) == 0) return entry.desc;
  }
  return nullptr;
}

PluginDesc* NyraPluginHost::findPluginDescByID(PluginID id) const {
  for (const Entry& entry : entries) {
    if (entry.desc->getPluginID() == id) return entry.desc;
  }
  return nullptr;
}

NyraParameterListDesc* NyraPluginHost::getParameterListDesc(PluginDesc* desc) const {
  for (const Entry& entry : entries) {
    if (entry.desc == desc) return entry.params;
  }
  return nullptr;
}

}  // namespace NUtils
