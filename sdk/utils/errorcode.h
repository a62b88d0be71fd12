// The error result of the renderer core: a chain of shared error records (empty: no error).
#pragma once

#include <cstdarg>

namespace NUtils {

class ErrorCode {
 public:
  struct ErrorRecord {
    const char* source = nullptr;  // where the error arose (not owned), or null
    char message[512] = {};
    int value = 0;
    ErrorRecord* next = nullptr;
    int refCount = 1;  // references to this record: error codes and the record in front of it
  };

  ErrorCode() = default;
  // One record with the source and the value and an empty message.
  ErrorCode(const char* source, int value);
  // One record with the message formatted from the format (at most 511 characters).
  ErrorCode(const char* source, int value, const char* format, ...) __attribute__((format(printf, 4, 5)));
  // Takes over the chain of previous (which becomes empty) and puts a new record in front of it.
  ErrorCode(ErrorCode& previous, const char* source, int value, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  // Copies share the chain.
  ErrorCode(const ErrorCode& other);
  ErrorCode& operator=(const ErrorCode& other);
  ErrorCode(ErrorCode&& other) noexcept : m_first(other.m_first) { other.m_first = nullptr; }
  ErrorCode& operator=(ErrorCode&& other) noexcept;
  ~ErrorCode();

  // Puts a new record in front of this chain.
  void addError(const char* source, int value, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void addErrorV(const char* source, int value, const char* format, va_list args);

  // Writes the chain's text, always terminated within size bytes: "No error" for an empty chain,
  // else each record's "[source] " (when it has a source) and message, records separated by "\n".
  void getErrorString(char* buffer, int size) const;

  // The value of record i (0 = the first); 0 when the chain is shorter.
  int getCodeAt(int i) const;

  // True when the chain holds a record.
  bool error() const { return m_first != nullptr; }
  // Drops this code's reference to its chain.
  void clear();

  const ErrorRecord* firstRecord() const { return m_first; }

  // The image library's text for the first record's code ("no error" for an empty chain); defined
  // by the image library.
  const char* getImgErrorText() const;

 private:
  static void release(ErrorRecord* record);

  ErrorRecord* m_first = nullptr;
};

}  // namespace NUtils
