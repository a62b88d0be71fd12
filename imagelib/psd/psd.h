// Photoshop documents: the merged image, or one top-level layer group composited with its blend
// modes, into four 8-bit planes (red, green, blue, alpha) over the whole document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reader result codes: 0 success, 1 cannot open, 2 read error, 4 format error, 5 not supported.
struct PsdError {
  int code;
};

using PsdText = std::u32string;

struct PsdRect {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  int64_t width() const { return int64_t(right) - left; }
  int64_t height() const { return int64_t(bottom) - top; }
  bool empty() const { return width() <= 0 || height() <= 0; }
  bool contains(int64_t row, int64_t column) const {
    return row >= top && row < bottom && column >= left && column < right;
  }
};

struct PsdPlane {
  int16_t id = 0;  // 0, 1, 2 colour; -1 transparency; -2 layer mask; -3 real user mask
  PsdRect rect;
  uint16_t compression = 0;
  int64_t length = 0;    // payload bytes
  long position = 0;     // where the payload starts
  std::vector<uint8_t> data;
};

struct PsdLayerMask {
  bool present = false;
  PsdRect rect;
  uint8_t defaultColour = 0;
  bool disabled = false, inverted = false;
  std::vector<uint8_t> plane;  // 8-bit over rect once decoded
};

struct PsdLayerRecord {
  std::vector<PsdPlane> planes;
  PsdRect rect, group;
  char blend[4] = {'n', 'o', 'r', 'm'};
  uint8_t opacity = 255;
  bool visible = true;
  uint8_t clipping = 0;
  PsdText name;
  int section = 0;  // 0 layer, 1 folder, 2 group end
  PsdLayerRecord* parent = nullptr;
  std::vector<PsdLayerRecord*> members;  // bottom first
  PsdLayerMask mask;
  std::vector<uint8_t> rgba[4];  // red, green, blue, alpha over rect (or group for folders)

  bool isKey(const char* key) const;
  void freePlanes();
};

class PsdDocument {
 public:
  PsdDocument() = default;
  ~PsdDocument();
  PsdDocument(const PsdDocument&) = delete;
  PsdDocument& operator=(const PsdDocument&) = delete;

  // Reads the file and composites the output; returns a reader result code.
  int load(const char* path, const char* layerName, const char* alphaName);
  int width() const { return int(width_); }
  int height() const { return int(height_); }
  // The output at (row, column) as red, green, blue, alpha in 0..1.
  void pixel(int row, int column, float out[4]) const;

  // Header checks shared with the information function; returns a reader result code.
  static int checkHeader(const uint8_t header[26]);

 private:
  friend struct PsdCompositor;
  uint16_t u16();
  uint32_t u32();
  int32_t i32();
  uint8_t u8();
  void readExact(void* buffer, size_t n);
  void seek(long position);
  long tell();
  long fileSize() const { return fileSize_; }

  void readResources();
  void readLayerSection(bool wanted);
  void readLayerInfo(bool replace);
  // Reads the merged image's planes; with decode false only checks that the file holds them.
  void readMergedImage(bool decode = true);
  void decodePlane(PsdPlane& plane, int64_t rows, int64_t bytesPerRow);
  std::vector<uint8_t> toEightBits(const std::vector<uint8_t>& data) const;
  void convertLayer(PsdLayerRecord& layer);
  void toRgb(const std::vector<const uint8_t*>& channels, size_t index, uint8_t rgb[3]) const;
  int colourChannels() const;
  int matchedAlpha() const;  // index of the alpha name among the names, or -1
  void compositeMerged();
  void compositeGroup();

  FILE* file_ = nullptr;
  long fileSize_ = 0;
  uint16_t channels_ = 0, depth_ = 0, mode_ = 0;
  uint32_t height_ = 0, width_ = 0;
  std::vector<uint8_t> palette_;  // 768 bytes when present
  std::vector<PsdLayerRecord> layers_;
  PsdLayerRecord merged_;
  std::vector<PsdText> alphaNames_;
  PsdText layerName_, alphaName_;
  bool composite_ = true;
  std::vector<uint8_t> output_[4];
  PsdRect outRect_;
};

// Blend functions on RGBA floats in 0..1: (backdrop, source) -> result.
using PsdBlendFunc = void (*)(const float* b, const float* s, float* out);
// The function of a 4-character key; "norm" for unknown keys.
PsdBlendFunc psdBlendFunction(const char key[4]);

// UTF-8 text to code points (lead-byte lengths as Photoshop's callers send them).
PsdText psdDecodeUtf8(const char* text);
