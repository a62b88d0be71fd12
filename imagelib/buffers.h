// The bitmap-buffer factory: the pixel type of a file and the buffer class that holds it.
#pragma once

#include "imagelib/mipmap.h"

// Buffer kinds: 0 8-bit, 1 EXR (float, flat or tiled), 2 shared-exponent, 3 16-bit, 4 float.
enum BitmapBufferKind : int {
  BITMAP_KIND_8BIT = 0,
  BITMAP_KIND_EXR = 1,
  BITMAP_KIND_RGBE = 2,
  BITMAP_KIND_16BIT = 3,
  BITMAP_KIND_FLOAT = 4,
};

// The kind of buffer a file needs; honours NYRA_TEXTURES_LOAD_16BIT_AS_8BIT on every call.
int getBitmapBufferKind(const char* path);
// A new empty buffer of the kind; the cache and thread source go only to EXR buffers.
NUtils::BmpFloatBuf* newBitmapBufferByKind(NUtils::TileCacheInterface* cache, NUtils::ThreadIndexSource* threads,
                                           int kind);
// A new empty buffer of the kind the file needs (the file itself is not loaded).
NUtils::BmpFloatBuf* newBitmapBuffer(NUtils::TileCacheInterface* cache, NUtils::ThreadIndexSource* threads,
                                     const char* path);
