// The geometry generators of a scene: the plug-ins the core asks once per frame, after the
// frame-begin hooks, to hand their geometry to the sequence's ray server ("EXT_GEOM_GEN"), and
// to take it back at the frame's end; and the scene modifiers ("EXT_SCENE_MODIFIER").
#pragma once

#include "sdk/interfaces/context.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraRenderer;

constexpr InterfaceID EXT_GEOM_GEN = 0x77790001;

class GeomGenInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_GEOM_GEN; }
  const char* getInterfaceName() override { return "EXT_GEOM_GEN"; }
  virtual int compileGeometry(NyraRenderer* renderer) = 0;
  virtual int clearGeometry(NyraRenderer* renderer) = 0;
  // The generator's render id.
  virtual int getGeometry(const NyraContext& rc) = 0;
  virtual int getMtlID(const NyraContext& rc) = 0;
  virtual int getObjectID(const NyraContext& /*rc*/) { return 0; }
};

constexpr InterfaceID EXT_SCENE_MODIFIER = 2009100803;

// A plug-in that changes the scene for a render: the core calls modifyScene once before the
// render-begin hooks and restoreScene after the render-end hooks.
class NyraSceneModifierInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SCENE_MODIFIER; }
  const char* getInterfaceName() override { return "EXT_SCENE_MODIFIER"; }
  virtual void modifyScene(NyraRenderer* renderer) = 0;
  virtual void restoreScene(NyraRenderer* renderer) = 0;
  virtual void reservedModifierA(void*) {}
  virtual void reservedModifierB(void*) {}
};

}  // namespace NUtils
