#include "plugins/settings/library/settings_camera.h"

#include <cmath>

#include "core/plugin_numbers.h"
#include "core/records.h"

namespace nyra_Settings {

void SettingsCamera::parameters(ParamTable<SettingsCamera>& p) {
  using S = SettingsCamera;
  p.addParamInt("type", &S::type, 0, -1,
                "Camera type: 0 - default, 1 - spherical, 2 - cylindrical point, 3 - cylindrical ortho, 4 - box, 5 - "
                "fish-eye, 6 - warped spherical, 7 - orthogonal, 8 - pinhole");
  p.addParamFloat("height", &S::height, 400.0f, -1, "Height of the cylindrical (ortho) camera");
  p.addParamFloat("dist", &S::dist, 2.0f, -1,
                  "Applies only to fish-eye camera. Controls distance to the sphere center");
  p.addParamFloat("fov", &S::fov, 0.7853982f, -1, "Field of view");
  p.addParamBool("auto_fit", &S::auto_fit, true, -1, "The auto-fit option of the fish-eye camera");
  p.addParamFloat("curve", &S::curve, 1.0f, -1,
                  "Controls the way the rendered images is warped. Applies only to fish-eye camera");
  p.addParamBool("dont_affect_settings", &S::dont_affect_settings, false, -1,
                 "This is here so we can suppress a SettingsCamera node from affecting the main NyraRenderer "
                 "sequence and frame data.");
}

void SettingsCamera::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (sequence && !dont_affect_settings) sequence->camera.type = type;
}

void SettingsCamera::writeSecondarySettings(NyraFrameData* frame) {
  if (!dont_affect_settings) writeFrame(frame);
}

void SettingsCamera::setupSequenceData(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (sequence) sequence->camera.type = type;
}

void SettingsCamera::setupFrameData(NyraFrameData* frame) { writeFrame(frame); }

// The field of view only when the scene gave one.
void SettingsCamera::writeFrame(NyraFrameData* frame) {
  if (!frame) return;
  frame->camHeight = height;
  frame->camAutoFit = auto_fit;
  frame->camDist = dist;
  frame->camCurve = curve;
  if (paramList && paramList->getParam("fov")) frame->fov = fov;
}

void SettingsCameraDof::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  NyraParams::Dof& d = sequence->dof;
  d.on = on;
  d.subdivs = subdivs;
  d.center_bias = center_bias;
  d.sides_on = sides_on;
  d.sides_num = sides_num;
  d.anisotropy = anisotropy;
}

void SettingsCameraDof::writeSecondarySettings(NyraFrameData* frame) {
  if (!frame) return;
  frame->dofFocalDist = focal_dist;
  frame->dofAperture = aperture;
  frame->dofRotation = rotation;
}

// Beyond this many frames from the frame, a shutter window's ends lose the frame's own time (and
// its length) at a double's precision.
constexpr double kMaxShutterFrames = 1e6;

void SettingsMotionBlur::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  // The shutter makes every frame's time window: a number that is not finite would move or empty
  // the picture, a negative duration turn the window round.
  PluginNumbers(sequence, this)
      .checkParameters(paramList, 0.0)
      .require(!(duration < 0.0f), "duration", duration, "is negative")
      .require(!(duration > kMaxShutterFrames), "duration", duration, "is more than 1e+06 frames")
      .require(!(std::fabs(interval_center) > kMaxShutterFrames), "interval_center", interval_center,
               "is more than 1e+06 frames from the frame");
  NyraParams::MotionBlur& m = sequence->motionBlur;
  m.on = on;
  m.geom_samples = geom_samples;
  // The subdivisions go to both of the block's words for them.
  m.extra_int_2 = subdivs;
  m.subdivs = subdivs;
  m.low_samples = low_samples;
  m.duration = duration;
  m.interval_center = interval_center;
  m.bias = bias;
  // The shutter each frame's time window is made of (in frames, and its centre as a fraction of
  // the frame).
  sequence->shutterDuration = duration;
  sequence->shutterCenter = interval_center;
}

void SettingsDefaultDisplacement::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  NyraParams::Displacement& d = sequence->displacement;
  d.override_on = override_on;
  d.edgeLength = edgeLength;
  d.viewDependent = viewDependent;
  d.maxSubdivs = maxSubdivs;
  d.tightBounds = tightBounds;
  d.amount = amount;
  d.relative = relative;
}

}  // namespace nyra_Settings
