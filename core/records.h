// The core's sequence record and the interfaces of sequence data that the core and plug-ins look
// up by id, the image record, the intersection shader and the object-exclusion interface.
#pragma once

#include <cstddef>

#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/plugman/plugin_base.h"
#include "sdk/records/render_blocks.h"

namespace NUtils {

class RegsGen;
class NyraCamera;
class NyraCameraSampler;
class ImageFilter;

class ThreadManager;
class RayServerInterface;
class NyraContext;
class ProgressCallback;
class RegionDoneCallback;
class NyraGlobalLightManager;
class NyraDistributedRenderer;
class NyraNFB;
class NyraScene;
class TextureInterface;

constexpr InterfaceID EXT_SDATA_BGMAP = 2005022401;
constexpr InterfaceID EXT_SDATA_OUTPUT_CHANNELS = 2005131001;
constexpr InterfaceID EXT_SDATA_OUTPUT_OPTIONS = 2005052501;
constexpr InterfaceID EXT_SDATA_UNITSINFO = 2007041201;
constexpr InterfaceID EXT_NYRARENDERER_SCENEACCESS = 2007113001;
constexpr InterfaceID EXT_OBJECT_EXCLUSION = 2007110717;
constexpr InterfaceID EXT_SDATA_FRAMESTAMP = 0x2009060801ULL;
constexpr InterfaceID EXT_SDATA_ENVIRONMENT_VOLUMES = 2008120801;
constexpr InterfaceID EXT_SDATA_ENVIRONMENTGEOMETRY = 2009050801;

// Shades a hit; the sequence record holds the one the core calls at each hit.
class NYRA_API NyraIntersectionShader {
public:
  NyraIntersectionShader() = default;
  virtual ~NyraIntersectionShader();
  // The core's shading of the hit (nothing to do until materials take part).
  virtual void shade(NyraContext& rc);
};

// Turns an engine's rows of raw colours into the colours its frame buffer takes: the sequence
// record's regionNotifier (null: the base conversion). The base keeps the colours and gives them
// an alpha of 1. Calls come from the thread that delivers the image.
class NYRA_API NyraRegionNotifier {
public:
  virtual ~NyraRegionNotifier();
  // A block of count colours converted in place (raw and out may be one row).
  virtual void notifyRegion(const Color* raw, Color* out, int count, int reserved);
  // A plain row of count colours into display colours.
  virtual void notifyRegion2(const Color* raw, AColor* display, int count, int reserved);
};

// How the sequence's image is shown: the sequence record's imageObject (null: as rendered). Its
// record is the three multipliers (red, green, blue) the display applies to the image's colours;
// the base answers 1, 1, 1.
class NYRA_API NyraImageObject {
public:
  virtual ~NyraImageObject();
  virtual void getDisplayRecord(float values[3]);
};

// An object whose rays may ignore other objects (a material's exclusion list).
class ObjectExclusionInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_OBJECT_EXCLUSION; }
  const char* getInterfaceName() override { return "EXT_OBJECT_EXCLUSION"; }
  // Whether a ray spawned from this object ignores the object hit.
  virtual bool isExcluded(const NyraContext& rc, void* object) = 0;
  virtual void applyExclusion(NyraContext& rc, void* object) = 0;
  // Whether the ray need not be traced at all.
  virtual bool shortCircuit(const NyraContext& rc) = 0;
};

// One environment: a colour, or a texture when one is set, times a multiplier.
struct EnvironmentRecord {
  Color color{0.0f, 0.0f, 0.0f};
  TextureInterface* texture = nullptr;
  float multiplier = 1.0f;
};

// The environment of a render: background, global illumination, reflection, refraction.
class NYRA_API SequenceDataBgMap : public PluginInterface {
public:
  enum { kBackground = 0, kGI = 1, kReflection = 2, kRefraction = 3 };
  EnvironmentRecord records[4];

  InterfaceID getInterfaceID() override { return EXT_SDATA_BGMAP; }
  const char* getInterfaceName() override { return "EXT_SDATA_BGMAP"; }
  // The colour a ray sees when it leaves the scene: the record of its kind (recordFor).
  virtual Color computeEnvironment(const NyraContext& rc) const;
  // Whether a record gives the rays of its kind their environment: it has a texture or a colour
  // other than black (a black, untextured record leaves them the background).
  bool recordSet(int index) const {
    const EnvironmentRecord& r = records[index];
    return r.texture || r.color.r != 0.0f || r.color.g != 0.0f || r.color.b != 0.0f;
  }
  // The record that rays of the given flags see, while it is set: GI rays the GI record, refracted
  // rays the refraction record, reflected rays the reflection record (the first of these that
  // applies); every other ray, and one whose record is not set, the background.
  int recordFor(int rayFlags) const;

protected:
  // The record's texture colour (or colour) times its multiplier.
  Color evaluate(int index, const NyraContext& rc) const;
};

// The render channels registered for the sequence; elements are the channel objects.
class NYRA_API SequenceDataOutputChannels : public PluginInterface {
public:
  SequenceDataOutputChannels() = default;
  SequenceDataOutputChannels(const SequenceDataOutputChannels&) = delete;
  SequenceDataOutputChannels& operator=(const SequenceDataOutputChannels&) = delete;
  ~SequenceDataOutputChannels() override { delete[] elements; }

  InterfaceID getInterfaceID() override { return EXT_SDATA_OUTPUT_CHANNELS; }
  const char* getInterfaceName() override { return "EXT_SDATA_OUTPUT_CHANNELS"; }
  // Appends a channel; the capacity grows to the next multiple of the grow step.
  void append(PluginBase* channel);

  int count = 0;
  int growStep = 100;
  int capacity = 0;
  PluginBase** elements = nullptr;
};

// What the sequence renders: image size, frames and options the settings plug-ins write.
class NYRA_API SequenceDataOutputOptions : public PluginInterface {
public:
  SequenceDataOutputOptions() { reset(); }
  SequenceDataOutputOptions(const SequenceDataOutputOptions&) = delete;
  SequenceDataOutputOptions& operator=(const SequenceDataOutputOptions&) = delete;
  ~SequenceDataOutputOptions() override { freeArrays(); }

  InterfaceID getInterfaceID() override { return EXT_SDATA_OUTPUT_OPTIONS; }
  const char* getInterfaceName() override { return "EXT_SDATA_OUTPUT_OPTIONS"; }
  // Frees the owned arrays and writes the defaults.
  void reset();

  int imgWidth;
  int imgHeight;
  float pixelAspect;
  int firstFrame;
  float fps;
  int option1;
  int frameCount;
  int* frameList = nullptr;
  int option2, option3, option4;
  int option5;
  char* text1 = nullptr;
  char* text2 = nullptr;

private:
  void freeArrays();
};

// The scene's units.
class SequenceDataUnitsInfo : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_SDATA_UNITSINFO; }
  const char* getInterfaceName() override { return "EXT_SDATA_UNITSINFO"; }
  double metersScale = 1.0;
  double photometricScale = 0.001;
  Vector upDirection{0.0f, 0.0f, 1.0f};
};

// The environment geometry a settings plug-in attaches to the sequence data: a ray server of its
// own that geometry marked as environment geometry adds its faces to as well, and the tracing of
// rays that leave the scene through it.
class SequenceDataEnvironmentGeometry : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_SDATA_ENVIRONMENTGEOMETRY; }
  const char* getInterfaceName() override { return "EXT_SDATA_ENVIRONMENTGEOMETRY"; }
  virtual RayServerInterface* getRayServer() = 0;
  // One contributor has added all its geometry.
  virtual void contributorDone() = 0;
  // The environment seen along the context's ray (the environment objects front to back over the
  // background), written to the context's environment result; the core's shadeEnvironment calls it.
  virtual void traceEnvironment(NyraContext& rc) = 0;
};

// The frame-buffer stamp of a render: its text (owned, null when unset) and whether it is shown.
class NYRA_API SequenceDataFrameStamp : public PluginInterface {
public:
  SequenceDataFrameStamp() = default;
  SequenceDataFrameStamp(const SequenceDataFrameStamp&) = delete;
  SequenceDataFrameStamp& operator=(const SequenceDataFrameStamp&) = delete;
  ~SequenceDataFrameStamp() override { delete[] text; }

  InterfaceID getInterfaceID() override { return EXT_SDATA_FRAMESTAMP; }
  const char* getInterfaceName() override { return "EXT_SDATA_FRAMESTAMP"; }
  // Replaces the text with a copy of at most maxLength bytes of the given one (none: empty).
  void setText(const char* value, size_t maxLength);

  char* text = nullptr;
  int enabled = 0;
};

class NyraVolume;

// The volumes rays leaving the scene pass through, in the order the settings added them (the
// volume part of each EXT_VOLUMETRIC interface).
class NYRA_API SequenceDataEnvironmentVolumes : public PluginInterface {
public:
  SequenceDataEnvironmentVolumes() = default;
  SequenceDataEnvironmentVolumes(const SequenceDataEnvironmentVolumes&) = delete;
  SequenceDataEnvironmentVolumes& operator=(const SequenceDataEnvironmentVolumes&) = delete;
  ~SequenceDataEnvironmentVolumes() override { delete[] items; }

  InterfaceID getInterfaceID() override { return EXT_SDATA_ENVIRONMENT_VOLUMES; }
  const char* getInterfaceName() override { return "EXT_SDATA_ENVIRONMENT_VOLUMES"; }
  // Appends a volume; the capacity grows to the next multiple of the grow step.
  void append(NyraVolume* volume);
  // Empties the list, keeping its storage.
  void clear() { count = 0; }

  int count = 0;
  int growStep = 10;
  int capacity = 0;
  NyraVolume** items = nullptr;
};

// The renderer's scene, for plug-ins.
class NyraRendererSceneAccess : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_NYRARENDERER_SCENEACCESS; }
  virtual NyraScene* getScene() = 0;
};

// The core's sequence record: what a render sequence runs with.
class NYRA_API NyraSequenceData : public PluginBase {
public:
  NyraSequenceData() { reset(); }
  // The core's defaults: every pointer null, the default render threads, times 0, shutter
  // of one frame centred at the frame's start.
  void reset();

  ThreadManager* threadManager;
  RegionDoneCallback* regionDoneCallback;
  ProgressCallback* progress;
  NyraGlobalLightManager* globalLightManager;
  // The light manager of the scene's own lights beside it: the core's default manager (set at
  // sequence begin when none is set), which a manager that replaces the global one forwards the
  // direct light to.
  NyraGlobalLightManager* sceneLightManager;
  // 2: the global light manager renders each frame's image itself (an engine): the core calls its
  // frameBegin from renderImage, once the frame's geometry, ray server and frame buffer are ready,
  // and renders no buckets. 0 (the default) and other values: the core renders the buckets.
  int giEngineKind;
  NyraDistributedRenderer* distributedRenderer;
  NyraIntersectionShader* intersectionShader;
  // The camera the core asks for its camera rays (null: the core's own camera of the frame
  // record), the camera sampler that moves the rays of the frame's camera with the camera (null:
  // a static camera) and the filter that weighs a pixel's samples (null: equal weights). Set by
  // plug-ins at render begin; none is owned.
  NyraCamera* renderCamera;
  NyraCameraSampler* cameraSampler;
  ImageFilter* imageFilter;
  // The ray server the scene's geometry is compiled into (not owned; null until one is set).
  RayServerInterface* rayServer;
  // Render threads the core runs; 0 at reset means renderThreadCount()'s default.
  int numThreads;
  // The material ids handed out so far (0 at reset); see newMaterialID.
  int materialIds;
  double startTime;
  double timeScale;
  // In frames, and as a fraction of the frame.
  float shutterDuration;
  float shutterCenter;
  // Non-zero: the region-done callback hears of each bucket as it starts (markRegion). The
  // edge of the square buckets in pixels.
  int markBuckets;
  int bucketSize;
  // The bucket order a settings plug-in gave (not owned), and its layout: bucket size in pixels
  // (mode 0) or number of columns and rows (mode 1), its sequence type and reverse flag. Without
  // a generator the core renders square buckets of bucketSize row by row.
  RegsGen* regionsGenerator;
  int regionsSizeX, regionsSizeY, regionsMode, regionsSeqType, regionsReverse;
  // How each pixel is sampled, as the image-sampler settings give it (the core's defaults at
  // reset): the renderer traces a grid of camera rays over each pixel (see sampleImage).
  NyraParams::ImageSampler imageSampler;
  // The DMC sampler's settings (the core's defaults at reset).
  NyraParams::DMCSampler dmcSampler;
  // The animation range in scene time (0 and 1 at reset).
  double animStart, animEnd;
  // Non-zero: this process renders the sequence as a render server for a distributed client
  // (0 at reset).
  int serverFlag;
  // Non-zero once a plug-in has refused the render for a number that is not finite
  // (PluginNumbers; 0 at reset and at each sequence's begin): nothing more of it is rendered.
  int numbersRefused;
  // Non-zero once a texture's value that is not finite has been written to the log (TextureValues;
  // 0 at reset and at each sequence's begin): a render writes its first only.
  int textureValueLogged;
  // The frame buffer the host shows the image in (not owned; null at reset and without one).
  NyraNFB* frameBuffer;
  // The reflection and refraction depth an engine renders with (5 at reset); an engine that
  // renders the image itself writes the one it uses.
  int traceDepth;
  // Non-zero: the host shows its frame buffer for the render (1 at reset); an engine with a window
  // of its own clears it.
  int showFrameBuffer;
  // The other render-parameter blocks as the settings plug-ins write them (the core's defaults
  // at reset). The renderer reads the image sampler and the regions; the rest is for the
  // engines and plug-ins that take part.
  NyraParams::Camera camera;
  NyraParams::Dof dof;
  NyraParams::MotionBlur motionBlur;
  NyraParams::GI gi;
  NyraParams::IrradianceMap irradianceMap;
  NyraParams::PhotonMap photonMap;
  NyraParams::LightCache lightCache;
  NyraParams::Caustics caustics;
  NyraParams::Raycaster raycaster;
  NyraParams::ColorMapping colorMapping;
  NyraParams::Options options;
  NyraParams::Displacement displacement;
  // The conversion of an engine's delivered rows and the image's display record (not owned;
  // null at reset: the base conversion, an image shown as rendered).
  NyraRegionNotifier* regionNotifier;
  NyraImageObject* imageObject;

  // The render threads the core runs: numThreads, or renderThreadLimit() (NYRA_RENDER_THREADS, else
  // one per processor the process may use) when it is 0.
  int renderThreadCount() const;
  // A material id no material of this sequence has been given yet (1, 2, ...); called by
  // materials at frame begin, when no shading runs.
  int newMaterialID() { return ++materialIds; }
};

// The record of one image of a frame; nothing in it yet.
class NyraImageData : public PluginBase {};

// The sequence's exposure colour: what its render camera multiplies every camera sample by
// (NyraCamera::getColorMultiplier), white without a sequence or a render camera.
NYRA_API Color sequenceExposureColor(const NyraSequenceData* sequence);
// c divided by the exposure colour e channel by channel; a channel of e that is 0 gives 0.
NYRA_API Color divideByExposure(const Color& c, const Color& e);

// The sequence data's output options, or null.
NYRA_API SequenceDataOutputOptions* getOutputOptions(NyraSequenceData* sequence);

// The number of transform samples a plug-in takes for the nsamples it asks for: 1 without motion
// blur, else nsamples, or the motion-blur geometry samples when nsamples is 0 or less; at least 1.
inline int determineMotionBlurSamples(const NyraSequenceData* sequence, int nsamples) {
  if (!sequence || !sequence->motionBlur.on) return 1;
  const int n = nsamples > 0 ? nsamples : sequence->motionBlur.geom_samples;
  return n > 1 ? n : 1;
}

// Time i of n samples over the frame's motion-blur interval; the frame time for one sample.
inline double motionSampleTime(const NyraFrameData& frame, int i, int n) {
  if (n <= 1) return frame.t;
  return frame.frameStart + (frame.frameEnd - frame.frameStart) * double(i) / double(n - 1);
}

// Moves a transform's offset by -o (a world place into the frame's scene space, o its
// sceneOffset) or by +o (back).
inline void subtractOffset(TraceTransform& tm, const TracePoint& o) {
  tm.offs = TracePoint(tm.offs.x - o.x, tm.offs.y - o.y, tm.offs.z - o.z);
}
inline void addOffset(TraceTransform& tm, const TracePoint& o) {
  tm.offs = TracePoint(tm.offs.x + o.x, tm.offs.y + o.y, tm.offs.z + o.z);
}

}  // namespace NUtils
