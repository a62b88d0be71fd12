/*
 * Expands printf-style log messages into complete strings before passing them on, and starts build
 * jobs through a thread manager or in place.
 */
#include "raytrees/coreseams.h"

#include <cstdarg>
#include <string>

#include "sdk/utils/debug.h"

namespace NUtils {

namespace {

// The whole formatted text, of any length.
std::string formatted(const char* format, va_list args) {
  va_list again;
  // Measuring the length consumes args, so the writing pass needs its own copy.
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  std::string text(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace

void CoreTreeProgress::DumpMsg(int kind, int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  // Passed through "%s" so that a percent sign in the finished text is not expanded again.
  progress_->DumpMsg(kind, priority, "%s", text.c_str());
}

void TracedTreeProgress::DumpMsg(int, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  const int indent = indent_.load();
  // A negative indent counts as none, since -1 cast to size_t would be a huge length.
  debugWrite(std::string(indent > 0 ? size_t(indent) : 0, '\t') + text);
}

void CoreTreeJobRunner::startJob(TreeJob* job, int) {
  if (!job) return;
  // Zero means the manager took the job; otherwise startJob returns only after run() has finished.
  if (manager_ && manager_->startJob(this, job) == 0) return;
  job->run();
}

}  // namespace NUtils
