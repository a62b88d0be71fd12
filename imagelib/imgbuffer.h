// Pixel stores: the sink interface the readers fill, the resource interface a cache manages, and
// the flat block store that holds one image level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "imagelib/pixels.h"

// What a reader writes a decoded image into.
class ImgBuffer {
 public:
  virtual ~ImgBuffer() = default;
  virtual void setSize(int width, int height) = 0;
  virtual int allocate() = 0;  // 1 on success, 0 on failure
  virtual void freeData() = 0;
  virtual void setPixelPacked(int x, int y, uint32_t packed) = 0;
  virtual void setPixel(int x, int y, const NUtils::AColor& c) = 0;
};

namespace NUtils {

// The interface through which a cache manages an object's memory. The fields belong to the cache.
class Resource {
 public:
  virtual ~Resource() = default;
  virtual int resourceFlag() { return 0; }
  virtual int load(int, int, void*) { return 0; }
  virtual int unload(int, int, int) { return 0; }
  virtual int resourceKind() { return 0; }

 protected:
  int32_t resourceFields_[3] = {0, 0, 0};
};

// Colour range reset value: minimum 1e18, maximum -1e18 in every channel.
inline constexpr float kRangeReset = 1e18f;

template <typename T>
class ImgBufferEx : public ImgBuffer, public Resource {
 public:
  virtual void updateRange(const AColor& c) = 0;
  virtual void getRange(AColor& minOut, AColor& maxOut) = 0;
  virtual int isEmpty() = 0;
  virtual T* pixelAt(int x, int y) = 0;
};

// Widens [lo, hi] channel by channel by c (a NaN channel leaves its bounds). Written as selects,
// which compile to minimum and maximum instructions instead of branches on the pixel values.
inline void widenRange(AColor& lo, AColor& hi, const AColor& c) {
  auto lower = [](float v, float bound) { return v < bound ? v : bound; };
  auto upper = [](float v, float bound) { return v > bound ? v : bound; };
  lo.color.r = lower(c.color.r, lo.color.r);
  lo.color.g = lower(c.color.g, lo.color.g);
  lo.color.b = lower(c.color.b, lo.color.b);
  lo.alpha = lower(c.alpha, lo.alpha);
  hi.color.r = upper(c.color.r, hi.color.r);
  hi.color.g = upper(c.color.g, hi.color.g);
  hi.color.b = upper(c.color.b, hi.color.b);
  hi.alpha = upper(c.alpha, hi.alpha);
}

// One image level resident in blocks of at most BlockBytes bytes.
template <typename T, int BlockBytes>
class Array2D final : public ImgBufferEx<T> {
 public:
  static constexpr int kPixelsPerBlock = BlockBytes / int(sizeof(T));

  Array2D() : rangeMin_(0, 0, 0, 0), rangeMax_(0, 0, 0, 0) {}
  ~Array2D() override { freeData(); }
  Array2D(const Array2D&) = delete;
  Array2D& operator=(const Array2D&) = delete;

  void setSize(int width, int height) override {
    width_ = width;
    height_ = height;
  }

  int allocate() override {
    freeData();
    pixelsPerBlock_ = kPixelsPerBlock;
    size_t n = size_t(unsigned(width_)) * size_t(unsigned(height_));
    if (width_ <= 0 || height_ <= 0) n = 0;
    if (n == 0) return 1;
    size_t count = (n + kPixelsPerBlock - 1) / kPixelsPerBlock;
    if (count > size_t(INT32_MAX)) return 0;
    blocks_ = new T*[count];
    blockCount_ = int(count);
    for (size_t i = 0; i < count; ++i) blocks_[i] = nullptr;
    size_t remaining = n;
    for (size_t i = 0; i < count; ++i) {
      size_t here = remaining < size_t(kPixelsPerBlock) ? remaining : size_t(kPixelsPerBlock);
      blocks_[i] = new (std::nothrow) T[here];
      if (!blocks_[i]) {
        freeData();
        return 0;
      }
      std::memset(static_cast<void*>(blocks_[i]), 0, here * sizeof(T));
      remaining -= here;
    }
    rangeMin_ = AColor(kRangeReset, kRangeReset, kRangeReset, kRangeReset);
    rangeMax_ = AColor(-kRangeReset, -kRangeReset, -kRangeReset, -kRangeReset);
    return 1;
  }

  void freeData() override {
    if (blocks_) {
      for (int i = 0; i < blockCount_; ++i) delete[] blocks_[i];
      delete[] blocks_;
      blocks_ = nullptr;
    }
    blockCount_ = 0;
    pixelsPerBlock_ = 0;
  }

  void setPixelPacked(int x, int y, uint32_t packed) override { setPixel(x, y, unpackColor(packed)); }
  void setPixel(int x, int y, const AColor& c) override {
    widenRange(rangeMin_, rangeMax_, c);
    at(x, y)->set(c);
  }
  void updateRange(const AColor& c) override { widenRange(rangeMin_, rangeMax_, c); }
  void getRange(AColor& minOut, AColor& maxOut) override {
    minOut = rangeMin_;
    maxOut = rangeMax_;
  }
  int isEmpty() override { return blocks_ == nullptr; }
  T* pixelAt(int x, int y) override { return at(x, y); }

  // Block addressing without bounds tests; non-virtual for the lookups and the level build.
  T* at(int x, int y) const {
    size_t index = size_t(unsigned(x)) + size_t(unsigned(y)) * size_t(unsigned(width_));
    return blocks_[index / kPixelsPerBlock] + index % kPixelsPerBlock;
  }
  AColor get(int x, int y) const { return at(x, y)->get(); }
  bool empty() const { return blocks_ == nullptr; }

  int width() const { return width_; }
  int height() const { return height_; }
  int blockCount() const { return blockCount_; }
  int pixelsPerBlock() const { return pixelsPerBlock_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int blockCount_ = 0;
  int pixelsPerBlock_ = 0;
  T** blocks_ = nullptr;
  AColor rangeMin_;
  AColor rangeMax_;
};

}  // namespace NUtils

template <typename T>
using FlatStore = NUtils::Array2D<T, 1048576>;
