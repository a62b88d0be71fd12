// The core's plug-in host: the registry of plug-in types that libraries hand to it when they are
// loaded, with the parameter declarations of each type.
#pragma once

#include <vector>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraParameterListDesc;

class NYRA_API NyraPluginHost {
public:
  NyraPluginHost();
  virtual ~NyraPluginHost();
  NyraPluginHost(const NyraPluginHost&) = delete;
  NyraPluginHost& operator=(const NyraPluginHost&) = delete;

  // Adds a descriptor (again at the end when it was registered already); 1.
  virtual int registerPluginDesc(PluginDesc* desc);
  // Takes a descriptor and its parameter declarations out; 1, or 0 when it was not registered.
  virtual int unregisterPluginDesc(PluginDesc* desc);
  // Records the parameter declarations of a registered descriptor; 0 when it is not registered.
  virtual int registerParameters(PluginDesc* desc, NyraParameterListDesc* params);

  int getPluginDescCount() const { return static_cast<int>(entries.size()); }
  PluginDesc* getPluginDesc(int index) const;
  // Lookups by exact type name and by type id; null when none is registered.
  PluginDesc* findPluginDesc(const char* typeName) const;
  PluginDesc* findPluginDescByID(PluginID id) const;
  // The declarations registered for a descriptor, or null.
  NyraParameterListDesc* getParameterListDesc(PluginDesc* desc) const;

private:
  struct Entry {
    PluginDesc* desc;
    NyraParameterListDesc* params;
  };
  std::vector<Entry> entries;
};

}  // namespace NUtils
