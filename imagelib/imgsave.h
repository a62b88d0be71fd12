// Saving float images: one writer per format beside its reader in formats/, chosen by file type.
#pragma once

#include <cstddef>

#include "sdk/utils/errorcode.h"

// What a writer stores: width x height pixels of `channels` floats (3: RGB, 4: RGBA), rows top to
// bottom, each pixel `channels` floats after the one before.
struct ImgFloatImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  const float* pixels = nullptr;

  const float* pixel(int x, int y) const { return pixels + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels); }
  bool hasAlpha() const { return channels == 4; }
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
// Images the format cannot hold, PSD, a file that cannot be created or written answer an error
// with a message.
NUtils::ErrorCode SaveImageFile(const char* path, int type, const ImgFloatImage& image);
