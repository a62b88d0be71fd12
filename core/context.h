// The shading context as texture lookups see it, and the frame data of the core it refers to.
// The renderer classes fill the frame data at frame set-up.
#pragma once

namespace NUtils {

// The frame being rendered: its motion-blur interval, in the units of key-frame times.
struct NyraFrameData {
  double start = 0.0;
  double end = 0.0;
};

// The renderer core that a shading context belongs to.
class NyraCore {
public:
  const NyraFrameData& getFrameData() const { return frameData; }
  NyraFrameData& getFrameData() { return frameData; }

private:
  NyraFrameData frameData;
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
    return (1.0 - timeFraction) * fd.start + timeFraction * fd.end;
  }
};

}  // namespace NUtils
