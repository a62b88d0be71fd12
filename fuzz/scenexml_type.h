// The plug-in type of the scene XML target and its seeds: one parameter of each kind.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "sdk/interfaces/nyra_plugin.h"

namespace scenexml_fuzz {

using namespace NUtils;

// Declares one plug-in type whose parameter names the seed scenes use, so that exported files load
// into matching parameters. AnyKind lists the parameters, and Type bundles that list with the
// description that callers register with their plug-in manager.
struct AnyKind : NyraPlugin {
  static constexpr const char* typeName = "AnyKind";
  static constexpr PluginID pluginID = 4242001;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<AnyKind>& p) {
    p.addParamInt("count", nullptr, 0);
    p.addParamFloat("scale", nullptr, 1.0f);
    p.addParamBool("on", nullptr, false);
    p.addParamColor("color", nullptr, Color(0.0f, 0.0f, 0.0f));
    p.addParamVector("offset", nullptr, Vector(0.0f, 0.0f, 0.0f));
    p.addParamTransform("placement", nullptr, Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    p.addParamString("file", nullptr, "");
    p.addParamTexture("tex", nullptr);
    p.addParamPlugin("target", nullptr, EXT_NYRA_PLUGIN);
    // Unlike target above, this one takes an extra 0, and the seeds fill it with a list of
    // plug-ins.
    p.addParamPlugin("targets", nullptr, EXT_NYRA_PLUGIN, 0);
  }
  explicit AnyKind(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }
};

struct Type {
  Type() { declareParameters<AnyKind>(params); }
  NyraParameterListDesc params;
  // Members are built before the constructor body runs, so desc receives the address of a list
  // that declareParameters has yet to fill.
  UserPluginDesc<AnyKind> desc{&params};
};

}  // namespace scenexml_fuzz
