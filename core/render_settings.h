// The interface through which a render-settings plug-in copies its values into the core's
// sequence and frame records. The core asks every plug-in instance for it at the start of a
// sequence (writeSettings, before the render-begin hooks) and of each frame
// (writeSecondarySettings, before the frame-begin hooks).
#pragma once

#include "sdk/interfaces/nyra_api.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraSequenceData;
struct NyraFrameData;
class ProgressCallback;

constexpr InterfaceID EXT_RENDER_SETTINGS = 0x77770010;

class RenderSettingsInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_RENDER_SETTINGS; }
  const char* getInterfaceName() override { return nullptr; }
  virtual void writeSettings(NyraSequenceData* /*sequence*/) {}
  virtual void writeSecondarySettings(NyraFrameData* /*frame*/) {}
};

// The line a render writes once for a count of its settings that the core clamps: the setting
// (its plug-in type and parameter), the value asked and the value used, "<setting> <asked> is
// clamped to <used>"; nothing when they are the same or without a progress callback.
NYRA_API void logClampedCount(ProgressCallback* progress, const char* setting, long long asked, long long used);

}  // namespace NUtils
