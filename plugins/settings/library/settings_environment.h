// SettingsEnvironment: the background, skylight, reflection and refraction environments and the
// environment volume. writeSettings fills the core's background-map record and hands the
// sequence the volume.
#pragma once

#include "plugins/framework/plugin_library.h"

namespace nyra_Settings {
using namespace NUtils;

class SquenceDataEnvironmentGeometryImpl;

class SettingsEnvironment : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsEnvironment";
  static constexpr PluginID pluginID = 2005022401;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsEnvironment>& p);

  explicit SettingsEnvironment(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;
  // The environment geometry (environment_geometry.cpp).
  void renderBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  // Refuses the sequence's render for a number that is not finite (PluginNumbers).
  void checkNumbers(NyraSequenceData* sequence);

  int use_bg = 0;
  Color bg_color{0.0f, 0.0f, 0.0f};
  TextureInterface* bg_tex = nullptr;
  float bg_mult = 0.0f;
  int use_gi = 0;
  Color gi_color{0.0f, 0.0f, 0.0f};
  TextureInterface* gi_tex = nullptr;
  float gi_mult = 0.0f;
  int use_reflect = 0;
  Color reflect_color{0.0f, 0.0f, 0.0f};
  TextureInterface* reflect_tex = nullptr;
  float reflect_mult = 0.0f;
  int use_refract = 0;
  Color refract_color{0.0f, 0.0f, 0.0f};
  TextureInterface* refract_tex = nullptr;
  float refract_mult = 0.0f;
  PluginBase* environment_volume = nullptr;
  // How many environment objects the scene declares (0 until the first refresh).
  int num_environment_objects = 0;
  // Created at renderBegin when the scene declares environment objects (null otherwise).
  SquenceDataEnvironmentGeometryImpl* geometry = nullptr;
};

}  // namespace nyra_Settings
