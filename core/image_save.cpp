#include "core/image_save.h"

#include <cstring>

#include "imagelib/imglib.h"
#include "imagelib/nrimg.h"
#include "sdk/utils/stream.h"

namespace NUtils {

namespace {

constexpr const char* kSource = "saveImage";

// The suffixes written through the image library and the file type each names.
struct SavedSuffix {
  const char* suffix;
  ImgFileType type;
};
constexpr SavedSuffix kLibrarySuffixes[] = {
    {"png", IMG_FILE_PNG},  {"bmp", IMG_FILE_BMP},   {"tga", IMG_FILE_TGA},  {"hdr", IMG_FILE_HDR},
    {"sgi", IMG_FILE_SGI},  {"rgb", IMG_FILE_SGI},   {"rgba", IMG_FILE_SGI}, {"jpg", IMG_FILE_JPEG},
    {"jpeg", IMG_FILE_JPEG}, {"exr", IMG_FILE_EXR},  {"pic", IMG_FILE_PIC},  {"tif", IMG_FILE_TIFF},
    {"tiff", IMG_FILE_TIFF},
};

const SavedSuffix* librarySuffix(const std::string& s) {
  for (const SavedSuffix& k : kLibrarySuffixes)
    if (s == k.suffix) return &k;
  return nullptr;
}

// A tag file: the image information (width, height, pixel aspect 1), the colour as a
// three-float channel and, with four channels, the alpha as a float channel; zlib payloads.
ErrorCode writeNrimg(const char* path, int w, int h, int channels, const float* pixels) {
  const int64_t count = int64_t(w) * h;
  BlockBuffer colour, alpha;
  if (!colour.init(count, 12, 1 << 20) || (channels == 4 && !alpha.init(count, 4, 1 << 20)))
    return ErrorCode(kSource, 2, "No memory for the image of \"%s\"", path);
  for (int64_t i = 0; i < count; i++) {
    std::memcpy(colour.element(i), pixels + i * channels, 12);
    if (channels == 4) std::memcpy(alpha.element(i), pixels + i * channels + 3, 4);
  }
  PFileStream stream;
  if (stream.openForWrite(path, 0) != 0) return ErrorCode(kSource, 3, "Cannot create the file \"%s\"", path);
  RIFile file;
  ErrorCode e = file.create(&stream, true);
  const float aspect = 1.0f;
  uint32_t aspectBits;
  std::memcpy(&aspectBits, &aspect, 4);
  if (e.getCodeAt(0) == 0) e = file.WriteTagHeader(256, 0, uint32_t(w), uint32_t(h), aspectBits, 0, 0, 0, 0, 0);
  if (e.getCodeAt(0) == 0) e = file.WTChan(colour, 2, 0, 0, uint32_t(w), uint32_t(h), 0, 0, 0);
  if (e.getCodeAt(0) == 0 && channels == 4) e = file.WTChan(alpha, 1, 0, 0, uint32_t(w), uint32_t(h), 0, 0, 0);
  const bool closed = stream.close() == 0;
  if (e.error() && e.getCodeAt(0) != 0) {
    ErrorCode wrapped(e, kSource, 3, "Cannot write \"%s\"", path);
    return wrapped;
  }
  if (!closed) return ErrorCode(kSource, 3, "Cannot write the file \"%s\"", path);
  return ErrorCode();
}

}  // namespace

std::string imageFileSuffix(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* dot = std::strrchr(name, '.');
  if (!dot || dot == name) return std::string();
  std::string s(dot + 1);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool isSavedImageSuffix(const std::string& s) { return s == "nrimg" || librarySuffix(s) != nullptr; }

ErrorCode saveImageFile(const char* path, int width, int height, int channels, const float* pixels) {
  if (!path || !*path) return ErrorCode(kSource, 1, "No file name");
  if (width <= 0 || height <= 0 || !pixels) return ErrorCode(kSource, 2, "No image to save to \"%s\"", path);
  if (channels != 3 && channels != 4) return ErrorCode(kSource, 2, "Cannot save %d channels", channels);
  const std::string suffix = imageFileSuffix(path);
  if (!isSavedImageSuffix(suffix))
    return ErrorCode(kSource, 1, "Unknown image file format \"%s\" of \"%s\"", suffix.c_str(), path);
  if (suffix == "nrimg") return writeNrimg(path, width, height, channels, pixels);
  const ImgFloatImage image{width, height, channels, pixels};
  ErrorCode e = SaveImageFile(path, librarySuffix(suffix)->type, image);
  if (!e.error()) return e;
  ErrorCode wrapped(e, kSource, 3, "Cannot write \"%s\"", path);
  return wrapped;
}

}  // namespace NUtils
