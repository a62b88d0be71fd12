// The shading context as the core fills it, and the core it refers to with the records of the
// sequence and frame being rendered.
#pragma once

#include <cstdint>

#include "sdk/math/color.h"
#include "sdk/math/vector.h"
#include "sdk/records/render_blocks.h"

namespace NUtils {

class NyraSequenceData;

// The renderer core that a shading context belongs to: the sequence and frame records it
// currently holds. Without a frame set it answers a record of its own.
class NyraCore {
public:
  NyraCore() = default;
  NyraCore(const NyraCore&) = delete;
  NyraCore& operator=(const NyraCore&) = delete;

  const NyraFrameData& getFrameData() const { return currentFrame ? *currentFrame : ownFrame; }
  NyraFrameData& getFrameData() { return currentFrame ? *currentFrame : ownFrame; }
  NyraSequenceData* getSequenceData() const { return currentSequence; }

protected:
  void setCurrentFrameData(NyraFrameData* frame) { currentFrame = frame; }
  void setCurrentSequenceData(NyraSequenceData* sequence) { currentSequence = sequence; }

private:
  NyraFrameData ownFrame;
  NyraFrameData* currentFrame = nullptr;
  NyraSequenceData* currentSequence = nullptr;
};

// Ray-kind flags of NyraContext::rayFlags.
enum RayFlags {
  rayFlagReflection = 0x2,
  rayFlagRefraction = 0x4,
  rayFlagGI = 0x10,
  // A ray that is skipped still carries the environment.
  rayFlagEnvironmentWhenSkipped = 0x8000,
  // The ray neither reads nor writes object-exclusion entries.
  rayFlagNoExclusionCache = 0x400000,
};

// What a traced ray brought back.
struct ShadeResult {
  Color color{0.0f, 0.0f, 0.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  Color alpha{0.0f, 0.0f, 0.0f};
  Color alphaTransparency{0.0f, 0.0f, 0.0f};
  void clear() {
    color.makeZero();
    transparency.makeZero();
    alpha.makeZero();
    alphaTransparency.makeZero();
  }
  // Nothing seen: no colour and no alpha, fully transparent.
  void makeTransparent() {
    color.makeZero();
    alpha.makeZero();
    transparency = Color(1.0f, 1.0f, 1.0f);
    alphaTransparency = Color(1.0f, 1.0f, 1.0f);
  }
};

// A shading context: its core and the time within the frame's motion-blur interval as a fraction
// (0 the start, 1 the end).
class NyraContext {
public:
  NyraCore* core = nullptr;
  double timeFraction = 0.0;

  // The time that the fraction stands for; 0 without a core.
  double lookupTime() const {
    if (!core) return 0.0;
    const NyraFrameData& fd = core->getFrameData();
    return (1.0 - timeFraction) * fd.frameStart + timeFraction * fd.frameEnd;
  }

  // The render thread (below the sequence's thread count) and the ray's kind.
  int threadIndex = 0;
  int rayFlags = 0;
  // The ray: its origin and direction (not necessarily of unit length).
  TracePoint origin{0.0, 0.0, 0.0};
  Vector dir{0.0f, 0.0f, 1.0f};
  // The hit: the distance along dir, the object hit (null: none), the stamp that tells this hit
  // from earlier ones at the same level, and the context that spawned this ray (null for a camera
  // ray). rayLevel is the index of the hit's object-exclusion entry.
  double hitDistance = 1e18;
  void* hitObject = nullptr;
  int hitStamp = 0;
  int rayLevel = 0;
  NyraContext* parent = nullptr;
  // The result, and what the environment gives the ray.
  ShadeResult result;
  ShadeResult envResult;
};

}  // namespace NUtils
