/*
 * Gives the sequence record and the interfaces around it their defaults, storage and small
 * calculations. The reset methods restore a known state for settings plug-ins to write over,
 * append and setText manage the arrays their objects own, and SequenceDataBgMap turns a ray's
 * flags into a record and that record into a colour. The shader, notifier and image-object methods
 * are the behaviour used where nothing overrides them.
 */
#include "core/records.h"

#include <cstdlib>

#include <cstring>
#include <new>

#include "core/camera.h"
#include "core/render_settings.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/thread_manager.h"

namespace NUtils {

void logClampedCount(ProgressCallback* progress, const char* setting, long long asked, long long used) {
  if (progress && asked != used) progress->logWarning("%s %lld is clamped to %lld", setting, asked, used);
}

NyraIntersectionShader::~NyraIntersectionShader() = default;

NyraRegionNotifier::~NyraRegionNotifier() = default;

void NyraRegionNotifier::notifyRegion(const Color* raw, Color* out, int count, int) {
  // When raw and out are the same row, the colours are already in place.
  if (!raw || !out || raw == out) return;
  for (int i = 0; i < count; i++) out[i] = raw[i];
}

void NyraRegionNotifier::notifyRegion2(const Color* raw, AColor* display, int count, int) {
  if (!raw || !display) return;
  for (int i = 0; i < count; i++) display[i] = AColor(raw[i], 1.0f);
}

NyraImageObject::~NyraImageObject() = default;

void NyraImageObject::getDisplayRecord(float values[3]) {
  if (values) values[0] = values[1] = values[2] = 1.0f;
}

void NyraIntersectionShader::shade(NyraContext& rc) { rc.shadeSurface(); }

// A texture replaces the colour rather than tinting it, and its alpha is dropped. recordSet
// ignores the multiplier, so a coloured record with a multiplier of 0 is still chosen and gives
// black.
Color SequenceDataBgMap::evaluate(int index, const NyraContext& rc) const {
  const EnvironmentRecord& r = records[index];
  if (r.texture) {
    const AColor c = r.texture->getTexColor(rc);
    return Color(c.color.r * r.multiplier, c.color.g * r.multiplier, c.color.b * r.multiplier);
  }
  return Color(r.color.r * r.multiplier, r.color.g * r.multiplier, r.color.b * r.multiplier);
}

// A GI ray never falls through to the other records: without a GI record it sees the background,
// even if it is also flagged as reflected. A ray flagged as both refracted and reflected does fall
// through, taking the reflection record when the refraction one is not set.
int SequenceDataBgMap::recordFor(int rayFlags) const {
  if (rayFlags & rayFlagGI) return recordSet(kGI) ? kGI : kBackground;
  if ((rayFlags & rayFlagRefraction) && recordSet(kRefraction)) return kRefraction;
  if ((rayFlags & rayFlagReflection) && recordSet(kReflection)) return kReflection;
  return kBackground;
}

Color SequenceDataBgMap::computeEnvironment(const NyraContext& rc) const {
  return evaluate(recordFor(rc.rayFlags), rc);
}

void SequenceDataOutputChannels::append(PluginBase* channel) {
  if (count + 1 > capacity) {
    const int n = count + 1;
    // With a step of 100, the first channel gives 1 + 100 - 1 = 100 places and the 101st gives
    // 200. growStep must stay positive, as 0 would divide by zero.
    const int newCapacity = n + growStep - n % growStep;
    auto* grown = new PluginBase*[newCapacity];
    if (count) std::memcpy(grown, elements, sizeof(PluginBase*) * count);
    // Frees the old pointer array only; the channels belong to others.
    delete[] elements;
    elements = grown;
    capacity = newCapacity;
  }
  elements[count++] = channel;
}

void SequenceDataFrameStamp::setText(const char* value, size_t maxLength) {
  // Reads at most maxLength bytes, so value needs no terminator within them: "frame" with a limit
  // of 3 is kept as "fra".
  const size_t n = value ? strnlen(value, maxLength) : 0;
  char* copy = new char[n + 1];
  if (n) std::memcpy(copy, value, n);
  copy[n] = 0;
  // Freed only after the copy is made, so value may point into the old text.
  delete[] text;
  text = copy;
}

void SequenceDataEnvironmentVolumes::append(NyraVolume* volume) {
  if (count + 1 > capacity) {
    const int n = count + 1;
    // With a step of 10, the eleventh volume moves the list to 11 + 10 - 1 = 20 places.
    const int newCapacity = n + growStep - n % growStep;
    auto* grown = new NyraVolume*[newCapacity];
    if (count) std::memcpy(grown, items, sizeof(NyraVolume*) * count);
    delete[] items;
    items = grown;
    capacity = newCapacity;
  }
  items[count++] = volume;
}

void SequenceDataOutputOptions::freeArrays() {
  delete[] frameList;
  delete[] text1;
  delete[] text2;
  // Cleared so that a second call, from reset or the destructor, does not free the arrays twice.
  frameList = nullptr;
  text1 = text2 = nullptr;
}

void SequenceDataOutputOptions::reset() {
  // The constructor comes through here too; the null initialisers of the three pointers in the
  // class make this first call harmless.
  freeArrays();
  imgWidth = 640;
  imgHeight = 480;
  pixelAspect = 1.0f;
  firstFrame = 0;
  fps = 30.0f;
  option1 = 4;
  frameCount = 1;
  frameList = new int[1]{0};
  option2 = option3 = option4 = 0;
  option5 = -1;
}

// Pointers are dropped, not deleted, so their owners must still release the objects. The scalar
// fields have no initialisers in the class: a new one needs a line here, or it starts with an
// indeterminate value.
void NyraSequenceData::reset() {
  threadManager = nullptr;
  regionDoneCallback = nullptr;
  progress = nullptr;
  globalLightManager = nullptr;
  sceneLightManager = nullptr;
  giEngineKind = 0;
  distributedRenderer = nullptr;
  intersectionShader = nullptr;
  regionNotifier = nullptr;
  imageObject = nullptr;
  renderCamera = nullptr;
  cameraSampler = nullptr;
  imageFilter = nullptr;
  rayServer = nullptr;
  numThreads = 0;
  materialIds = 0;
  startTime = 0.0;
  timeScale = 1.0;
  shutterDuration = 1.0f;
  shutterCenter = 0.0f;
  markBuckets = 1;
  bucketSize = 64;
  regionsGenerator = nullptr;
  regionsSizeX = regionsSizeY = 48;
  regionsMode = 0;
  regionsSeqType = 4;
  regionsReverse = 0;
  imageSampler = NyraParams::ImageSampler();
  dmcSampler = NyraParams::DMCSampler();
  animStart = 0.0;
  animEnd = 1.0;
  serverFlag = 0;
  numbersRefused = 0;
  textureValueLogged = 0;
  frameBuffer = nullptr;
  traceDepth = 5;
  showFrameBuffer = 1;
  camera = NyraParams::Camera();
  dof = NyraParams::Dof();
  motionBlur = NyraParams::MotionBlur();
  gi = NyraParams::GI();
  irradianceMap = NyraParams::IrradianceMap();
  photonMap = NyraParams::PhotonMap();
  lightCache = NyraParams::LightCache();
  caustics = NyraParams::Caustics();
  raycaster = NyraParams::Raycaster();
  colorMapping = NyraParams::ColorMapping();
  // Replaces the whole block, so it has to come before the two fields set below.
  options = NyraParams::Options();
  // The depth the materials trace to and the filtering of secondary rays before any settings
  // plug-in writes the options: the options plug-in's defaults, not the option file's.
  options.mtl_maxDepth = 5;
  options.mtl_filterMapsForSecondaryRays = 1;
  displacement = NyraParams::Displacement();
}

Color sequenceExposureColor(const NyraSequenceData* sequence) {
  if (!sequence || !sequence->renderCamera) return Color(1.0f, 1.0f, 1.0f);
  return sequence->renderCamera->getColorMultiplier();
}

Color divideByExposure(const Color& c, const Color& e) {
  // A zero divisor would give infinity or NaN: (2, 1, 3) divided by (2, 0, 1) is (1, 0, 3).
  const auto divide = [](float x, float d) { return d != 0.0f ? x / d : 0.0f; };
  return Color(divide(c.r, e.r), divide(c.g, e.g), divide(c.b, e.b));
}

int NyraSequenceData::renderThreadCount() const {
  return numThreads > 0 ? numThreads : renderThreadLimit();
}

SequenceDataOutputOptions* getOutputOptions(NyraSequenceData* sequence) {
  if (!sequence) return nullptr;
  // The cast relies on whatever answers to this id being a SequenceDataOutputOptions; a null
  // answer stays null.
  return static_cast<SequenceDataOutputOptions*>(sequence->newInterface(EXT_SDATA_OUTPUT_OPTIONS));
}

}  // namespace NUtils
