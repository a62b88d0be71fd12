/*
 * Turns image samples into traceable camera rays in the free lanes of a packet. Each sample's hash
 * and number give its lens jitter and shutter time, the camera makes the rays in one batch, and
 * placeRays stores them in the contexts. Stereo changes the positions before that batch and moves
 * the rays to their eyes after it. The contexts are then linked to their samples, and
 * initRayPacket copies them into the lanes last, so that the lanes hold the finished rays.
 */
#include "plugins/engines/rt/camerarays.h"

#include <algorithm>
#include <cstddef>

#include "core/camera.h"
#include "core/records.h"
#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/stereo.h"
#include "sdk/records/render_blocks.h"

namespace NUtils {

// The sample record of a context is its ImageSample: words 7 and 8 seed the path's sequence.
static_assert(offsetof(ImageSample, sampleNumber) == 7 * sizeof(uint32_t));
// Paths read these fields through a plain word pointer, so reordering ImageSample has to stop the
// build here.
static_assert(offsetof(ImageSample, pixelHash) == 8 * sizeof(uint32_t));

namespace {

constexpr int kCameraRayFlags = 0x18001;

// Comparing n with the lanes left avoids overflow in first + n. From lane 60, n = 5 fails because
// only 4 are left; first = 64 leaves room for none.
bool validRange(const RayPacket& p, int first, int n) {
  return first >= 0 && n > 0 && first <= kPacketLanes && n <= kPacketLanes - first && p.core != nullptr;
}

// The quasi-random index of a camera sample's time within the shutter.
constexpr uint32_t kShutterIndex = 700;

// Puts the camera rays made for lanes first .. first + n - 1 at their times (null: the frame's
// own) into their contexts; the contexts keep the image positions xs, ys.
void placeRays(RayPacket& p, int first, int n, const double* xs, const double* ys, const CameraRay* made,
               const double* times) {
  const double frameTime = frameTimeFraction(p.core->getFrameData());
  for (int i = 0; i < n; i++) {
    const double time = times ? times[i] : frameTime;
    RTRay& r = p.rays[first + i];
    const CameraRay& c = made[i];
    r.setRay(xs[i], ys[i], c.ray, 0, c.minDistance, c.maxDistance, time, c.derivatives, Color(1.0f, 1.0f, 1.0f));
    // A position without a camera ray keeps its lane, so lanes and samples stay in step; zero
    // weight removes its contribution.
    r.rayWeight = c.valid ? c.weight : Color(0.0f, 0.0f, 0.0f);
  }
}

}  // namespace

void makeStereoRays(RayPacket& p, int first, int n, const double* xs, const double* ys, const float* jitterX,
                    const float* jitterY, const RenderDataPacket& header, const double* times) {
  if (!validRange(p, first, n)) return;
  const NyraFrameData& frame = p.core->getFrameData();
  const int width = frame.bmpWidth, height = frame.bmpHeight;
  const int half = width / 2;
  double sx[kPacketLanes], sy[kPacketLanes];
  for (int i = 0; i < n; i++) {
    // In an image 8 wide, x = 1.5 becomes 3 in the left eye's view and x = 7.5 becomes 15 - 8 = 7
    // in the right eye's.
    sx[i] = xs[i] >= half ? 2.0 * xs[i] - width : 2.0 * xs[i];
    // In an image 4 high, rows 1 to 3 cover the whole view (0 to 4); rows outside them map beyond
    // its edges.
    sy[i] = 2.0 * ys[i] - height * 0.5;
  }
  CameraRay made[kPacketLanes];
  makeCameraRayPacket(p.core->getSequenceData(), frame, n, sx, sy, jitterX, jitterY, made, times);
  // The rays must be in their contexts before the loop below, which moves them there.
  placeRays(p, first, n, xs, ys, made, times);
  const float eyeDistance = header.floatWord(kPacketEyeDistance);
  const int focus = static_cast<int>(header.word(kPacketStereoFocus));
  int start = 0;
  while (start < n) {
    const bool right = xs[start] >= half;
    // moveRaysToEye takes one eye per range, so the run ends where the side changes. With half =
    // 4, x = 1.5, 3, 4, 7.5, 2 gives the runs [0, 2) left, [2, 4) right and [4, 5) left.
    int end = start + 1;
    while (end < n && (xs[end] >= half) == right) end++;
    moveRaysToEye(p, first + start, first + end, right, eyeDistance, focus, frame);
    start = end;
  }
}

int makeCameraRays(RayPacket& p, int n, ImageSample* samples, const double* xs, const double* ys, float* jitterX,
                   float* jitterY, const RenderDataPacket& header) {
  const int first = static_cast<int>(std::min<uint32_t>(p.count, kPacketLanes));
  // Refusal comes before the packet is touched, so its count stays as it was.
  if (!validRange(p, first, n) || !samples || !xs || !ys || !jitterX || !jitterY) return 0;
  p.count = static_cast<uint32_t>(first + n);
  p.resetContexts(static_cast<uint32_t>(first), static_cast<uint32_t>(n));
  const NyraSequenceData* sequence = p.core->getSequenceData();
  const bool lens = sequence && sequence->dof.on;
  const bool blur = sequence && sequence->motionBlur.on;
  const NyraFrameData& frame = p.core->getFrameData();
  double times[kPacketLanes];
  for (int i = 0; i < n; i++) {
    const ImageSample& s = samples[i];
    // Jitters, times and positions are indexed by sample, from 0, while the contexts are indexed
    // from first.
    jitterX[i] = lens ? float(getQuasiRandomSample(s.pixelHash, s.sampleNumber, 23, 0, 2)) : 0.0f;
    jitterY[i] = lens ? float(getQuasiRandomSample(s.pixelHash, s.sampleNumber, 23, 1, 2)) : 0.0f;
    times[i] = cameraRayTime(sequence, frame,
                             blur ? getQuasiRandomSample(s.pixelHash, s.sampleNumber, kShutterIndex, 0, 0) : 0.0);
  }
  if (header.word(kPacketStereoMode) == 0) {
    CameraRay made[kPacketLanes];
    makeCameraRayPacket(sequence, frame, n, xs, ys, jitterX, jitterY, made, times);
    placeRays(p, first, n, xs, ys, made, times);
  } else {
    makeStereoRays(p, first, n, xs, ys, jitterX, jitterY, header, times);
  }
  for (int i = 0; i < n; i++) {
    RTRay& r = p.rays[first + i];
    r.pathWord = 0;
    r.sampleCounter = 0;
    // The context points into the caller's array, so the samples must stay in place for as long as
    // the packet's rays are used.
    r.sampleRecord = reinterpret_cast<uint32_t*>(&samples[i]);
    r.resultColor = &samples[i].colour;
    r.alphaWeight = Color(1.0f, 1.0f, 1.0f);
  }
  initRayPacket(p);
  return n;
}

// Works on every lane from 0 to count, not just on appended ones, so rays already in the packet
// also get their path weight, shadow contribution and flags reset.
void initRayPacket(RayPacket& p) {
  const int n = static_cast<int>(std::min<uint32_t>(p.count, kPacketLanes));
  for (int i = 0; i < n; i++) {
    RTRay& r = p.rays[i];
    r.pathWeight = 1.0f;
    r.shadowContribution = Color(0.0f, 0.0f, 0.0f);
    r.rayFlags = kCameraRayFlags;
    // The lanes are a copy: a context changed after this needs copying again before the lanes show
    // it.
    copyToLane(r, p, i);
  }
}

}  // namespace NUtils
