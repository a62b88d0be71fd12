/*
 * Saves a float image by checking it, picking the writer for its type and handing the image over.
 * The rest serves the writers: ImgRows gives out rows from memory or, band by band, from a source,
 * and OutputFile is a stream over a file descriptor that keeps the first system error. Failures
 * surface at the end: finish reports a failed write, and SaveImageFile asks its row source about
 * failed reads once the writer has returned.
 */
#include "imagelib/imgsave.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "imagelib/formats.h"
#include "imagelib/imglib.h"
#include "imagelib/formats/writing.h"

using NUtils::ErrorCode;

unsigned char NUtils::imageByte(float v) {
  // Written as a negation so that NaN, which fails the comparison, also gives 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // A half rounds away from zero: 0.5 gives 127.5 and so 128.
  return static_cast<unsigned char>(std::lround(v * 255.0f));
}

void ByteRow::beFloat(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  be32(v);
}

void ByteRow::text(const char* s) { bytes.insert(bytes.end(), s, s + std::strlen(s)); }

// The file's stream writes through these, so that the system's reason for the first write that
// fails is kept, whichever code (a library's included) wrote through the stream.
ssize_t OutputFile::cookieWrite(void* cookie, const char* data, size_t n) {
  auto* self = static_cast<OutputFile*>(cookie);
  // write may take fewer bytes than offered, so the loop goes on from where it stopped.
  for (size_t done = 0; done < n;) {
    const ssize_t put = ::write(self->fd_, data + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A return of 0 sets no errno, hence EIO; an earlier reason is not overwritten.
      if (!self->writeErrno_) self->writeErrno_ = put < 0 ? errno : EIO;
      // A cookie write function reports failure as 0, not as a negative number.
      return 0;
    }
    done += size_t(put);
  }
  return ssize_t(n);
}

int OutputFile::cookieSeek(void* cookie, off64_t* offset, int whence) {
  auto* self = static_cast<OutputFile*>(cookie);
  const off64_t at = ::lseek64(self->fd_, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int OutputFile::cookieClose(void* cookie) {
  auto* self = static_cast<OutputFile*>(cookie);
  const int fd = self->fd_;
  // Cleared before the close so that the descriptor cannot be closed twice.
  self->fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) {
    if (!self->writeErrno_) self->writeErrno_ = errno ? errno : EIO;
    return -1;
  }
  return 0;
}

OutputFile::OutputFile(const char* source, const char* path) : source_(source), path_(path), file_(nullptr) {
  errno = 0;
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    openErrno_ = errno ? errno : EIO;
    return;
  }
  // The stream keeps this as its cookie, so the object must stay at its address until the stream
  // is closed.
  file_ = fopencookie(this, "wb", cookie_io_functions_t{nullptr, cookieWrite, cookieSeek, cookieClose});
  if (!file_) {
    openErrno_ = errno ? errno : ENOMEM;
    ::close(fd_);
    fd_ = -1;
  }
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
  // fwrite may merely fill the buffer, so a failed write can show up in a later call or in finish.
  if (std::fwrite(data, 1, n, file_) != n && !writeErrno_) writeErrno_ = errno ? errno : EIO;
}

ErrorCode OutputFile::finish(const char* libraryError) {
  if (!file_) return openError();
  errno = 0;
  // fclose flushes what is still buffered, so it has to come before writeErrno_ is judged.
  if (std::fclose(file_) != 0 && !writeErrno_) writeErrno_ = errno ? errno : EIO;
  file_ = nullptr;
  // The system's reason when the file failed (a library reports that as its own failure too).
  if (writeErrno_)
    return MakeError(source_, NUtils::IMG_ERROR_WRITING_FILE, "Cannot write the file \"%s\": %s", path_,
                     std::strerror(writeErrno_));
  if (libraryError)
    return MakeError(source_, NUtils::IMG_ERROR_WRITING_FILE, "Cannot write the file \"%s\": %s", path_, libraryError);
  return ErrorCode();
}

ImgRows::ImgRows(const ImgFloatImage& image, int bandRows) : image_(image) {
  if (image.pixels || image.height <= 0) return;
  const size_t rowFloats = size_t(image.width) * size_t(image.channels);
  // Four channels at width 2048 take 32768 bytes a row, so the band holds 128 rows; a row larger
  // than kBandBytes still gets a band of one.
  const size_t fit = std::max<size_t>(1, kBandBytes / std::max<size_t>(1, rowFloats * sizeof(float)));
  bandRows_ = int(std::clamp<size_t>(bandRows > 0 ? size_t(bandRows) : fit, 1, size_t(image.height)));
  band_.resize(rowFloats * size_t(bandRows_));
}

// The range must fit in bandRows() rows. After a failed read the band still counts as loaded, so
// its zeros are served without asking the source again.
void ImgRows::load(int first, int end) {
  if (image_.pixels || (first >= first_ && end <= end_)) return;
  first_ = first;
  end_ = end;
  if (!image_.source->readRows(first, end - first, band_.data()))
    std::fill(band_.begin(), band_.end(), 0.0f);
}

const float* ImgRows::resident(int y) const {
  if (image_.pixels) return image_.pixel(0, y);
  return band_.data() + size_t(y - first_) * size_t(image_.width) * size_t(image_.channels);
}

const float* ImgRows::row(int y) {
  if (!image_.pixels && (y < first_ || y >= end_)) {
    // With 10 rows and a band of 4, a writer starting at row 9 loads 6 to 9, then 2 to 5, then 0
    // and 1. The second condition catches that first request, when nothing is loaded yet.
    if (y < first_ || (end_ == first_ && y == image_.height - 1))
      load(std::max(0, y - bandRows_ + 1), y + 1);
    else
      load(y, std::min(image_.height, y + bandRows_));
  }
  return resident(y);
}

// order[i] is the channel that output byte i comes from; an index the image lacks gives 255, so a
// fourth byte of a three-channel image is opaque.
void byteRow(const ImgFloatImage& image, const float* p, const int* order, int n, uint8_t* out) {
  for (int x = 0; x < image.width; ++x, p += image.channels)
    for (int i = 0; i < n; ++i) *out++ = order[i] < image.channels ? NUtils::imageByte(p[order[i]]) : 255;
}

ErrorCode imageTooLarge(const char* source, const char* format, const ImgFloatImage& image) {
  return MakeError(source, NUtils::IMG_ERROR_NOT_SUPPORTED, "Image too large for %s: %d x %d", format, image.width,
                   image.height);
}

namespace {

// A row source that remembers whether it failed.
class CheckedRows : public ImgRowSource {
 public:
  explicit CheckedRows(ImgRowSource* rows) : rows_(rows) {}
  bool readRows(int first, int count, float* out) override {
    if (rows_->readRows(first, count, out)) return true;
    // Stays set, since ImgRows hides the failure from the writer by handing it zeros.
    failed_ = true;
    return false;
  }
  bool failed() const { return failed_; }

 private:
  ImgRowSource* rows_;
  bool failed_ = false;
};

}  // namespace

ErrorCode SaveImageFile(const char* path, int type, const ImgFloatImage& image) {
  if (!path || !*path) return MakeError("SaveImageFile", NUtils::IMG_ERROR_CANNOT_OPEN_FILE, "No file name");
  if (image.width <= 0 || image.height <= 0 || (!image.pixels && !image.source) ||
      (image.channels != 3 && image.channels != 4))
    return MakeError("SaveImageFile", NUtils::IMG_ERROR_INTERNAL, "No image to save to \"%s\"", path);
  using Writer = ErrorCode (*)(const char*, const ImgFloatImage&);
  static const std::pair<int, Writer> kWriters[] = {
      {IMG_FILE_BMP, bmpSave}, {IMG_FILE_EXR, exrSave}, {IMG_FILE_HDR, hdrSave},
      {IMG_FILE_JPEG, jpegSave}, {IMG_FILE_PIC, picSave}, {IMG_FILE_PNG, pngSave},
      {IMG_FILE_SGI, sgiSave}, {IMG_FILE_TGA, tgaSave}, {IMG_FILE_TIFF, tiffSave},
  };
  Writer save = nullptr;
  for (const auto& [t, writer] : kWriters)
    if (t == type) save = writer;
  if (!save)
    return MakeError("SaveImageFile", NUtils::IMG_ERROR_NOT_SUPPORTED, "No writer for the file type of \"%s\"", path);
  CheckedRows checked(image.source);
  // A shallow copy, so that the caller's image keeps its own source while the writer sees the
  // checking one.
  ImgFloatImage checkedImage = image;
  if (!image.pixels) checkedImage.source = &checked;
  ErrorCode e;
  try {
    e = save(path, checkedImage);
  } catch (const std::bad_alloc&) {
    return MakeError("SaveImageFile", NUtils::IMG_ERROR_NO_MEMORY, "Not enough memory to write the file \"%s\"", path);
  }
  // A writer that was fed zeros can finish without an error, so the flag decides; the writer's own
  // error comes first.
  if (!e.error() && checked.failed())
    return MakeError("SaveImageFile", NUtils::IMG_ERROR_READING_FILE,
                     "The image changed while it was written to \"%s\"", path);
  return e;
}
