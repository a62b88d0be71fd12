/*
 * Formats debug text into a bounded buffer and delivers it either to an installed sink or to a
 * file descriptor chosen from the environment. The printf-style calls and the piecewise writer all
 * end in debugVPrintf, which formats first and then delivers under one mutex. That mutex also
 * guards replacing the sink.
 */
#include "sdk/utils/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sdk/utils/fork_locks.h"

namespace NUtils {

namespace {

// Free in a child forked while another thread writes a line (fork_locks.h).
std::mutex& sinkMutex() {
  static std::mutex m;
  static ForkLock forkSafe(m);
  return m;
}

// Callers hold sinkMutex() while they use the reference.
DebugSink& sink() {
  static DebugSink s;
  return s;
}

// Where the lines go without a sink, as NYRA_DEBUG_TRACE says when the first one comes: nowhere
// (-1) when it is unset, empty or "0", standard error for "1", else the file it names, appended to.
int defaultTarget() {
  // The initialiser runs once, so later changes to the variable have no effect, and a failed open
  // is reported once and stays -1.
  static const int fd = [] {
    const char* value = std::getenv("NYRA_DEBUG_TRACE");
    if (!value || !*value || std::strcmp(value, "0") == 0) return -1;
    if (std::strcmp(value, "1") == 0) return int(STDERR_FILENO);
    const int file = ::open(value, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0)
      std::fprintf(stderr, "NYRA_DEBUG_TRACE: \"%s\" cannot be opened (%s); the debug trace is not written\n", value,
                   std::strerror(errno));
    return file;
  }();
  return fd;
}

void writeAll(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    // A write may take only part of the text or be interrupted, so the loop goes on; other
    // failures drop the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= size_t(n);
  }
}

}  // namespace

DebugSink setDebugSink(DebugSink newSink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  DebugSink previous = std::move(sink());
  sink() = std::move(newSink);
  return previous;
}

void debugVPrintf(const char* format, va_list args) {
  char buffer[512];
  safeVSnprintf(buffer, sizeof(buffer), format, args);
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (sink()) {
    // The sink runs with the mutex held, so it must not call debugPrintf or setDebugSink itself.
    sink()(buffer);
  } else if (const int fd = defaultTarget(); fd >= 0) {
    writeAll(fd, buffer, std::strlen(buffer));
  }
}

void debugPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  debugVPrintf(format, args);
  va_end(args);
}

void debugWrite(std::string_view text) {
  // Below the 511 characters that debugVPrintf keeps, so no piece is cut: 1200 characters go out
  // as 500, 500 and 200.
  constexpr size_t kPiece = 500;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    const int n = static_cast<int>(std::min(kPiece, text.size() - at));
    debugPrintf("%.*s", n, text.data() + at);
  }
}

int safeVSnprintf(char* buffer, int size, const char* format, va_list args) {
  if (size < 1 || !buffer) return 0;
  int needed = std::vsnprintf(buffer, static_cast<size_t>(size), format ? format : "", args);
  if (needed < 0) {
    buffer[0] = 0;
    return -1;
  }
  // vsnprintf returns the full length wanted. A length equal to size is cut too, since the
  // terminator needs a place.
  return needed < size ? needed : -1;
}

int safeSnprintf(char* buffer, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = safeVSnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

}  // namespace NUtils
