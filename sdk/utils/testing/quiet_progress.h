// Test helper: a progress callback whose every operation does nothing. Tests derive from it and
// override what they observe (usually DumpMsg).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/utils/progress.h"

namespace NUtils::testing {

// A message's text from its format and arguments (up to 1023 characters).
inline std::string formatted(const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  return buffer;
}

class QuietProgressCallback : public ProgressCallback {
 public:
  int Init() override { return 1; }
  int Done() override { return 1; }
  void SetTotal(int) override {}
  int GetTotal() override { return 0; }
  void SetProgress(int) override {}
  int GetProgress() override { return 0; }
  void SetMainTitle(const char*) override {}
  void SetProgTitle(const char*) override {}
  int CheckForAbort() override { return 0; }
  int GetAbort() override { return 0; }
  void SetAbort(int) override {}
  int DoesMessageProcessing() override { return 0; }
  void ProcessMessages() override {}
  int GetPause() override { return 0; }
  void SetPause(int) override {}
  int DumpMsg(int, int, const char*, ...) override { return 1; }
  void DisableDump() override {}
  void EnableDump() override {}
  void IncMsgIndent() override {}
  void DecMsgIndent() override {}
  void ClearException() override {}
  void SetException(int, const char*) override {}
};

// Keeps every message line with its level.
class RecordingProgressCallback : public QuietProgressCallback {
 public:
  int DumpMsg(int, int level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    lines.push_back(formatted(format, args));
    va_end(args);
    levels.push_back(level);
    return 1;
  }
  std::vector<std::string> lines;
  std::vector<int> levels;
};

// Keeps every warning written through logWarning (and so warning), formatted.
class WarningLog : public QuietProgressCallback {
 public:
  int logWarning(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    warnings.push_back(formatted(format, args));
    va_end(args);
    return 1;
  }
  std::vector<std::string> warnings;
};

}  // namespace NUtils::testing
