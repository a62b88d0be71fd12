#include "raytrees/coreseams.h"

#include <cstdarg>
#include <string>

namespace NUtils {

void CoreTreeProgress::DumpMsg(int kind, int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  progress_->DumpMsg(kind, priority, "%s", text.c_str());
}

void CoreTreeJobRunner::startJob(TreeJob* job, int) {
  if (!job) return;
  if (manager_ && manager_->startJob(this, job) == 0) return;
  job->run();
}

}  // namespace NUtils
