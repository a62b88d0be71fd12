// Mip-mapped bitmap buffers: level 0 of an image and the smaller levels built from it on demand,
// with nearest, filtered and mip-blended colour lookups.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "imagelib/exrdesc.h"
#include "imagelib/imgbuffer.h"
#include "imagelib/tiled.h"
#include "sdk/utils/errorcode.h"

namespace NUtils {

// Lets callers hold a bitmap without knowing its pixel type, and delete it through this base
// thanks to the virtual destructor. Methods with a body here are optional: MipMapEXRBuf does not
// override setPixel, getPixel or getMemoryUsage, so on it pixel writes are dropped, pixel reads
// give zero colour and alpha, and the usage reads 0.
class BmpFloatBuf {
 public:
  virtual ~BmpFloatBuf() = default;
  virtual void clear() = 0;
  // The untyped pointer is read in the form that suits the concrete pixel type: floats for
  // AColorBmp, 16-bit words for RGB64Bmp, 32-bit words for RGB32Bmp. Nothing in the signature can
  // catch a mismatch, so the caller must pair them correctly.
  virtual ErrorCode setFromPackedPixels(const void* pixels, int width, int height, int reserved) = 0;
  virtual ErrorCode loadFile(const char* path, const char* layerName, const char* alphaName, int reserved,
                             int useWindows) = 0;
  virtual int isTiled() { return 0; }
  virtual void alphaFromIntensity() = 0;
  virtual void initMipLevels() = 0;
  // uv points at two floats and v runs upwards: on a 4x4 image (0, 1) is pixel (0, 0) and (0.999,
  // 0.001) is pixel (3, 3).
  virtual AColor lookupNearest(const float* uv, int tileMode) = 0;
  virtual AColor lookupFiltered(const float* uv, int tileMode) = 0;
  // footprint is the extent of the lookup in uv units, again two floats. On a 1024-pixel side
  // 1/512 spans two pixels and gives an even mix of levels 0 and 1. The smaller levels must have
  // been set up with initMipLevels first.
  virtual AColor lookupMip(const float* uv, const float* footprint, int tileMode) = 0;
  virtual void setSize(int width, int height) = 0;
  virtual int getWidth() = 0;
  virtual int getHeight() = 0;
  virtual int reservedQuery() = 0;
  virtual float getScale() = 0;
  virtual void getRange(AColor& minOut, AColor& maxOut) = 0;
  virtual AColor lookupFilteredWrapped(const float* uv) { return lookupFiltered(uv, 1); }
  virtual void setPixel(int, int, const AColor&) {}
  virtual AColor getPixel(int, int) { return AColor(0.0f, 0.0f, 0.0f, 0.0f); }
  virtual uint64_t getMemoryUsage() { return 0; }
};

class MipMapBmpFloatBuf : public BmpFloatBuf {
 public:
  // Levels run from 0, the full image, to count - 1. The tables returned below stay the property
  // of the buffer: index them below the count and do not free them.
  virtual int getLevelCount() = 0;
  virtual const int* getLevelPixelCounts() = 0;
  virtual const int* getLevelWidths() = 0;
  virtual const int* getLevelHeights() = 0;
  virtual AColor getLevelPixel(int, int, int) { return AColor(0.0f, 0.0f, 0.0f, 0.0f); }
};

// Bicubic filtering switch read once per process from NYRA_TEX_FILTERING (bitmap buffers only).
bool bicubicFiltering();
// Forgets the switch so that the next lookup reads the variable again (tests).
void resetFilteringSwitch();

}  // namespace NUtils

// Level tables shared by both buffer classes.
struct MipLevelTables {
  // Length of the arrays below, which all use the level as index. In a fresh object it is 0 and
  // the arrays are null, so check it before indexing.
  int count = 0;
  std::unique_ptr<int[]> pixelCounts, widths, heights;
  // Non-zero once a level can be read. The flags are atomic because lookups test them without
  // holding a lock.
  std::unique_ptr<std::atomic<int>[]> built;

  void reset(int n);
  void free();
};

// Image and data windows (x, y, width, height).
struct ImageWindows {
  int display[4] = {0, 0, 0, 0};
  int data[4] = {0, 0, 0, 0};
  void setWhole(int width, int height) {
    display[0] = display[1] = data[0] = data[1] = 0;
    display[2] = data[2] = width;
    display[3] = data[3] = height;
  }
};

// Level 0 is held by value in base_, while smaller levels are reached through stores_ and made by
// buildLevel when levelStore first asks for them. lookupFiltered is lookupLevel at level 0, so it
// works on a buffer that has no smaller levels.
template <typename T>
class MipMapBmpBuf final : public NUtils::MipMapBmpFloatBuf {
 public:
  using AColor = NUtils::AColor;
  using Store = FlatStore<T>;

  MipMapBmpBuf() = default;
  ~MipMapBmpBuf() override { clear(); }
  MipMapBmpBuf(const MipMapBmpBuf&) = delete;
  MipMapBmpBuf& operator=(const MipMapBmpBuf&) = delete;

  void clear() override;
  NUtils::ErrorCode setFromPackedPixels(const void* pixels, int width, int height, int reserved) override;
  NUtils::ErrorCode loadFile(const char* path, const char* layerName, const char* alphaName, int reserved,
                             int useWindows) override;
  void alphaFromIntensity() override;
  void initMipLevels() override;
  AColor lookupNearest(const float* uv, int tileMode) override;
  AColor lookupFiltered(const float* uv, int tileMode) override { return lookupLevel(uv, 0, tileMode); }
  AColor lookupMip(const float* uv, const float* footprint, int tileMode) override;
  void setSize(int width, int height) override;
  int getWidth() override { return width_; }
  int getHeight() override { return height_; }
  int reservedQuery() override { return 0; }
  float getScale() override { return scale_; }
  void getRange(AColor& minOut, AColor& maxOut) override { base_.getRange(minOut, maxOut); }
  void setPixel(int x, int y, const AColor& c) override;
  AColor getPixel(int x, int y) override;
  uint64_t getMemoryUsage() override;
  int getLevelCount() override { return levels_.count; }
  const int* getLevelPixelCounts() override { return levels_.pixelCounts.get(); }
  const int* getLevelWidths() override { return levels_.widths.get(); }
  const int* getLevelHeights() override { return levels_.heights.get(); }
  AColor getLevelPixel(int x, int y, int level) override;

  // The filtered lookup at one level (not virtual).
  AColor lookupLevel(const float* uv, int level, int tileMode);

  const ImageWindows& windows() const { return windows_; }
  ImageWindows& windows() { return windows_; }
  Store& base() { return base_; }

 private:
  void resetToOneLevel();
  void buildLevel(int level);
  // The level must lie below levels_.count, as nothing is checked here. The acquire load lets a
  // thread that sees the flag also see the finished pixels, provided buildLevel sets the flag last
  // and with release order. The flag is loaded again after building, so a level that could not be
  // built comes back as nullptr and callers must test for it.
  const Store* levelStore(int level) {
    if (!levels_.built[level].load(std::memory_order_acquire)) buildLevel(level);
    return levels_.built[level].load(std::memory_order_acquire) ? stores_[level] : nullptr;
  }

  Store base_;
  int width_ = 0;
  int height_ = 0;
  float scale_ = 1.0f;
  MipLevelTables levels_;
  // The unique_ptr frees only the array of pointers, not the stores they point at.
  std::unique_ptr<Store*[]> stores_;
  std::mutex levelLock_;
  ImageWindows windows_;
};

// Level 0 is either one flat store or a tiled array whose tiles pass through the cache, and
// record_.tiled tells which. Code that touches pixels has to pick the matching side before it
// reads.
template <typename T>
class MipMapEXRBuf final : public NUtils::MipMapBmpFloatBuf {
 public:
  using AColor = NUtils::AColor;
  using Store = FlatStore<T>;
  using Tiled = NUtils::TiledArray2D<T>;

  // Both pointers are borrowed and must outlive the buffer, since clear() in the destructor still
  // withdraws tiles from the cache. They may be null for flat files, and a null thread source is
  // accepted for tiled ones too.
  MipMapEXRBuf(NUtils::TileCacheInterface* cache, NUtils::ThreadIndexSource* threads)
      : cache_(cache), threads_(threads) {}
  ~MipMapEXRBuf() override { clear(); }
  MipMapEXRBuf(const MipMapEXRBuf&) = delete;
  MipMapEXRBuf& operator=(const MipMapEXRBuf&) = delete;

  void clear() override;
  NUtils::ErrorCode setFromPackedPixels(const void* pixels, int width, int height, int reserved) override;
  NUtils::ErrorCode loadFile(const char* path, const char* layerName, const char* alphaName, int reserved,
                             int useWindows) override;
  int isTiled() override { return record_.tiled ? 1 : 0; }
  void alphaFromIntensity() override;
  void initMipLevels() override;
  AColor lookupNearest(const float* uv, int tileMode) override;
  AColor lookupFiltered(const float* uv, int tileMode) override { return lookupLevel(uv, 0, tileMode); }
  AColor lookupMip(const float* uv, const float* footprint, int tileMode) override;
  void setSize(int width, int height) override;
  int getWidth() override { return width_; }
  int getHeight() override { return height_; }
  int reservedQuery() override { return 0; }
  float getScale() override { return scale_; }
  void getRange(AColor& minOut, AColor& maxOut) override;
  int getLevelCount() override { return levels_.count; }
  const int* getLevelPixelCounts() override { return levels_.pixelCounts.get(); }
  const int* getLevelWidths() override { return levels_.widths.get(); }
  const int* getLevelHeights() override { return levels_.heights.get(); }
  AColor getLevelPixel(int x, int y, int level) override;

  AColor lookupLevel(const float* uv, int level, int tileMode);

  EXRImageRecord& record() { return record_; }
  const ImageWindows& windows() const { return windows_; }
  ImageWindows& windows() { return windows_; }
  Store* base() { return base_; }
  // Gives nullptr at or past the level count, so a buffer without levels never touches the tiled_
  // array. The level must not be negative.
  Tiled* tiledLevel(int level) { return level < levels_.count ? tiled_[level] : nullptr; }

 private:
  // The order matters: base_ starts as null, so it is tested before empty() is called on it.
  bool flatUsable() const { return !record_.tiled && base_ && !base_->empty(); }
  void resetToOneLevel();
  void buildLevel(int level);
  // Follows the same flag protocol as levelStore in the class above, but returns only success,
  // because the level may sit in either stores_ or tiled_. On false the caller must not read the
  // level.
  bool ensureBuilt(int level) {
    if (!levels_.built[level].load(std::memory_order_acquire)) buildLevel(level);
    return levels_.built[level].load(std::memory_order_acquire) != 0;
  }
  AColor readTiled(int level, int x, int y);

  Store* base_ = nullptr;     // flat level 0
  Tiled* tiledBase_ = nullptr;  // tiled level 0 made by setSize
  int width_ = 0;
  int height_ = 0;
  float scale_ = 1.0f;
  MipLevelTables levels_;
  std::unique_ptr<Store*[]> stores_;
  std::unique_ptr<Tiled*[]> tiled_;
  std::mutex levelLock_;
  ImageWindows windows_;
  EXRImageRecord record_;
  NUtils::TileCacheInterface* cache_;
  NUtils::ThreadIndexSource* threads_;
};

// The longer methods are only declared in this header, and these lines make users link against
// instantiations compiled elsewhere. A new pixel type needs its own explicit instantiation next to
// the definitions, or its users will not link.
extern template class MipMapBmpBuf<NUtils::RGB32Bmp>;
extern template class MipMapBmpBuf<NUtils::RGBE32Bmp>;
extern template class MipMapBmpBuf<RGB64Bmp>;
extern template class MipMapBmpBuf<NUtils::AColorBmp>;
extern template class MipMapEXRBuf<AColorEXR>;
