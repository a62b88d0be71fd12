// SettingsOutput: image size, regions, file names, animation range and frame list. At render
// begin it fills the core's output options; at each frame it fills the frame record's sizes and
// regions that the host left unset.
#pragma once

#include "core/records.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/params/charstring.h"

namespace nyra_Settings {
using namespace NUtils;

class SettingsOutput : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsOutput";
  static constexpr PluginID pluginID = 2005052502;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsOutput>& p);

  explicit SettingsOutput(NyraPluginDesc* desc);

  void writeSettings(NyraSequenceData* sequence) override;
  void writeSecondarySettings(NyraFrameData* frame) override;

  int img_width = 0, img_height = 0;
  double anim_start = 0.0, anim_end = 0.0;
  int frame_start = 0;
  float frames_per_second = 0.0f, img_pixelAspect = 0.0f;
  int img_separateAlpha = 0, img_file_needFrameNumber = 0, img_rawFile = 0, img_rawFileNFB = 0;
  float rgn_left = 0.0f, rgn_width = 0.0f, rgn_top = 0.0f, rgn_height = 0.0f;
  int bmp_width = 0, bmp_height = 0, r_left = 0, r_width = 0, r_top = 0, r_height = 0;
  CharString frame_stamp_text, img_file, img_dir, nrimg_file;
  // The output options last obtained from the core; not owned.
  SequenceDataOutputOptions* outputOptions = nullptr;
  int frame_stamp_enabled = 0;

private:
  void writeFrameList(SequenceDataOutputOptions& options);
};

}  // namespace nyra_Settings
