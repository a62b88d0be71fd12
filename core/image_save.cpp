/*
 * Turns a float image into a file on disk in three steps: check settles which path is replaced and
 * with what permissions, write fills a hidden temporary file beside that path, and commit renames
 * it into place. The lower-cased suffix picks the writer, either the tag-file writer here or the
 * image library. The steps share the resolved path, the mode and the temporary name; a non-empty
 * temporary name means a file is waiting to be committed or removed. Call write before commit;
 * write runs check itself if no check has passed yet.
 */
#include "core/image_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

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

// The match is exact, so the caller passes a lower-cased suffix without its dot. Null means the
// library does not write it, which is also the answer for "nrimg".
const SavedSuffix* librarySuffix(const std::string& s) {
  for (const SavedSuffix& k : kLibrarySuffixes)
    if (s == k.suffix) return &k;
  return nullptr;
}

// The elements of one channel of a .nrimg file, made from the image's rows: the colour (three
// floats a pixel) or the alpha (one).
struct NrimgChannel {
  const ImgFloatImage& image;
  ImgRows& rows;
  int first;  // the pixel's first float taken
  int count;  // floats taken

  // Elements are pixels counted row by row, and a request may start and end inside a row, so it is
  // cut into runs at row ends. With width 4, element 6 and n 5, the first run is 2 pixels from x 2
  // of row 1, the second 3 pixels from x 0 of row 2.
  static bool fill(void* context, int64_t element, int64_t n, uint8_t* out) {
    auto& c = *static_cast<NrimgChannel*>(context);
    const int64_t w = c.image.width;
    for (int64_t end = element + n; element < end;) {
      const int y = int(element / w);
      const int64_t x = element % w, run = std::min(end - element, w - x);
      const float* p = c.rows.row(y) + x * c.image.channels + c.first;
      for (int64_t i = 0; i < run; ++i, p += c.image.channels, out += 4 * c.count)
        std::memcpy(out, p, size_t(4 * c.count));
      element += run;
    }
    return true;
  }
};

// A tag file: the image information (width, height, pixel aspect 1), the colour as a
// three-float channel and, with four channels, the alpha as a float channel; zlib payloads.
ErrorCode writeNrimg(const char* path, const ImgFloatImage& image) {
  const int w = image.width, h = image.height;
  ImgRows rows(image);
  PFileStream stream;
  if (int code = stream.openForWrite(path, 0); code != 0)
    return ErrorCode(kSource, 3, "Cannot create the file \"%s\": %s", path, std::strerror(code));
  RIFile file;
  ErrorCode e = file.create(&stream, true);
  const float aspect = 1.0f;
  uint32_t aspectBits;
  // The header takes the aspect as a 32-bit word, so the float's bits are copied unconverted: 1.0
  // becomes 0x3F800000.
  std::memcpy(&aspectBits, &aspect, 4);
  if (e.getCodeAt(0) == 0) e = file.WriteTagHeader(256, 0, uint32_t(w), uint32_t(h), aspectBits, 0, 0, 0, 0, 0);
  NrimgChannel colour{image, rows, 0, 3}, alpha{image, rows, 3, 1};
  if (e.getCodeAt(0) == 0)
    e = file.WTChanPieces(2, 0, 0, uint32_t(w), uint32_t(h), 0, 0, 0, NrimgChannel::fill, &colour);
  if (e.getCodeAt(0) == 0 && image.channels == 4)
    e = file.WTChanPieces(1, 0, 0, uint32_t(w), uint32_t(h), 0, 0, 0, NrimgChannel::fill, &alpha);
  // The stream is closed before any result is examined, so a failed write closes it too. A write
  // error takes precedence over a close error.
  const int closed = stream.close();
  if (e.error() && e.getCodeAt(0) != 0) {
    ErrorCode wrapped(e, kSource, 3, "Cannot write \"%s\"", path);
    return wrapped;
  }
  if (closed != 0) return ErrorCode(kSource, 3, "Cannot write the file \"%s\": %s", path, std::strerror(closed));
  return ErrorCode();
}

// "dir/.name.<process>-<n>-<attempt>": a name of its own in the folder of path, for the file
// written before it is renamed to path.
std::string temporaryName(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(attempt);
}

}  // namespace

// Only the last path component is searched, so "v1.2/shot" has no suffix. A leading dot does not
// count either: ".png" gives an empty string, while "a.b.PNG" gives "png".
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

ImageFileSave::~ImageFileSave() { removeTemporary(); }

// Clearing the name makes a second call do nothing.
void ImageFileSave::removeTemporary() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

ErrorCode ImageFileSave::check() {
  const char* path = target_.c_str();
  if (!*path) return ErrorCode(kSource, 1, "No file name");
  const std::string suffix = imageFileSuffix(path);
  if (!isSavedImageSuffix(suffix))
    return ErrorCode(kSource, 1, "Unknown image file format \"%s\" of \"%s\"", suffix.c_str(), path);
  saved_ = target_;
  mode_ = -1;
  struct stat st {};
  // lstat sees the link itself; stat then overwrites st with what the link names, so the tests
  // below judge that file or folder.
  if (::lstat(path, &st) == 0) {
    if (S_ISLNK(st.st_mode) && ::stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
      char resolved[PATH_MAX];
      if (::realpath(path, resolved)) saved_ = resolved;
    }
    if (S_ISDIR(st.st_mode))
      return ErrorCode(kSource, 3, "Cannot write the file \"%s\": %s", path, std::strerror(EISDIR));
    // Rename needs write permission on the folder, not on the file it replaces, so the file's own
    // permission has to be tested here.
    if (S_ISREG(st.st_mode)) {
      // A file this process could not write is not replaced either.
      if (::access(saved_.c_str(), W_OK) != 0)
        return ErrorCode(kSource, 3, "Cannot write the file \"%s\": %s", path, std::strerror(errno));
      // The mask drops the file type bits: 0100644 becomes 0644.
      mode_ = int(st.st_mode & 07777);
    } else if (!S_ISLNK(st.st_mode)) {
      return ErrorCode(kSource, 3, "Cannot write the file \"%s\": not a regular file", path);
    }
  }
  checked_ = true;
  return ErrorCode();
}

ErrorCode ImageFileSave::write(const ImgFloatImage& image) {
  const char* path = target_.c_str();
  if (!checked_) {
    ErrorCode e = check();
    if (e.error()) return e;
  }
  if (image.width <= 0 || image.height <= 0 || (!image.pixels && !image.source))
    return ErrorCode(kSource, 2, "No image to save to \"%s\"", path);
  // The .nrimg channels read floats 0 to 2 of each pixel, and float 3 when there are four.
  if (image.channels != 3 && image.channels != 4)
    return ErrorCode(kSource, 2, "Cannot save %d channels", image.channels);
  // A repeated write discards an earlier result that was not committed.
  removeTemporary();
  // The temporary file is made here, under a name no other file has, and the writer opens it again.
  int fd = -1;
  // O_EXCL makes open fail with EEXIST when the name is taken, and only then is another name
  // tried. Any other error, such as a missing folder, ends the loop at once.
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary_ = temporaryName(saved_, attempt);
    fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    // No file was made under this name, so it is forgotten; otherwise a later cleanup could unlink
    // somebody else's file.
    temporary_.clear();
    return ErrorCode(kSource, 3, "Cannot create the file \"%s\": %s", path, std::strerror(error));
  }
  ::close(fd);
  const std::string suffix = imageFileSuffix(path);
  ErrorCode e;
  try {
    // The lookup cannot give null here: check has accepted the suffix, and the target does not
    // change.
    e = suffix == "nrimg" ? writeNrimg(temporary_.c_str(), image)
                          : SaveImageFile(temporary_.c_str(), librarySuffix(suffix)->type, image);
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes an ordinary error, so it reaches the same cleanup as a failed
    // write.
    e = ErrorCode(kSource, 2, "Not enough memory to write the file \"%s\"", temporary_.c_str());
  }
  if (!e.error()) return e;
  removeTemporary();
  ErrorCode wrapped(e, kSource, 3, "Cannot write \"%s\"", path);
  return wrapped;
}

ErrorCode ImageFileSave::commit() {
  // The name is empty before any write, after a failed one and after a successful commit, so one
  // write can be committed once.
  if (temporary_.empty()) return ErrorCode(kSource, 3, "Nothing was written to \"%s\"", target_.c_str());
  // The mode is set before the rename, so the file does not appear under its final name with the
  // temporary file's permissions.
  if (mode_ >= 0) ::chmod(temporary_.c_str(), mode_t(mode_));
  if (std::rename(temporary_.c_str(), saved_.c_str()) != 0) {
    // errno is saved first because the unlink in the cleanup may change it.
    const int error = errno;
    removeTemporary();
    return ErrorCode(kSource, 3, "Cannot write the file \"%s\": %s", target_.c_str(), std::strerror(error));
  }
  temporary_.clear();
  return ErrorCode();
}

}  // namespace NUtils
