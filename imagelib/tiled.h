// Tiled image levels whose tiles a cache outside the library makes resident on demand.
#pragma once

#include <cstdint>

#include "imagelib/imgbuffer.h"

namespace NUtils {

// The tile cache a tiled buffer's creator supplies. Tiles are the keys; t is the caller's thread
// index (-1 when it has none). A tile stays resident from makeResident (or a nonzero isResident)
// until releaseTile.
class TileCacheInterface {
 public:
  virtual ~TileCacheInterface() = default;
  virtual void registerTile(int t, Resource* tile, void* context) = 0;
  virtual void unregisterTile(int t, Resource* tile) = 0;
  virtual void requestTile(int t, Resource* tile) = 0;
  virtual void makeResident(int t, Resource* tile, int flags) = 0;
  virtual void releaseTile(int t, Resource* tile) = 0;
  virtual int isResident(Resource* tile) = 0;
  virtual void beginRead(int t) = 0;
  virtual void endRead(int t) = 0;
  virtual void beginChange(int t, int a, int b) = 0;
  virtual void endChange(int t) = 0;
};

// Gives the calling thread's index, or -1.
class ThreadIndexSource {
 public:
  virtual ~ThreadIndexSource() = default;
  virtual int getThreadIndex() = 0;
};

template <typename T>
class TiledArray2D;

// One tile of a tiled level; its pixels exist only while it is resident.
template <typename T>
class CTextureTile final : public Resource {
 public:
  CTextureTile(TiledArray2D<T>* owner, int number) : number_(number), owner_(owner) {}
  ~CTextureTile() override { delete[] pixels_; }
  CTextureTile(const CTextureTile&) = delete;
  CTextureTile& operator=(const CTextureTile&) = delete;

  int resourceFlag() override { return 1; }
  int load(int, int, void* context) override;
  int unload(int, int, int) override {
    delete[] pixels_;
    pixels_ = nullptr;
    return owner_->pixelsPerTile() * 16;
  }
  int resourceKind() override { return 4; }

  void clearPixels();
  T* pixels() const { return pixels_; }
  int number() const { return number_; }

 private:
  T* pixels_ = nullptr;
  int number_;
  TiledArray2D<T>* owner_;
};

template <typename T>
class TiledArray2D final : public ImgBufferEx<T> {
 public:
  TiledArray2D() : rangeMin_(0, 0, 0, 0), rangeMax_(0, 0, 0, 0) {}
  ~TiledArray2D() override { freeData(); }
  TiledArray2D(const TiledArray2D&) = delete;
  TiledArray2D& operator=(const TiledArray2D&) = delete;

  void setSize(int width, int height) override {
    width_ = width;
    height_ = height;
  }
  int allocate() override { return 1; }
  void freeData() override {
    if (tiles_) {
      for (int i = 0; i < tileCount_; ++i) delete tiles_[i];
      delete[] tiles_;
      tiles_ = nullptr;
    }
    tileCount_ = 0;
    pixelsPerTile_ = 0;
  }
  void setPixelPacked(int x, int y, uint32_t packed) override { setPixel(x, y, unpackColor(packed)); }
  void setPixel(int x, int y, const AColor& c) override {
    widenRange(rangeMin_, rangeMax_, c);
    pixelAt(x, y)->set(c);
  }
  void updateRange(const AColor& c) override { widenRange(rangeMin_, rangeMax_, c); }
  void getRange(AColor& minOut, AColor& maxOut) override {
    minOut = rangeMin_;
    maxOut = rangeMax_;
  }
  int isEmpty() override { return tiles_ == nullptr; }
  T* pixelAt(int x, int y) override {
    CTextureTile<T>* tile = tileAt(x, y);
    return tile->pixels() + (x % tileWidth_) + tileWidth_ * (y % tileHeight_);
  }

  void setTileLayout(int tileWidth, int tileHeight, int level) {
    tileWidth_ = tileWidth;
    tileHeight_ = tileHeight;
    level_ = level;
  }

  // Makes one tile per tile position and registers each with the cache.
  void createTiles(TileCacheInterface* cache, int t, void* context) {
    freeData();
    if (width_ <= 0 || height_ <= 0 || tileWidth_ <= 0 || tileHeight_ <= 0) return;
    pixelsPerTile_ = tileWidth_ * tileHeight_;
    tilesAcross_ = (width_ + tileWidth_ - 1) / tileWidth_;
    tilesDown_ = (height_ + tileHeight_ - 1) / tileHeight_;
    int count = tilesAcross_ * tilesDown_;
    tiles_ = new CTextureTile<T>*[count];
    for (int i = 0; i < count; ++i) tiles_[i] = nullptr;
    tileCount_ = count;
    if (t != -1) cache->beginChange(t, 0, 0);
    for (int i = 0; i < count; ++i) {
      tiles_[i] = new CTextureTile<T>(this, i);
      cache->registerTile(t, tiles_[i], context);
    }
    if (t != -1) cache->endChange(t);
    rangeMin_ = AColor(kRangeReset, kRangeReset, kRangeReset, kRangeReset);
    rangeMax_ = AColor(-kRangeReset, -kRangeReset, -kRangeReset, -kRangeReset);
  }

  // Unregisters every tile from the cache.
  void removeTiles(TileCacheInterface* cache) {
    if (!tiles_) return;
    cache->beginChange(0, 0, 0);
    for (int i = 0; i < tileCount_; ++i) cache->unregisterTile(0, tiles_[i]);
    cache->endChange(0);
  }

  CTextureTile<T>* tileAt(int x, int y) const {
    return tiles_[x / tileWidth_ + (y / tileHeight_) * tilesAcross_];
  }

  int width() const { return width_; }
  int height() const { return height_; }
  int tileCount() const { return tileCount_; }
  int level() const { return level_; }
  int pixelsPerTile() const { return pixelsPerTile_; }
  int tileWidth() const { return tileWidth_; }
  int tileHeight() const { return tileHeight_; }
  int tilesAcross() const { return tilesAcross_; }
  int tilesDown() const { return tilesDown_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int tileCount_ = 0;
  int level_ = 0;
  int pixelsPerTile_ = 0;
  int tileWidth_ = 0;
  int tileHeight_ = 0;
  int tilesAcross_ = 0;
  int tilesDown_ = 0;
  CTextureTile<T>** tiles_ = nullptr;
  AColor rangeMin_;
  AColor rangeMax_;
};

// Reads tile (tileX, tileY) of the store's level into the store; false when the read failed. The
// format that supplies tiles defines it; context is what the tiles were registered with.
bool readTile(void* context, TiledArray2D<AColorEXR>& store, int tileX, int tileY, int level);

template <typename T>
int CTextureTile<T>::load(int, int, void* context) {
  if (pixels_) return 0;
  int count = owner_->pixelsPerTile();
  pixels_ = new T[size_t(count)];
  clearPixels();
  int across = owner_->tilesAcross();
  if (!readTile(context, *owner_, number_ % across, number_ / across, owner_->level())) clearPixels();
  return count * 16;
}

template <typename T>
void CTextureTile<T>::clearPixels() {
  if (pixels_) std::memset(static_cast<void*>(pixels_), 0, size_t(owner_->pixelsPerTile()) * sizeof(T));
}

}  // namespace NUtils
