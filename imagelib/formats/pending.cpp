// Formats whose readers are not built yet report "format is not supported".
#include "imagelib/formats.h"

using NUtils::ErrorCode;

#define NYRA_PENDING_FORMAT(name)                                                                  \
  ErrorCode name##Info(const char*, ImgFileInfo*) { return MakeImgError(5); }                      \
  ErrorCode name##Load(const char*, ImgBuffer*, ImgFileInfo*) { return MakeImgError(5); }


ErrorCode psdInfo(const char*, ImgFileInfo*) { return MakeImgError(5); }
ErrorCode LoadPSDImage(const char*, const char*, const char*, ImgBuffer*, ImgFileInfo*) { return MakeImgError(5); }
