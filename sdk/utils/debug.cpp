#include "sdk/utils/debug.h"

#include <algorithm>
#include <cstdio>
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

DebugSink& sink() {
  static DebugSink s;
  return s;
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
    sink()(buffer);
  } else {
    std::fputs(buffer, stderr);
  }
}

void debugPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  debugVPrintf(format, args);
  va_end(args);
}

void debugWrite(std::string_view text) {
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
