/*
 * Keeps the progress state and turns messages into single log lines. DumpMsg formats its arguments
 * and passes them to the virtual WriteLine, whose stream version adds the indent and writes under
 * a lock. The buffered UI version thins out progress reports before they reach its handlers.
 */
#include "render/progress_callbacks.h"

#include <cstdarg>

#include "sdk/utils/debug.h"

// Each value is loaded on its own, so a copy made while another thread writes may mix old and new
// values.
SimplifiedProgressCallback::SimplifiedProgressCallback(const SimplifiedProgressCallback& other)
    : NUtils::ProgressCallback(other),
      m_total(other.m_total.load()),
      m_progress(other.m_progress.load()),
      m_abort(other.m_abort.load()),
      m_done(other.m_done.load()),
      m_indent(other.m_indent.load()) {}

int SimplifiedProgressCallback::DumpMsg(int, int, const char* format, ...) {
  char buffer[1024] = {};
  va_list args;
  va_start(args, format);
  NUtils::safeVSnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  WriteLine(buffer);
  return 1;
}

namespace {
// White space of the C locale, whatever the process locale is.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::string SimplifiedProgressCallback::MakeIndent() {
  const int level = m_indent.load();
  return level > 0 ? std::string(static_cast<size_t>(level), '\t') : std::string();
}

std::string SimplifiedProgressCallback::FormatLine(const std::string& text) {
  if (text.empty()) return text;
  size_t first = 0;
  while (first < text.size() && isBlank(text[first])) first++;
  if (first == text.size()) return std::string();
  // One leading blank is kept: two tabs and "ab" become one tab, "ab" and a line end. Text of
  // blanks alone gives no line at all.
  if (first > 0) first--;
  std::string line;
  line.reserve(text.size() - first + 1);
  for (size_t i = first; i < text.size(); i++) {
    const char c = text[i];
    line += (c == '\n' || c == '\r') ? ' ' : c;
  }
  line += '\n';
  return line;
}

void OStreamProgressCallback::WriteLine(const char* text) {
  const std::string line = MakeIndent() + FormatLine(text ? text : "");
  // The line is built before the lock, which only keeps lines of different threads from mixing.
  std::lock_guard<std::mutex> lock(m_lineLock);
  *m_stream << line;
  m_stream->flush();
}

void BufferedUIProgressCallback::SetTotal(int total) {
  SimplifiedProgressCallback::SetTotal(total);
  {
    std::lock_guard<std::mutex> lock(m_reportLock);
    m_threshold = static_cast<float>(total) * 0.05f;
    m_lastReported = 0;
  }
  // Called after the lock is released, so a handler may call SetProgress without a deadlock.
  OnProgressTotalChanged(total);
}

void BufferedUIProgressCallback::SetProgress(int progress) {
  SimplifiedProgressCallback::SetProgress(progress);
  bool report;
  {
    std::lock_guard<std::mutex> lock(m_reportLock);
    const float advance = static_cast<float>(progress - m_lastReported);
    // With a total of 200 the step is 10: after a report at 10, 19 is held back and 20 goes out.
    // The total itself is reported however small the last step.
    report = advance >= m_threshold || progress == GetTotal();
    if (report) m_lastReported = progress;
  }
  if (report) OnProgressUpdate(progress);
}
