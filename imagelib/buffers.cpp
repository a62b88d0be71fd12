/*
 * Maps an image file to an empty pixel buffer in two steps: the file type, and for PNG and TIFF
 * the reported bits per channel, give a kind, and the kind decides which class to allocate. The
 * caller receives the raw pointer; no copy of it is kept here.
 */
#include "imagelib/buffers.h"

#include <cstdlib>
#include <new>

#include "imagelib/formats.h"

int getBitmapBufferKind(const char* path) {
  const char* env = std::getenv("NYRA_TEXTURES_LOAD_16BIT_AS_8BIT");
  bool sixteenAsEight = env && env[0] == '1';
  int type = GetImageFileType(path);
  switch (type) {
    case -1:
    case IMG_FILE_BMP:
    case IMG_FILE_JPEG:
    case IMG_FILE_TGA:
    case IMG_FILE_PSD:
      return BITMAP_KIND_8BIT;
    case IMG_FILE_EXR:
      return BITMAP_KIND_EXR;
    case IMG_FILE_PNG: {
      ImgFileInfo info{};
      if (pngInfo(path, &info).getCodeAt(0) == 0 && info.channels > 0 &&
          unsigned(info.bitsPerPixel) / unsigned(info.channels) == 16 && !sixteenAsEight)
        return BITMAP_KIND_16BIT;
      return BITMAP_KIND_8BIT;
    }
    case IMG_FILE_TIFF: {
      ImgFileInfo info{};
      // Failed info or no channels means RGBE here, where PNG falls back to 8-bit; the channel
      // test also keeps the division below from dividing by zero.
      if (tiffInfo(path, &info).getCodeAt(0) != 0 || info.channels <= 0) return BITMAP_KIND_RGBE;
      // 48 bits over 3 channels give 16; a depth such as 4 matches no test below and ends as RGBE.
      unsigned b = unsigned(info.bitsPerPixel) / unsigned(info.channels);
      if (b >= 32) return BITMAP_KIND_FLOAT;
      if (b == 16 && !sixteenAsEight) return BITMAP_KIND_16BIT;
      if (b == 8 || b == 16) return BITMAP_KIND_8BIT;
      return BITMAP_KIND_RGBE;
    }
    default:
      return BITMAP_KIND_RGBE;
  }
}

NUtils::BmpFloatBuf* newBitmapBufferByKind(NUtils::TileCacheInterface* cache, NUtils::ThreadIndexSource* threads,
                                           int kind) {
  // A failed allocation of the object yields null, and an unknown kind gets the EXR buffer.
  switch (kind) {
    case BITMAP_KIND_8BIT:
      return new (std::nothrow) MipMapBmpBuf<NUtils::RGB32Bmp>;
    case BITMAP_KIND_RGBE:
      return new (std::nothrow) MipMapBmpBuf<NUtils::RGBE32Bmp>;
    case BITMAP_KIND_16BIT:
      return new (std::nothrow) MipMapBmpBuf<RGB64Bmp>;
    case BITMAP_KIND_FLOAT:
      return new (std::nothrow) MipMapBmpBuf<NUtils::AColorBmp>;
    default:
      return new (std::nothrow) MipMapEXRBuf<AColorEXR>(cache, threads);
  }
}

NUtils::BmpFloatBuf* newBitmapBuffer(NUtils::TileCacheInterface* cache, NUtils::ThreadIndexSource* threads,
                                     const char* path) {
  return newBitmapBufferByKind(cache, threads, getBitmapBufferKind(path));
}
