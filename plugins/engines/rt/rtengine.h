// RTEngine: the interactive engine's render-settings plug-in. Its settings write puts the
// engine's ray server and renderer in place of the core's, so that the core drives the
// progressive render, and RTEngineInterface lets the host control the running engine.
#pragma once

#include <cstdint>

#include "plugins/engines/rt/rayserver.h"
#include "plugins/engines/rt/renderer.h"
#include "plugins/framework/plugin_library.h"

namespace NUtils {

// What getStats fills.
struct RTEngineStats {
  double pathsPerSecond = 0.0;
  uint32_t elapsedMs = 0;
  uint32_t samplesPerPixel = 0;
};

// The host's control of the running engine: every operation forwards to the engine's renderer.
constexpr InterfaceID EXT_RTENGINE = 0x77b01f7e;
class RTEngineInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_RTENGINE; }
  const char* getInterfaceName() override { return nullptr; }

  virtual void reservedA() {}
  virtual void setSkipThreadSync(int skip) = 0;
  virtual void setTraceDepth(int depth) = 0;
  virtual void reservedB(uint32_t) {}
  virtual void setBundleSize(int samples) = 0;
  virtual void setSamplesPerPixel(int samples) = 0;
  virtual void setBundleFlags(uint32_t flags) = 0;
  // Minutes; 0 means no limit.
  virtual void setMaxRenderTime(float minutes) = 0;
  virtual void setNoiseThreshold(float threshold) = 0;
  virtual void setMaskOverlay(int on) = 0;
  virtual void setStopCallback(RTStopCallback* callback) = 0;
  virtual void reservedC(uint32_t) {}
  virtual void reservedD(uint32_t) {}
  virtual void setGIDepth(int depth) = 0;
  virtual void setRenderRegion(int x, int y, int width, int height) = 0;
  // Fills the statistics; answers 1.
  virtual int getStats(RTEngineStats& stats) = 0;
  virtual void setPaused(int paused) = 0;
  virtual void restartImage() = 0;
  virtual void setDataIndex(int index) = 0;
  virtual void setStereo(int mode, float eyeDistance, int focus) = 0;
  // Nonzero: a render that reached a limit waits for more instead of ending.
  virtual void setHoldAfterStop(int hold) = 0;
  // Below 1 means no limit.
  virtual void setMaxSamplesPerPixel(int samples) = 0;
};

// The mixed-mode value of the process: NYRA_OPENCL_MIXED_MODE read once, on the first settings
// write of an enabled engine ("1" and "2" exactly; anything else is 0).
int rtMixedMode();

class RTEngine : public NyraRenderSettings, public RTEngineInterface {
 public:
  static constexpr const char* typeName = "RTEngine";
  static constexpr PluginID pluginID = 2007032001;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<RTEngine>& p) {
    p.addParamBool("enabled", &RTEngine::enabled, true, -1, "true to enable the RT engine and false to disable it");
    p.addParamBool("separate_window", &RTEngine::separateWindow, true, -1,
                   "true to open a separate window for the RTEngine, and false to use the Nyra NFB");
    p.addParamInt("trace_depth", &RTEngine::traceDepth, 5, -1, "Maximum trace depth for reflections/refractions etc.");
    p.addParamBool("use_gi", nullptr, true, -1, "true to render GI and false otherwise.");
    p.addParamInt("gi_depth", &RTEngine::giDepth, 3, -1, "Maximum trace depth for GI.");
    p.addParamBool("gi_reflective_caustics", nullptr, false, -1, "true to render reflective GI caustics");
    p.addParamBool("gi_refractive_caustics", nullptr, true, -1, "true to render refractive GI caustics");
    p.addParamInt("bundle_size", &RTEngine::bundleSize, 128, -1, "Number of samples to transfer over the network.");
    p.addParamInt("samples_per_pixel", &RTEngine::samplesPerPixel, 4, -1, "Number of samples per pixel.");
    p.addParamBool("coherent_tracing", &RTEngine::coherentTracing, false, -1,
                   "true to enable coherent tracing of gi/reflections/refractions etc.");
    p.addParamBool("use_opencl", &RTEngine::useOpenCL, false, -1, nullptr);
    p.addParamInt("stereo_mode", &RTEngine::stereoMode, 0, -1, "Non-zero to enable side-by-side stereo rendering.");
    p.addParamFloat("stereo_eye_distance", &RTEngine::stereoEyeDistance, 6.5f, -1,
                    "Distance between the two cameras for stereo mode.");
    p.addParamInt("stereo_focus", &RTEngine::stereoFocus, 2, -1, "Focus mode (0 - none, 1 - rotation, 2 - shear)");
    p.addParamInt("opencl_texsize", &RTEngine::openclTexsize, 512, -1,
                  "OpenCL Single Kernel maximum texture size - bigger textures are scaled to fit this size");
  }

  explicit RTEngine(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }
  ~RTEngine() override = default;

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }

  // Disabled: the record is left as it was. Enabled: the engine's ray server and renderer take
  // the core's places, the core leaves the image to the renderer (GI-engine kind 2).
  void writeSettings(NyraSequenceData* sequence) override;
  // An edit of the engine's own parameters while it renders begins it again: an enabled engine's
  // renderer takes the depths the parameters now give.
  void renderBegin(NyraRenderer* core) override;

  void setSkipThreadSync(int skip) override { renderer.setSkipThreadSync(skip); }
  void setTraceDepth(int depth) override { renderer.setTraceDepth(depth); }
  void setBundleSize(int samples) override { renderer.setBundleSize(samples); }
  void setSamplesPerPixel(int samples) override { renderer.setSamplesPerPixel(samples); }
  void setBundleFlags(uint32_t flags) override { renderer.setBundleFlags(flags); }
  void setMaxRenderTime(float minutes) override { renderer.setMaxTime(minutes); }
  void setNoiseThreshold(float threshold) override { renderer.setMaskThreshold(threshold); }
  void setMaskOverlay(int on) override { renderer.setShowMask(on != 0); }
  void setStopCallback(RTStopCallback* callback) override { renderer.setStopCallback(callback); }
  void setGIDepth(int depth) override { renderer.setGiDepth(depth); }
  void setRenderRegion(int x, int y, int width, int height) override { renderer.setRegion(x, y, width, height); }
  int getStats(RTEngineStats& stats) override;
  void setPaused(int paused) override { renderer.setPaused(paused); }
  void restartImage() override { renderer.requestRestart(); }
  void setDataIndex(int index) override { renderer.setDataIndex(index); }
  void setStereo(int mode, float eyeDistance, int focus) override { renderer.setStereo(mode, eyeDistance, focus); }
  void setHoldAfterStop(int hold) override { renderer.setAutoStop(hold == 0); }
  void setMaxSamplesPerPixel(int samples) override { renderer.setMaxPaths(samples); }

  RTRayserver rayserver;
  RTRenderer renderer;

  // The cached parameters (bools as 32-bit integers).
  int enabled = 1;
  int separateWindow = 1;
  int traceDepth = 5;
  int giDepth = 3;
  int bundleSize = 128;
  int samplesPerPixel = 4;
  int coherentTracing = 0;
  int useOpenCL = 0;
  int stereoMode = 0;
  float stereoEyeDistance = 6.5f;
  int stereoFocus = 2;
  int openclTexsize = 512;

 private:
  // The renderer's requested trace and GI depths from the cached parameters.
  void takeDepths();
};

}  // namespace NUtils
