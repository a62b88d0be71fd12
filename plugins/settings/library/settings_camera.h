// The camera settings: the camera type and the special cameras' values (SettingsCamera, which
// also answers the projection-setup interface), depth of field (SettingsCameraDof), motion blur
// (SettingsMotionBlur) and the default displacement (SettingsDefaultDisplacement).
#pragma once

#include "core/camera.h"
#include "plugins/framework/plugin_library.h"

namespace nyra_Settings {
using namespace NUtils;

// Two interfaces share one set of members. Through the render settings, dont_affect_settings = 1
// keeps the node's values out of the records; the projection set-up does not consult it. With type
// 5 and the flag at 1, writeSettings leaves sequence->camera.type as it was, while
// setupSequenceData sets it to 5.
class SettingsCamera : public NyraRenderSettings, public NyraSetupForProjectionInterface {
public:
  static constexpr const char* typeName = "SettingsCamera";
  static constexpr PluginID pluginID = 2005092101;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsCamera>& p);

  explicit SettingsCamera(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  // The two bases lie at different addresses in the object, so the cast picks the one the id asks
  // for before the result becomes a PluginInterface*. A caller that casts the pointer back to the
  // requested interface depends on that choice.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_NYRA_SETUP_FOR_PROJECTION) return static_cast<NyraSetupForProjectionInterface*>(this);
    return NyraRenderSettings::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }

  // Through the render-settings interface only while dont_affect_settings is 0.
  void writeSettings(NyraSequenceData* sequence) override;
  // Does not refresh the members: the frame gets what the last cacheParams left in them, so
  // writeSettings has to run first.
  void writeSecondarySettings(NyraFrameData* frame) override;
  // The projection set-up: the same writes, whatever dont_affect_settings holds.
  void setupSequenceData(NyraSequenceData* sequence) override;
  // Relies on setupSequenceData for the refresh in the same way; a null frame is ignored.
  void setupFrameData(NyraFrameData* frame) override;

  int type = 0;
  // The declared defaults are in parameters(), not here: height starts at 0 but is declared with
  // 400.
  float height = 0.0f, dist = 0.0f, fov = 0.0f;
  int auto_fit = 0;
  float curve = 0.0f;
  int dont_affect_settings = 0;

private:
  // Both frame paths end here, so a new per-frame value is added once. The caller tests
  // dont_affect_settings, not this method.
  void writeFrame(NyraFrameData* frame);
};

// The values are split over two records: the switch, subdivisions, centre bias, sides and
// anisotropy go to the sequence, while focal distance, aperture and rotation go to the frame. A
// new member has to be written by the method that owns its record.
class SettingsCameraDof : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsCameraDof";
  static constexpr PluginID pluginID = 2005092117;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsCameraDof>& p) {
    using S = SettingsCameraDof;
    p.addParamBool("on", &S::on, false);
    p.addParamFloat("aperture", &S::aperture, 5.0f);
    p.addParamFloat("center_bias", &S::center_bias, 0.0f);
    p.addParamFloat("focal_dist", &S::focal_dist, 200.0f);
    p.addParamBool("sides_on", &S::sides_on, false);
    p.addParamInt("sides_num", &S::sides_num, 5);
    p.addParamFloat("rotation", &S::rotation, 0.0f);
    p.addParamFloat("anisotropy", &S::anisotropy, 0.0f);
    p.addParamInt("subdivs", &S::subdivs, 8);
  }

  explicit SettingsCameraDof(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;
  // Reads the members as writeSettings last refreshed them; it makes no refresh of its own.
  void writeSecondarySettings(NyraFrameData* frame) override;

  int on = 0;
  float aperture = 0.0f, center_bias = 0.0f, focal_dist = 0.0f;
  int sides_on = 0, sides_num = 0;
  float rotation = 0.0f, anisotropy = 0.0f;
  int subdivs = 0;
};

// A duration of 0 passes the range checks in writeSettings, as does exactly 1e6 frames; below 0 or
// above 1e6 is refused. interval_center may be negative, down to -1e6.
class SettingsMotionBlur : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsMotionBlur";
  static constexpr PluginID pluginID = 2005091901;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsMotionBlur>& p) {
    using S = SettingsMotionBlur;
    p.addParamBool("on", &S::on, false);
    p.addParamInt("geom_samples", &S::geom_samples, 2);
    p.addParamInt("low_samples", &S::low_samples, 1);
    p.addParamFloat("duration", &S::duration, 1.0f);
    p.addParamInt("subdivs", &S::subdivs, 6);
    p.addParamFloat("bias", &S::bias, 0.0f);
    p.addParamFloat("interval_center", &S::interval_center, 0.5f);
  }

  explicit SettingsMotionBlur(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  // Writes duration and interval_center twice, into the motion blur block and into the sequence's
  // shutter fields. The shutter fields are set even when on is 0, so both places have to change
  // together.
  void writeSettings(NyraSequenceData* sequence) override;

  int on = 0, geom_samples = 0, low_samples = 0;
  float duration = 0.0f;
  int subdivs = 0;
  float bias = 0.0f, interval_center = 0.0f;
};

class SettingsDefaultDisplacement : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsDefaultDisplacement";
  static constexpr PluginID pluginID = 2006051202;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsDefaultDisplacement>& p) {
    using S = SettingsDefaultDisplacement;
    p.addParamBool("override_on", &S::override_on, true);
    p.addParamFloat("edgeLength", &S::edgeLength, 4.0f, -1, "Max. height");
    p.addParamBool("viewDependent", &S::viewDependent, true);
    p.addParamInt("maxSubdivs", &S::maxSubdivs, 256);
    p.addParamBool("tightBounds", &S::tightBounds, true);
    p.addParamFloat("amount", &S::amount, 1.0f);
    p.addParamBool("relative", &S::relative, false);
  }

  explicit SettingsDefaultDisplacement(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  // Copies the values as they come, also when override_on is 0; the flag travels in the same block
  // for the reader to test.
  void writeSettings(NyraSequenceData* sequence) override;

  int override_on = 0;
  float edgeLength = 0.0f;
  int viewDependent = 0, maxSubdivs = 0, tightBounds = 0;
  float amount = 0.0f;
  int relative = 0;
};

}  // namespace nyra_Settings
