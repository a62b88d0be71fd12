/*
 * Picks a reader for an image file and runs it, first by the path's ending and then, if that
 * brings no success, by the first bytes of the content. Both ways end in a row number of
 * imageLoaders, which LoadImageFile hands to loadWithRow; pixels go into the caller's sink and
 * failures come back as ErrorCode values. openWithRetry stands apart from this path: it repeats an
 * open that fails with EINVAL and waits through the replaceable retrySleep.
 */
#include "imagelib/imglib.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <thread>

#include "imagelib/formats.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/input_file.h"

using NUtils::ErrorCode;

// LoadImageFile tries the endings in row order. Row numbers are not ImgFileType values: BMP is row
// 3 but type 0. PNG has to stay in row 0, because FindImageLoaderByContent answers 0 for it
// without a search.
const ImgLoaderEntry imageLoaders[10] = {
    {".PNG", pngLoad, pngInfo, IMG_FILE_PNG},
    {".TGA", tgaLoad, tgaInfo, IMG_FILE_TGA},
    {".JPG|.JPEG|.JPE", jpegLoad, jpegInfo, IMG_FILE_JPEG},
    {".BMP", bmpLoad, bmpInfo, IMG_FILE_BMP},
    {".EXR", exrLoad, exrInfo, IMG_FILE_EXR},
    {".HDR", hdrLoad, hdrInfo, IMG_FILE_HDR},
    {".SGI|.RGB|.RGBA", sgiLoad, sgiInfo, IMG_FILE_SGI},
    {".PIC", picLoad, picInfo, IMG_FILE_PIC},
    {".TIF|.TIFF", tiffLoad, tiffInfo, IMG_FILE_TIFF},
    {".PSD", nullptr, psdInfo, IMG_FILE_PSD},
};

const ImgFormatDesc imageFormatList[11] = {
    {"png", "Portable Network Graphics (*.png)"},
    {"bmp", "Windows bitmap (*.bmp)"},
    {"tga", "Targa image file (*.tga)"},
    {"hdr", "Radiance High-Dynamic Range image (*.hdr)"},
    {"sgi;rgb;rgba", "Silicon Graphics (*.sgi, *.rgb, *.rgba)"},
    {"jpg;jpeg", "JPEG image file (*.jpg, *.jpeg)"},
    {"exr", "OpenEXR image file (*.exr)"},
    {"pic", "Softimage PICT file (*.pic)"},
    {"tif;tiff", "Tagged image file format (*.tif, *.tiff)"},
    {"psd", "Photoshop (*.psd)"},
    {"nrimg", "Nyra image file (*.nrimg)"},
};

const char* GetImgErrorText(int code) {
  // Indexed by code, so the order has to follow ImgErrorCode.
  static const char* const texts[] = {"no error",
                                      "cannot open file",
                                      "error reading file",
                                      "error in file format",
                                      "cannot allocate memory",
                                      "format is not supported",
                                      "internal error",
                                      "error writing file"};
  if (code < 0 || code >= int(sizeof(texts) / sizeof(texts[0]))) return "unknown error";
  return texts[code];
}

const char* NUtils::ErrorCode::getImgErrorText() const { return GetImgErrorText(getCodeAt(0)); }

ErrorCode MakeImgError(int code) {
  if (code == 0) return ErrorCode();
  return ErrorCode(nullptr, code, "%s", GetImgErrorText(code));
}

ErrorCode MakeError(const char* source, int code, const char* format, ...) {
  ErrorCode e;
  va_list args;
  va_start(args, format);
  e.addErrorV(source, code, format, args);
  va_end(args);
  return e;
}

ErrorCode makeOpenError() {
  // Copied before anything else runs, since building the result may change errno.
  int err = errno;
  // The second value is the system's own error; on this platform it is errno as well.
  return ErrorCode("makeOpenError", 1, "Failed to open file: %i (%i)", err, err);
}

bool MatchFileExtension(const char* path, const char* pattern) {
  if (!path || !pattern) return false;
  size_t pathLen = std::strlen(path);
  const char* alt = pattern;
  while (true) {
    const char* end = std::strchr(alt, '|');
    size_t len = end ? size_t(end - alt) : std::strlen(alt);
    // The strict length test wants at least one character before the ending, so ".png" alone does
    // not match ".PNG". For "x.jpeg" the alternative ".JPEG" is compared with the 5 characters
    // from offset 1, ignoring case.
    if (len > 0 && pathLen > len && strncasecmp(path + pathLen - len, alt, len) == 0) return true;
    if (!end) return false;
    alt = end + 1;
  }
}

namespace {

int rowOfType(int type) {
  for (int i = 0; i < 10; ++i)
    if (imageLoaders[i].type == type) return i;
  return -1;
}

int be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
long be32(const unsigned char* p) {
  return long((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

// Reads b at fixed offsets up to 25, partly before n is tested, so the caller must pass a
// zero-filled buffer of at least 26 bytes even for a shorter file. Exact signatures go first; TGA,
// recognised only by plausible header fields, comes after them.
int detectType(const unsigned char* b, size_t n) {
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(b, png, 8) == 0) return IMG_FILE_PNG;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] >= 0xC0) return IMG_FILE_JPEG;
  if (b[0] == 'B' && b[1] == 'M') return IMG_FILE_BMP;
  if (b[0] == 0x76 && b[1] == 0x2F && b[2] == 0x31 && b[3] == 0x01) return IMG_FILE_EXR;
  if (b[0] == '#' && b[1] == '?') return IMG_FILE_HDR;
  if (b[0] == 0x01 && b[1] == 0xDA) return IMG_FILE_SGI;
  if (b[0] == 0x53 && b[1] == 0x80 && b[2] == 0xF6 && b[3] == 0x34) return IMG_FILE_PIC;
  if ((b[0] == 'I' && b[1] == 'I' && b[2] == 0x2A && b[3] == 0) || (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 0x2A))
    return IMG_FILE_TIFF;
  if (n < 18) return -1;
  {
    int type = b[2];
    // Little-endian and signed: sizes above 32767 turn negative and fail the test below.
    int16_t width = int16_t(b[12] | (b[13] << 8));
    int16_t height = int16_t(b[14] | (b[15] << 8));
    int bits = b[16];
    bool typeOk = type == 0 || type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    // Depths above 8 must be whole bytes: 24 passes, 15 does not.
    if (typeOk && width > 0 && height > 0 && (bits <= 8 || bits % 8 == 0)) return IMG_FILE_TGA;
  }
  if (n < 26) return -1;
  if (std::memcmp(b, "8BPS", 4) == 0 && be16(b + 4) == 1) {
    int channels = be16(b + 12);
    long height = be32(b + 14), width = be32(b + 18);
    int depth = be16(b + 22), mode = be16(b + 24);
    bool ok = channels >= 1 && channels <= 56 && height >= 1 && height <= 30000 && width >= 1 && width <= 30000 &&
              (depth == 1 || depth == 8 || depth == 16 || depth == 32) &&
              (mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 7 || mode == 8 || mode == 9);
    if (ok) return IMG_FILE_PSD;
  }
  return -1;
}

ErrorCode loadWithRow(int row, const char* path, const char* layerName, const char* alphaName, ImgBuffer* sink,
                      ImgFileInfo* info) {
  // The PSD row has a null load pointer and must not reach the call below. The two names go to the
  // PSD reader only; other formats ignore them.
  if (imageLoaders[row].type == IMG_FILE_PSD) return LoadPSDImage(path, layerName, alphaName, sink, info);
  return imageLoaders[row].load(path, sink, info);
}

void defaultRetrySleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
RetrySleepFunc retrySleep = defaultRetrySleep;

}  // namespace

int FindImageLoaderByContent(const char* path) {
  if (!path) return -1;
  FILE* f = NUtils::openInputStream(path);
  if (!f) return -1;
  unsigned char buffer[1024] = {};
  size_t n = std::fread(buffer, 1, sizeof(buffer), f);
  std::fclose(f);
  if (n == 0) return -1;
  int type = detectType(buffer, n);
  if (type == IMG_FILE_PNG) return 0;
  return type < 0 ? -1 : rowOfType(type);
}

int GetImageFileType(const char* path) {
  int row = FindImageLoaderByContent(path);
  return row < 0 ? -1 : imageLoaders[row].type;
}

ErrorCode LoadImageFile(const char* path, const char* layerName, const char* alphaName, ImgBuffer* sink,
                        ImgFileInfo* info) {
  // Cleared before the first possible return, so a failed open leaves zeros and not the caller's
  // old values.
  if (info) *info = ImgFileInfo{};
  struct stat st;
  if (!path || stat(path, &st) != 0) return MakeError("LoadImageFile", 1, "Failed to open file: no such file");
  // Every reader opens regular files only; this only gives the reason first.
  if (!S_ISREG(st.st_mode)) return MakeError("LoadImageFile", 1, "Failed to open file: not a regular file");
  int tried = -1;
  ErrorCode result;
  for (int row = 0; row < 10; ++row) {
    if (MatchFileExtension(path, imageLoaders[row].pattern)) {
      tried = row;
      result = loadWithRow(row, path, layerName, alphaName, sink, info);
      break;
    }
  }
  if (tried >= 0 && result.getCodeAt(0) == 0) return result;
  // Reached when no ending matched or the reader it chose failed. Unrecognised content answers
  // code 3 in place of that reader's error; content that leads to the same row returns the first
  // error, as the same reader has already run.
  int row = FindImageLoaderByContent(path);
  if (row < 0) return MakeImgError(3);
  if (row == tried) return result;
  return loadWithRow(row, path, layerName, alphaName, sink, info);
}

RetrySleepFunc setRetrySleep(RetrySleepFunc sleep) {
  RetrySleepFunc previous = retrySleep;
  retrySleep = sleep ? sleep : defaultRetrySleep;
  return previous;
}

void* openWithRetry(void* (*open)(const char*, const char*), const char* path, const char* mode) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Cleared so that an open failing without setting errno is not retried because of an old
    // EINVAL.
    errno = 0;
    void* handle = open(path, mode);
    if (handle) return handle;
    if (errno != EINVAL) return nullptr;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    // 5000 ms less 4.7 ms for each millisecond into the clock's current second: 0 gives 5000, 500
    // gives 2650, 999 gives 304. The tenth failure is followed by a wait too.
    int wait = int((5000000 - 4700 * (ms % 1000)) / 1000);
    // The sleep may change errno, which a caller can still read after the null result.
    int saved = errno;
    retrySleep(wait);
    errno = saved;
  }
  return nullptr;
}

FILE* OpenFileRetry(const char* path, const char* mode) {
  // The lambda captures nothing, so it converts to the plain function pointer openWithRetry takes.
  return static_cast<FILE*>(openWithRetry(
      [](const char* p, const char* m) -> void* { return NUtils::openInputStream(p, nullptr, m); }, path, mode));
}
