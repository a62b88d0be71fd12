// Image files for tests, written with the formats' own libraries, and a scratch folder: what the
// image library's tests and the image textures' tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/math/color.h"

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

}  // namespace imgtest
