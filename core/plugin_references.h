// The plug-ins an instance refers to through its plug-in-valued parameters.
#pragma once

#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

// The objects a parameter refers to at time 0: its value, or each element of its list and of the
// list's rows.
template <class Visit>
void forEachObject(NyraPluginParameter* param, Visit visit) {
  const int count = param->getCount(0.0);
  if (count < 0) {
    visit(param->getObject(0, 0.0));
    return;
  }
  for (int i = 0; i < count; i++) {
    if (param->getType(i, 0.0) != paramtype_list) {
      visit(param->getObject(i, 0.0));
      continue;
    }
    const int handle = param->openList(i);
    const int elements = param->getCount(0.0);
    for (int k = 0; k < elements; k++) visit(param->getObject(k, 0.0));
    param->closeList(handle);
  }
}

// The instance's plug-in-valued parameters, by their declarations.
template <class Visit>
void forEachReferenceParam(Plugin* plugin, Visit visit) {
  auto* part = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
  NyraParameterList* list = part ? part->getParameterList() : nullptr;
  NyraParameterListDesc* desc = list ? list->getDesc() : nullptr;
  if (!desc) return;
  for (int i = 0; i < desc->getParamCount(); i++) {
    const NyraParamDecl& decl = desc->getParamDecl(i);
    if (decl.type < paramtype_object || decl.type > paramtype_texture_transform) continue;
    if (NyraPluginParameter* param = list->getParam(decl.name.c_str())) visit(part, param);
  }
}

}  // namespace NUtils
