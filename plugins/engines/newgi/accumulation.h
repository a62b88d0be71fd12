// The image of the light-tracing and bidirectional modes: per pixel the sum of the splats that
// light-path vertices projected there and (bidirectional) the camera samples of the pixel, with
// the count of light paths traced, turned into a colour on demand. Workers collect their splats
// in a SplatBuffer of their own and merge it under the image lock a thousand at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "sdk/math/color.h"

namespace NUtils {

class ImageAccumulation {
 public:
  // width x height pixels (each at least 1), the splats scaled for a view fov radians wide;
  // camera sums only when withCameraSums. Throws std::invalid_argument for an empty image or
  // one larger than 2^31 pixels.
  ImageAccumulation(int width, int height, float fov, bool withCameraSums);
  ImageAccumulation(const ImageAccumulation&) = delete;
  ImageAccumulation& operator=(const ImageAccumulation&) = delete;

  int width() const { return w; }
  int height() const { return h; }
  bool hasCameraSums() const { return !cameraSums.empty(); }
  // 2 pi W^2 / (2 tan(fov / 2))^2: the splats' scale before the division by the light paths.
  float splatScale() const { return scale; }

  // The lock the sums are changed under; the calls below marked so expect the caller to hold it.
  std::mutex& lock() { return imageLock; }
  // Under the lock.
  void addLightPaths(uint64_t n) { paths += n; }
  // Under the lock: the colour into the pixel's camera sum, one more sample.
  void addCameraSample(size_t index, const Color& c);
  // Under the lock: the colour into the pixel's splat sum.
  void addSplat(size_t index, const Color& c);

  // Take the lock themselves.
  uint64_t lightPaths();
  uint32_t cameraSamples(size_t index);
  // The splat sum times the scale over the light paths (black before any light path), plus the
  // mean of the camera samples where there are some.
  Color pixelColour(size_t index);
  // Every pixel's colour, rows first, to fill(x, y, colour), read at one moment.
  void writeWholeImage(const std::function<void(int, int, const Color&)>& fill);

 private:
  Color colourOf(size_t index) const;
  struct CameraCell {
    Color sum{0.0f, 0.0f, 0.0f};
    uint32_t count = 0;
  };
  int w, h;
  float scale;
  uint64_t paths = 0;
  std::vector<Color> splatSums;
  std::vector<CameraCell> cameraSums;
  std::mutex imageLock;
};

// One worker's pending splats. Not thread-safe: each worker has its own.
class SplatBuffer {
 public:
  static constexpr int kCapacity = 1000;
  // Links the buffer to the image and empties it.
  void bind(ImageAccumulation* image);
  // Appends a splat at image position (x, y), merging the pending ones first when the buffer is
  // full.
  void add(float x, float y, const Color& c);
  // Merges the pending splats (entering the lock even when there are none) and empties the
  // buffer. A splat lands on the pixel that holds its position; one outside the image (or at a
  // position that is not a number) is dropped.
  void flush();
  int pending() const { return count; }
  // The light tracer's emitted power of the path it traces.
  Color scratch{0.0f, 0.0f, 0.0f};

 private:
  struct Entry {
    float x, y;
    Color c;
  };
  ImageAccumulation* image = nullptr;
  int count = 0;
  std::array<Entry, kCapacity> entries;
};

}  // namespace NUtils
