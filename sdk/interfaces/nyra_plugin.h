// The renderer-plug-in side of the plug-in contract: the descriptor that keeps a type's parameter
// declarations, the EXT_NYRA_PLUGIN interface with the instance's parameter list, and the base
// class of every renderer plug-in.
#pragma once

#include "sdk/interfaces/nyra_api.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/interfaces/plugin_host.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraRenderer;
class NyraPluginInterface;

// The core's frame hook of a plug-in: brings every member bound with setParamCache up to date
// for the renderer's current frame.
NYRA_API void nyraPluginFrameBegin(NyraPluginInterface* plugin, NyraRenderer* renderer);

// A plug-in type descriptor that registers the type's parameter declarations with the host.
class NyraPluginDesc : public PluginDesc {
public:
  explicit NyraPluginDesc(NyraParameterListDesc* params = nullptr) : paramListDesc(params) {}

  void registerPlugin(NyraPluginHost* host) override {
    if (!host) return;
    host->registerPluginDesc(this);
    if (paramListDesc) paramListDesc->registerParameters(host, this);
  }
  void unregisterPlugin(NyraPluginHost* host) override {
    if (host) host->unregisterPluginDesc(this);
  }

  NyraParameterListDesc* paramListDesc;
};

// Interface EXT_NYRA_PLUGIN: the descriptor and parameter list of one instance and its render and
// frame hooks.
class NyraPluginInterface : public PluginInterface {
public:
  explicit NyraPluginInterface(NyraPluginDesc* desc) : pluginDesc(desc) {
    if (pluginDesc && pluginDesc->paramListDesc) paramList = pluginDesc->paramListDesc->newParameterList();
  }
  ~NyraPluginInterface() override {
    if (pluginDesc && paramList && pluginDesc->paramListDesc) pluginDesc->paramListDesc->deleteParameterList(paramList);
    paramList = nullptr;
  }
  NyraPluginInterface(const NyraPluginInterface&) = delete;
  NyraPluginInterface& operator=(const NyraPluginInterface&) = delete;

  InterfaceID getInterfaceID() override { return EXT_NYRA_PLUGIN; }
  const char* getInterfaceName() override { return "EXT_NYRA_PLUGIN"; }

  virtual void renderBegin(NyraRenderer* /*renderer*/) {}
  virtual void renderEnd(NyraRenderer* /*renderer*/) {}
  // Refreshes the bound members for the frame; overrides call it first.
  virtual void frameBegin(NyraRenderer* renderer) { nyraPluginFrameBegin(this, renderer); }
  virtual void frameEnd(NyraRenderer* /*renderer*/) {}
  virtual int setParameter(NyraPluginParameter* parameter) {
    return paramList ? paramList->setParameter(parameter) : 0;
  }
  virtual NyraPluginParameter* getParameter(const char* name) { return paramList ? paramList->getParam(name) : nullptr; }

  NyraPluginDesc* getNyraPluginDesc() const { return pluginDesc; }
  NyraParameterList* getParameterList() const { return paramList; }

protected:
  NyraPluginDesc* pluginDesc;
  NyraParameterList* paramList = nullptr;
};

// Base of every renderer plug-in: a Plugin followed by its EXT_NYRA_PLUGIN part.
class NyraPlugin : public Plugin, public NyraPluginInterface {
public:
  explicit NyraPlugin(NyraPluginDesc* desc) : NyraPluginInterface(desc) {}

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_NYRA_PLUGIN) return static_cast<NyraPluginInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginDesc* getPluginDesc() override { return pluginDesc; }
  PluginBase* getPlugin() override { return this; }

  // The owning plug-in of an EXT_NYRA_PLUGIN interface.
  static NyraPlugin* fromInterface(NyraPluginInterface* part) { return static_cast<NyraPlugin*>(part); }
};

}  // namespace NUtils
