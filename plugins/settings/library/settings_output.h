// SettingsOutput: image size, regions, file names, animation range, frame list and frame stamp.
// At render begin it fills the core's output options and the sequence's frame stamp (attaching
// one of its own for the render when the sequence has none); at each frame it fills the frame
// record's sizes and regions that the host left unset.
#pragma once

#include "core/records.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/params/charstring.h"

namespace nyra_Settings {
using namespace NUtils;

// The frame stamp this plug-in attaches to a sequence that has none.
class FrameStamp : public SequenceDataFrameStamp {
public:
  PluginBase* getPlugin() override { return nullptr; }
};

class SettingsOutput : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsOutput";
  static constexpr PluginID pluginID = 2005052502;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsOutput>& p);

  explicit SettingsOutput(NyraPluginDesc* desc);
  ~SettingsOutput() override;

  // The longest stamp text; longer texts are cut.
  static constexpr size_t kMaxStampText = 2048;

  void writeSettings(NyraSequenceData* sequence) override;
  void writeSecondarySettings(NyraFrameData* frame) override;
  // Detaches and deletes the frame stamp this plug-in attached.
  void renderEnd(NyraRenderer* renderer) override;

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
  // The frame stamp this plug-in attached (owned), null when it attached none, and the sequence
  // it is attached to.
  FrameStamp* frameStamp = nullptr;
  NyraSequenceData* stampSequence = nullptr;
  int frame_stamp_enabled = 0;

private:
  void writeFrameList(NyraSequenceData* sequence, SequenceDataOutputOptions& options);
  void writeFrameStamp(NyraSequenceData* sequence);
  void dropFrameStamp();
};

}  // namespace nyra_Settings
