#include "imagelib/imgsave.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "imagelib/formats.h"
#include "imagelib/imglib.h"
#include "imagelib/formats/writing.h"

using NUtils::ErrorCode;

unsigned char NUtils::imageByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<unsigned char>(std::lround(v * 255.0f));
}

void ByteRow::beFloat(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  be32(v);
}

void ByteRow::text(const char* s) { bytes.insert(bytes.end(), s, s + std::strlen(s)); }

OutputFile::OutputFile(const char* source, const char* path) : source_(source), path_(path) {
  errno = 0;
  file_ = std::fopen(path, "wb");
  if (!file_) openErrno_ = errno;
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

ErrorCode OutputFile::openError() const {
  if (file_) return ErrorCode();
  return MakeError(source_, NUtils::IMG_ERROR_CANNOT_OPEN_FILE, "Cannot create the file \"%s\": %s", path_,
                   std::strerror(openErrno_));
}

void OutputFile::write(const void* data, size_t n) {
  if (!file_ || writeErrno_ || n == 0) return;
  errno = 0;
  if (std::fwrite(data, 1, n, file_) != n) writeErrno_ = errno ? errno : EIO;
}

ErrorCode OutputFile::finish(const char* libraryError) {
  if (!file_) return openError();
  errno = 0;
  if (std::fclose(file_) != 0 && !writeErrno_) writeErrno_ = errno ? errno : EIO;
  file_ = nullptr;
  if (libraryError)
    return MakeError(source_, NUtils::IMG_ERROR_WRITING_FILE, "Cannot write the file \"%s\": %s", path_, libraryError);
  if (writeErrno_)
    return MakeError(source_, NUtils::IMG_ERROR_WRITING_FILE, "Cannot write the file \"%s\": %s", path_,
                     std::strerror(writeErrno_));
  return ErrorCode();
}

void byteRow(const ImgFloatImage& image, int y, const int* order, int n, uint8_t* out) {
  const float* p = image.pixel(0, y);
  for (int x = 0; x < image.width; ++x, p += image.channels)
    for (int i = 0; i < n; ++i) *out++ = order[i] < image.channels ? NUtils::imageByte(p[order[i]]) : 255;
}

ErrorCode imageTooLarge(const char* source, const char* format, const ImgFloatImage& image) {
  return MakeError(source, NUtils::IMG_ERROR_NOT_SUPPORTED, "Image too large for %s: %d x %d", format, image.width,
                   image.height);
}

ErrorCode SaveImageFile(const char* path, int type, const ImgFloatImage& image) {
  if (!path || !*path) return MakeError("SaveImageFile", NUtils::IMG_ERROR_CANNOT_OPEN_FILE, "No file name");
  if (image.width <= 0 || image.height <= 0 || !image.pixels || (image.channels != 3 && image.channels != 4))
    return MakeError("SaveImageFile", NUtils::IMG_ERROR_INTERNAL, "No image to save to \"%s\"", path);
  using Writer = ErrorCode (*)(const char*, const ImgFloatImage&);
  static const std::pair<int, Writer> kWriters[] = {
      {IMG_FILE_BMP, bmpSave}, {IMG_FILE_EXR, exrSave}, {IMG_FILE_HDR, hdrSave},
      {IMG_FILE_JPEG, jpegSave}, {IMG_FILE_PIC, picSave}, {IMG_FILE_PNG, pngSave},
      {IMG_FILE_SGI, sgiSave}, {IMG_FILE_TGA, tgaSave}, {IMG_FILE_TIFF, tiffSave},
  };
  for (const auto& [t, save] : kWriters)
    if (t == type) return save(path, image);
  return MakeError("SaveImageFile", NUtils::IMG_ERROR_NOT_SUPPORTED, "No writer for the file type of \"%s\"", path);
}
