// The image library's frame: error results, file information, the loader table, file-type
// detection, the one loading entry and the retrying file open.
#pragma once

#include <cstdio>

#include "imagelib/imgbuffer.h"
#include "sdk/utils/errorcode.h"

namespace NUtils {

enum ImgErrorCode : int {
  IMG_ERROR_NONE = 0,
  IMG_ERROR_CANNOT_OPEN_FILE = 1,
  IMG_ERROR_READING_FILE = 2,
  IMG_ERROR_FILE_FORMAT = 3,
  IMG_ERROR_NO_MEMORY = 4,
  IMG_ERROR_NOT_SUPPORTED = 5,
  IMG_ERROR_INTERNAL = 6,
  IMG_ERROR_WRITING_FILE = 7,
};

}  // namespace NUtils

enum ImgFileType : int {
  IMG_FILE_BMP = 0,
  IMG_FILE_EXR = 1,
  IMG_FILE_HDR = 2,
  IMG_FILE_JPEG = 3,
  IMG_FILE_PIC = 4,
  IMG_FILE_PNG = 5,
  IMG_FILE_SGI = 6,
  IMG_FILE_TGA = 7,
  IMG_FILE_TIFF = 8,
  IMG_FILE_PSD = 9,
};

struct ImgFileInfo {
  int width;
  int height;
  int bitsPerPixel;
  int channels;
  int bytesPerPixel;
  int dataWindow[4];     // x, y, width, height
  int displayWindow[4];  // x, y, width, height
};

using ImgLoadFunc = NUtils::ErrorCode (*)(const char* path, ImgBuffer* sink, ImgFileInfo* info);
using ImgInfoFunc = NUtils::ErrorCode (*)(const char* path, ImgFileInfo* info);

struct ImgLoaderEntry {
  char pattern[32];  // upper-case endings with their dots, separated by "|"
  ImgLoadFunc load;  // null for PSD (loaded through LoadPSDImage)
  ImgInfoFunc info;
  ImgFileType type;
};

struct ImgFormatDesc {
  char extensions[64];  // lower case, separated by ";", no dots
  char description[128];
};

extern const ImgLoaderEntry imageLoaders[10];
extern const ImgFormatDesc imageFormatList[11];

// Texts of the image error codes 0 to 7; "unknown error" for any other code.
const char* GetImgErrorText(int code);
NUtils::ErrorCode MakeImgError(int code);
NUtils::ErrorCode MakeError(const char* source, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Code 1 with the errno value right after a failed open.
NUtils::ErrorCode makeOpenError();

NUtils::ErrorCode LoadImageFile(const char* path, const char* layerName, const char* alphaName, ImgBuffer* sink,
                                ImgFileInfo* info);
NUtils::ErrorCode LoadPSDImage(const char* path, const char* layerName, const char* alphaName, ImgBuffer* sink,
                               ImgFileInfo* info);
int GetImageFileType(const char* path);
int FindImageLoaderByContent(const char* path);
bool MatchFileExtension(const char* path, const char* pattern);

// Opens a file, retrying while the open fails with EINVAL (at most 10 attempts).
FILE* OpenFileRetry(const char* path, const char* mode);
typedef struct tiff TIFF;
TIFF* OpenTiffRetry(const char* path, const char* mode);

// Holds one C file and closes it on every exit.
class ScopedFile {
 public:
  explicit ScopedFile(FILE* f = nullptr) : file_(f) {}
  ~ScopedFile() { close(); }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  bool isNotOpen() const { return file_ == nullptr; }
  void close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }
  FILE* get() const { return file_; }
  operator FILE*() const { return file_; }

 private:
  FILE* file_;
};

// Waits between retries of an open that failed with EINVAL; replaceable for tests.
using RetrySleepFunc = void (*)(int milliseconds);
RetrySleepFunc setRetrySleep(RetrySleepFunc sleep);
// One retry loop for every kind of handle: open() returns null and sets errno on failure.
void* openWithRetry(void* (*open)(const char* path, const char* mode), const char* path, const char* mode);
