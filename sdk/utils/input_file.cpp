#include "sdk/utils/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "sdk/utils/progress.h"

namespace NUtils {

int openInputFile(const char* path, int64_t* size) {
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  // The path is looked at before it is opened: opening a device can have effects of its own.
  struct stat named {};
  if (::stat(path, &named) != 0) return -1;
  if (!S_ISREG(named.st_mode)) {
    errno = kNotRegularFile;
    return -1;
  }
  int fd;
  do {
    // Non-blocking, so that a pipe put in the file's place meanwhile does not hold the open itself.
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // What was opened must be the regular file that was looked at, not what replaced it since.
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  if (!statted || !S_ISREG(st.st_mode) || st.st_dev != named.st_dev || st.st_ino != named.st_ino) {
    const int error = statted ? kNotRegularFile : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (size) *size = int64_t(st.st_size);
  return fd;
}

FILE* openInputStream(const char* path, int64_t* size, const char* mode) {
  const int fd = openInputFile(path, size);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, mode ? mode : "rb");
  if (!f) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
}

int readInputFile(const char* path, std::string& bytes) {
  bytes.clear();
  int64_t size = 0;
  const int fd = openInputFile(path, &size);
  if (fd < 0) return errno;
  int result = 0;
  try {
    bytes.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    result = ENOMEM;
  } catch (const std::length_error&) {
    result = ENOMEM;
  }
  size_t done = 0;
  while (result == 0 && done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = errno;
    if (got <= 0) break;
    done += size_t(got);
  }
  ::close(fd);
  // A file cut while it was read keeps what it still held.
  bytes.resize(done);
  if (result != 0) bytes.clear();
  return result;
}

namespace {
thread_local ProgressCallback* g_readAbort = nullptr;
}  // namespace

ReadAbortScope::ReadAbortScope(ProgressCallback* progress) : previous_(g_readAbort) { g_readAbort = progress; }
ReadAbortScope::~ReadAbortScope() { g_readAbort = previous_; }

bool readAborted() { return g_readAbort && g_readAbort->GetAbort() != 0; }

const char* inputFileErrorText(int error) {
  if (error == kNotRegularFile) return "not a regular file";
  return std::strerror(error);
}

}  // namespace NUtils
