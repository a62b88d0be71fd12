/*
 * Gathers light-path splats and, if asked for, camera samples in per-pixel sums, and turns them
 * into colours on request. SplatBuffer collects splats and flushes them into the image in batches,
 * taking the lock once per batch. addSplat, addCameraSample and colourOf take no lock themselves,
 * so their callers must hold it, as flush does. A last, partly filled batch reaches the image only
 * through an explicit flush.
 */
#include "plugins/engines/newgi/accumulation.h"

#include <cmath>
#include <stdexcept>

namespace NUtils {

ImageAccumulation::ImageAccumulation(int width, int height, float fov, bool withCameraSums) : w(width), h(height) {
  // Multiplied in 64 bits, as the product could overflow an int; 65536 by 32768 is exactly 2^31
  // and still passes.
  if (width < 1 || height < 1 || int64_t(width) * int64_t(height) > (int64_t(1) << 31))
    throw std::invalid_argument("an image accumulation needs between 1 and 2^31 pixels");
  const float t = 2.0f * std::tan(fov * 0.5f);
  // width / t is the number of pixels per unit length on a plane at distance 1. With t = 1 and a
  // width of 100, scale is 2 pi * 10000, about 62832.
  scale = 2.0f * 3.1415927f * float(width) * float(width) / (t * t);
  const size_t n = size_t(width) * size_t(height);
  splatSums.assign(n, Color(0.0f, 0.0f, 0.0f));
  if (withCameraSums) cameraSums.assign(n, CameraCell());
}

void ImageAccumulation::addCameraSample(size_t index, const Color& c) {
  if (index >= cameraSums.size()) return;
  cameraSums[index].sum += c;
  ++cameraSums[index].count;
}

void ImageAccumulation::addSplat(size_t index, const Color& c) {
  if (index < splatSums.size()) splatSums[index] += c;
}

uint64_t ImageAccumulation::lightPaths() {
  std::lock_guard<std::mutex> g(imageLock);
  return paths;
}

uint32_t ImageAccumulation::cameraSamples(size_t index) {
  std::lock_guard<std::mutex> g(imageLock);
  return index < cameraSums.size() ? cameraSums[index].count : 0;
}

// Splats are scaled by the path count, camera samples by their pixel's own count. With scale 1000,
// 500 paths, a splat sum of 0.01 and four camera samples summing to 3, the result is 0.02 + 0.75 =
// 0.77.
Color ImageAccumulation::colourOf(size_t index) const {
  if (index >= splatSums.size()) return Color(0.0f, 0.0f, 0.0f);
  // Before the first light path the splats have no scale: none count.
  Color c = paths ? splatSums[index] * (scale / float(paths)) : Color(0.0f, 0.0f, 0.0f);
  if (!cameraSums.empty() && cameraSums[index].count)
    c += cameraSums[index].sum / float(cameraSums[index].count);
  return c;
}

Color ImageAccumulation::pixelColour(size_t index) {
  std::lock_guard<std::mutex> g(imageLock);
  return colourOf(index);
}

void ImageAccumulation::writeWholeImage(const std::function<void(int, int, const Color&)>& fill) {
  // Colours are copied under the lock and handed out after it is released, so a slow fill does not
  // block the writers.
  std::vector<Color> colours(splatSums.size());
  {
    std::lock_guard<std::mutex> g(imageLock);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = colourOf(i);
  }
  size_t i = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) fill(x, y, colours[i++]);
}

// Pending splats are discarded, not flushed.
void SplatBuffer::bind(ImageAccumulation* to) {
  image = to;
  count = 0;
}

void SplatBuffer::add(float x, float y, const Color& c) {
  if (count == kCapacity) flush();
  entries[size_t(count++)] = Entry{x, y, c};
}

void SplatBuffer::flush() {
  if (!image) {
    count = 0;
    return;
  }
  const double w = image->width(), h = image->height();
  {
    std::lock_guard<std::mutex> g(image->lock());
    for (int i = 0; i < count; ++i) {
      const Entry& e = entries[size_t(i)];
      // Floor sends -0.3 to -1, which is rejected, where truncation would put it in pixel 0. The
      // negated test also rejects NaN, before the conversion to size_t.
      const double px = std::floor(double(e.x)), py = std::floor(double(e.y));
      if (!(px >= 0.0 && px < w && py >= 0.0 && py < h)) continue;
      image->addSplat(size_t(px) + size_t(py) * size_t(image->width()), e.c);
    }
  }
  count = 0;
}

}  // namespace NUtils
