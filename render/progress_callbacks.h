// The progress callbacks of render control: one that keeps the state and turns every message into
// a line, one that writes the lines to a stream, and one that throttles progress for a user
// interface.
#pragma once

#include <atomic>
#include <mutex>
#include <ostream>
#include <string>

#include "sdk/utils/progress.h"

class SimplifiedProgressCallback : public NUtils::ProgressCallback {
 public:
  SimplifiedProgressCallback() = default;
  SimplifiedProgressCallback(const SimplifiedProgressCallback& other);

  int Init() override { return 1; }
  int Done() override { return 1; }
  void SetTotal(int total) override { m_total.store(total); }
  int GetTotal() override { return m_total.load(); }
  void SetProgress(int progress) override { m_progress.store(progress); }
  int GetProgress() override { return m_progress.load(); }
  void SetMainTitle(const char*) override {}
  void SetProgTitle(const char*) override {}
  int CheckForAbort() override { return GetAbort(); }
  int GetAbort() override { return m_abort.load(); }
  void SetAbort(int abort) override { m_abort.store(abort); }
  int DoesMessageProcessing() override { return 0; }
  void ProcessMessages() override {}
  int GetPause() override { return 0; }
  void SetPause(int) override {}
  // Formats into 1023 characters at most and hands the text to WriteLine; answers 1.
  int DumpMsg(int kind, int level, const char* format, ...) override __attribute__((format(printf, 4, 5)));
  void DisableDump() override {}
  void EnableDump() override {}
  void IncMsgIndent() override { m_indent.fetch_add(1); }
  void DecMsgIndent() override { m_indent.fetch_sub(1); }
  void ClearException() override {}
  void SetException(int, const char*) override {}

  virtual int GetDone() { return m_done.load(); }
  virtual void SetDone(int done) { m_done.store(done); }
  virtual void WriteLine(const char* text) = 0;
  // One tab per indentation level.
  virtual std::string MakeIndent();
  // The text on one line: leading white space cut to its last character, line breaks as blanks,
  // one line feed at the end; white space only gives the empty text.
  virtual std::string FormatLine(const std::string& text);

  int indentLevel() const { return m_indent.load(); }

 private:
  std::atomic<int> m_total{0};
  std::atomic<int> m_progress{0};
  std::atomic<int> m_abort{0};
  std::atomic<int> m_done{0};
  std::atomic<int> m_indent{0};
};

// Writes each line, indented and on one line, to a stream that it does not own; lines of
// different threads never interleave.
class OStreamProgressCallback : public SimplifiedProgressCallback {
 public:
  explicit OStreamProgressCallback(std::ostream* stream) : m_stream(stream) {}
  void WriteLine(const char* text) override;
  std::ostream* stream() const { return m_stream; }
  // Runs f on the stream with no line being written meanwhile.
  template <class F>
  void withStream(F&& f) {
    std::lock_guard<std::mutex> lock(m_lineLock);
    f(*m_stream);
  }

 private:
  std::ostream* m_stream;
  std::mutex m_lineLock;
};

// Reports totals and progress to a user interface, progress only in steps of a twentieth of the
// total and always at the total.
class BufferedUIProgressCallback : public SimplifiedProgressCallback {
 public:
  void SetTotal(int total) override;
  void SetProgress(int progress) override;
  virtual void OnProgressTotalChanged(int total) = 0;
  virtual void OnProgressUpdate(int progress) = 0;

 private:
  std::mutex m_reportLock;
  int m_lastReported = 0;
  float m_threshold = 0.0f;
};
