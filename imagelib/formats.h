// Information, load and save functions of every image format the loader table names (PSD is
// only read).
#pragma once

#include "imagelib/imglib.h"
#include "imagelib/imgsave.h"

#define NYRA_IMAGE_FORMAT(name)                                                        \
  NUtils::ErrorCode name##Info(const char* path, ImgFileInfo* info);                   \
  NUtils::ErrorCode name##Load(const char* path, ImgBuffer* sink, ImgFileInfo* info);  \
  NUtils::ErrorCode name##Save(const char* path, const ImgFloatImage& image);

NYRA_IMAGE_FORMAT(png)
NYRA_IMAGE_FORMAT(tga)
NYRA_IMAGE_FORMAT(jpeg)
NYRA_IMAGE_FORMAT(bmp)
NYRA_IMAGE_FORMAT(exr)
NYRA_IMAGE_FORMAT(hdr)
NYRA_IMAGE_FORMAT(sgi)
NYRA_IMAGE_FORMAT(pic)
NYRA_IMAGE_FORMAT(tiff)

#undef NYRA_IMAGE_FORMAT

NUtils::ErrorCode psdInfo(const char* path, ImgFileInfo* info);
