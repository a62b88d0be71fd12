// The renderer core's progress and log interface. Implementations live with the renderer; this
// interface carries the formatted-message helpers that every implementation shares.
#pragma once

#include <cstdarg>

#include "sdk/utils/debug.h"
#include "sdk/utils/errorcode.h"

namespace NUtils {

// Message levels of DumpMsg's second integer.
enum MessageLevel {
  kMessageErrorCode = 0,
  kMessageError = 9998,
  kMessageWarning = 19998,
  kMessageInfo = 20000,
  // The thread pool's lines.
  kMessageThreads = 30000,
  kMessageDetail = 39998,
};

class ProgressCallback {
 public:
  ProgressCallback() = default;
  ProgressCallback(const ProgressCallback&) = default;
  ProgressCallback& operator=(const ProgressCallback&) = default;

  virtual int Init() = 0;
  virtual int Done() = 0;
  virtual void SetTotal(int total) = 0;
  virtual int GetTotal() = 0;
  virtual void SetProgress(int progress) = 0;
  virtual int GetProgress() = 0;
  virtual void SetMainTitle(const char* title) = 0;
  virtual void SetProgTitle(const char* title) = 0;
  // Polls for an abort request; non-zero when the work is to stop.
  virtual int CheckForAbort() = 0;
  virtual int GetAbort() = 0;
  virtual void SetAbort(int abort) = 0;
  virtual int DoesMessageProcessing() = 0;
  virtual void ProcessMessages() = 0;
  virtual int GetPause() = 0;
  virtual void SetPause(int pause) = 0;

  // Writes a ready text as an ordinary line.
  virtual ProgressCallback* writeText(const char* text) {
    DumpMsg(0, kMessageInfo, "%s", text);
    return this;
  }

  // Writes a formatted message; the first integer is 0 in every call of the system, the second the
  // message level.
  virtual int DumpMsg(int kind, int level, const char* format, ...) __attribute__((format(printf, 4, 5))) = 0;
  virtual void DisableDump() = 0;
  virtual void EnableDump() = 0;
  virtual void IncMsgIndent() = 0;
  virtual void DecMsgIndent() = 0;
  virtual void ClearException() = 0;
  virtual void SetException(int code, const char* text) = 0;

  // Hooks that do nothing here.
  virtual void dataPrepared(int = 0) {}
  virtual void buildFinished(int = 0) {}
  virtual void reportPair(int, int) {}
  virtual void reportValue(int) {}
  // A phase of work with its own total and progress begins and ends (the baking passes).
  virtual void BeginPhase() {}
  virtual void EndPhase() {}

  // Formatted messages, at most 511 characters, at their levels; they answer what DumpMsg answers.
  virtual int logDetail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    int result = dumpFormatted(kMessageDetail, format, args);
    va_end(args);
    return result;
  }
  virtual int logWarning(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    int result = dumpFormatted(kMessageWarning, format, args);
    va_end(args);
    return result;
  }
  // Writes the text of an error code.
  virtual int logErrorCode(const ErrorCode& error) {
    char buffer[512];
    error.getErrorString(buffer, sizeof(buffer));
    return DumpMsg(0, kMessageErrorCode, "%s", buffer);
  }
  virtual int logError(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    int result = dumpFormatted(kMessageError, format, args);
    va_end(args);
    return result;
  }
  virtual int logInfo(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    int result = dumpFormatted(kMessageInfo, format, args);
    va_end(args);
    return result;
  }
  virtual void noticeHook() {}

  virtual ~ProgressCallback() = default;

  // Other names of the formatted messages; they go through the virtual operations above.
  int warning(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    safeVSnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return logWarning("%s", buffer);
  }
  int Warning(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    safeVSnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return logWarning("%s", buffer);
  }
  int info(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    safeVSnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return logInfo("%s", buffer);
  }
  int Info(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    safeVSnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return logInfo("%s", buffer);
  }

 protected:
  // Words of the core's own; copies carry them.
  int m_coreWords[3] = {0, 0, 0};

 private:
  int dumpFormatted(int level, const char* format, va_list args) {
    char buffer[512];
    safeVSnprintf(buffer, sizeof(buffer), format, args);
    return DumpMsg(0, level, "%s", buffer);
  }
};

}  // namespace NUtils
