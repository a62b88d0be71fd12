// Opening files that come from outside (images, profiles, meshes, caches a scene names): only
// regular files are read. The path is checked before it is opened, so that no device is opened,
// and the opened descriptor must be that same regular file; the open does not wait for a pipe's
// writer, so neither a pipe nor a device (/dev/zero) can block a reader or feed it without end.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace NUtils {

// The errno value an open fails with when the path names a folder, a pipe, a device or a socket.
inline constexpr int kNotRegularFile = ENODEV;

// Opens a regular file for reading: the descriptor, or -1 with errno set (ENOENT for a null or
// empty path, kNotRegularFile for anything that is not a regular file). size, when given, receives
// the file's size at the open.
int openInputFile(const char* path, int64_t* size = nullptr);

// The same as a C stream opened with mode (a reading mode: "rb" and the like); null with errno set
// (EINVAL for a mode the C library refuses).
FILE* openInputStream(const char* path, int64_t* size = nullptr, const char* mode = "rb");

// Reads the whole regular file into bytes, no more than its size at the open: 0, or the errno
// value of the failure (ENOMEM when the bytes do not fit in memory).
int readInputFile(const char* path, std::string& bytes);

// The text of an open failure: "not a regular file" for kNotRegularFile, the system's text otherwise.
const char* inputFileErrorText(int error);

class ProgressCallback;

// A render's hooks read their files on the render's thread; once the render is aborted, long reads
// stop with a read error so that the render ends. The core sets the render's progress callback for
// the thread that runs the hooks; readers ask readAborted() between rows.
class ReadAbortScope {
 public:
  explicit ReadAbortScope(ProgressCallback* progress);
  ~ReadAbortScope();
  ReadAbortScope(const ReadAbortScope&) = delete;
  ReadAbortScope& operator=(const ReadAbortScope&) = delete;

 private:
  ProgressCallback* previous_;
};

// Whether the render whose hooks this thread runs was aborted.
bool readAborted();

}  // namespace NUtils
