// Saving float images: one writer per format beside its reader in formats/, chosen by file type.
#pragma once

#include <cstddef>
#include <vector>

#include "sdk/utils/errorcode.h"

// Rows of an image that a writer reads a band at a time instead of from one block of pixels (a
// frame buffer that stays shared while it is saved).
class ImgRowSource {
 public:
  virtual ~ImgRowSource() = default;
  // Copies rows [first, first + count) into out: `channels` floats a pixel, the rows one after
  // another. False when they cannot be read any more (the image changed), which fails the save.
  virtual bool readRows(int first, int count, float* out) = 0;
};

// What a writer stores: width x height pixels of `channels` floats (3: RGB, 4: RGBA), rows top to
// bottom, each pixel `channels` floats after the one before; held in `pixels`, or read from
// `source` when there are no pixels.
struct ImgFloatImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  const float* pixels = nullptr;
  ImgRowSource* source = nullptr;

  const float* pixel(int x, int y) const { return pixels + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels); }
  bool hasAlpha() const { return channels == 4; }
};

// The rows of an image as a writer reads them: straight from its pixels, or a band of rows at a
// time from its source. The band's storage is taken at construction (std::bad_alloc there), so
// that reading rows allocates nothing; the rows of a source that fails read as zeros.
class ImgRows {
 public:
  // Bytes of floats a band holds unless asked for more rows.
  static constexpr size_t kBandBytes = size_t(4) << 20;

  // A band of bandRows rows (0: as many as kBandBytes hold), at least one, at most the image.
  explicit ImgRows(const ImgFloatImage& image, int bandRows = 0);
  ImgRows(const ImgRows&) = delete;
  ImgRows& operator=(const ImgRows&) = delete;

  int bandRows() const { return bandRows_; }
  // Row y (0 <= y < height). A row outside the band read last reads the band that starts at it,
  // or, for a row above that band (a writer going bottom up), the band that ends at it.
  const float* row(int y);
  // Makes rows [first, end) resident at once (at most bandRows()), for threads that then read
  // them through resident().
  void load(int first, int end);
  const float* resident(int y) const;

 private:
  const ImgFloatImage& image_;
  int bandRows_ = 1;
  std::vector<float> band_;
  int first_ = 0, end_ = 0;
};

namespace NUtils {

// A colour component as the 8-bit files store it and the frame buffer window shows it: 0 .. 1
// rounded to the nearest of 0 .. 255, NaN as 0.
unsigned char imageByte(float v);

}  // namespace NUtils

// Writes the image to path in the format `type` (an ImgFileType of imglib.h):
// - PNG, TGA and SGI: 8 bits a component, RGB or RGBA; BMP: 8-bit RGB; JPEG: RGB at quality 95
//   without chroma subsampling; PIC: 8-bit RGBA (alpha 1 for three channels). 8-bit components
//   are imageByte of the floats.
// - TIFF: 32-bit float RGB or RGBA; EXR: through WriteEXRFile and its settings; HDR: Radiance
//   RGBE of the colour, negatives and NaN as 0.
// A fourth channel is stored as unassociated alpha: the colours as given, never divided by it.
// Writers take the rows a band at a time, so that a save holds no copy of the image. Images the
// format cannot hold, PSD, a file that cannot be created or written, a source whose rows cannot
// be read and memory that runs out answer an error with a message (with the system's reason for
// a file).
NUtils::ErrorCode SaveImageFile(const char* path, int type, const ImgFloatImage& image);
