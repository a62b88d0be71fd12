// Helpers shared by the image library's tests: a scratch folder, byte files, EXR fixtures made
// with OpenEXR's own writers, and a tile cache that records the calls it gets.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sdk/math/color.h"
#include "imagelib/imgbuffer.h"
#include "imagelib/tiled.h"

namespace imgtest {

// A fresh folder under the system's temporary folder, removed with its files at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);

// Pixel (x, y) of a w x h test pattern: distinct, smooth colours.
NUtils::AColor patternPixel(int x, int y, int w, int h);

struct ExrOptions {
  int tileSize = 0;          // 0: scanline file
  int levelMode = 0;         // Imf::LevelMode when tiled (0 ONE_LEVEL, 1 MIPMAP_LEVELS)
  bool roundUp = false;      // level rounding when tiled
  int dataX = 0, dataY = 0;  // corner of the data window
  bool withAlphaHalf = true;
};

// Writes a w x h RGBA half EXR with patternPixel values (every mip level of a tiled mip-mapped
// file holds the pattern at its own size).
void writeExr(const std::string& path, int w, int h, const ExrOptions& options = {});

// Writes a PNG through libpng: rows of raw samples (big-endian for 16 bits); a palette of RGB
// triples and its alpha bytes for palette images.
void writePng(const std::string& path, int w, int h, int colorType, int depth, const std::vector<uint8_t>& samples,
              const std::vector<uint8_t>& palette = {}, const std::vector<uint8_t>& paletteAlpha = {},
              bool interlaced = false);
// Writes a JPEG through libjpeg with 1, 3 (RGB) or 4 (CMYK, stored inverted as Adobe does) components.
void writeJpeg(const std::string& path, int w, int h, int components, const std::vector<uint8_t>& samples,
               int quality = 100);

// A sink that records what a reader stores and fails the test on any write outside the image.
class RecordingSink : public ImgBuffer {
 public:
  void setSize(int width, int height) override;
  int allocate() override;
  void freeData() override;
  void setPixelPacked(int x, int y, uint32_t packed) override;
  void setPixel(int x, int y, const NUtils::AColor& c) override;

  NUtils::AColor at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  int width = 0, height = 0;
  bool allocated = false;
  int packedWrites = 0, floatWrites = 0, outside = 0;
  std::vector<NUtils::AColor> pixels;
};

// A tile cache that makes every requested tile resident at once and records the calls.
class RecordingTileCache : public NUtils::TileCacheInterface {
 public:
  void registerTile(int t, NUtils::Resource* tile, void* context) override;
  void unregisterTile(int t, NUtils::Resource* tile) override;
  void requestTile(int t, NUtils::Resource* tile) override;
  void makeResident(int t, NUtils::Resource* tile, int flags) override;
  void releaseTile(int t, NUtils::Resource* tile) override;
  int isResident(NUtils::Resource* tile) override;
  void beginRead(int t) override;
  void endRead(int t) override;
  void beginChange(int t, int a, int b) override;
  void endChange(int t) override;

  // Drops every resident tile (the cache's eviction).
  void evictAll();

  std::vector<std::string> calls;
  int loads = 0;
  size_t registered() const { return contexts_.size(); }

 private:
  void log(const char* name, int t);
  std::mutex lock_;
  std::vector<std::pair<NUtils::Resource*, void*>> contexts_;
  std::set<NUtils::Resource*> resident_;
};

class FixedThreadIndex : public NUtils::ThreadIndexSource {
 public:
  explicit FixedThreadIndex(int index) : index_(index) {}
  int getThreadIndex() override { return index_; }

 private:
  int index_;
};

}  // namespace imgtest
