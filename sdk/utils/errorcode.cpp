/*
 * Keeps errors as a linked chain of reference-counted records, newest first. Adding an error puts
 * a record in front, and copies share records by raising the count of the first one. Every path
 * that drops a reference goes through release. The counts are plain integers, so codes that share
 * records must not be changed on several threads at once.
 */
#include "sdk/utils/errorcode.h"

#include <cstring>
#include <new>

#include "sdk/utils/debug.h"

namespace NUtils {

namespace {

// Appends text to the terminated contents of buffer as far as it fits.
void appendBounded(char* buffer, int size, int& length, const char* text) {
  while (*text && length < size - 1) buffer[length++] = *text++;
  buffer[length] = 0;
}

}  // namespace

ErrorCode::ErrorCode(const char* source, int value) {
  m_first = new (std::nothrow) ErrorRecord;
  if (!m_first) return;
  m_first->source = source;
  m_first->value = value;
}

ErrorCode::ErrorCode(const char* source, int value, const char* format, ...) {
  va_list args;
  va_start(args, format);
  addErrorV(source, value, format, args);
  va_end(args);
}

// The reference moves over from previous, so no count changes. If no record can be allocated, the
// old chain is still kept.
ErrorCode::ErrorCode(ErrorCode& previous, const char* source, int value, const char* format, ...)
    : m_first(previous.m_first) {
  previous.m_first = nullptr;
  va_list args;
  va_start(args, format);
  addErrorV(source, value, format, args);
  va_end(args);
}

ErrorCode::ErrorCode(const ErrorCode& other) : m_first(other.m_first) {
  if (m_first) m_first->refCount++;
}

ErrorCode& ErrorCode::operator=(const ErrorCode& other) {
  // Counted before the release, so that assigning a code to itself can't free its records.
  if (other.m_first) other.m_first->refCount++;
  release(m_first);
  m_first = other.m_first;
  return *this;
}

ErrorCode& ErrorCode::operator=(ErrorCode&& other) noexcept {
  if (this != &other) {
    release(m_first);
    m_first = other.m_first;
    other.m_first = nullptr;
  }
  return *this;
}

ErrorCode::~ErrorCode() { release(m_first); }

void ErrorCode::clear() {
  release(m_first);
  m_first = nullptr;
}

// A deleted record gives up its reference to the next one, so the loop goes on until a record is
// still in use. With A in front of a B shared by another code, A is deleted and B drops from 2 to
// 1.
void ErrorCode::release(ErrorRecord* record) {
  while (record && --record->refCount < 1) {
    ErrorRecord* next = record->next;
    delete record;
    record = next;
  }
}

void ErrorCode::addError(const char* source, int value, const char* format, ...) {
  va_list args;
  va_start(args, format);
  addErrorV(source, value, format, args);
  va_end(args);
}

void ErrorCode::addErrorV(const char* source, int value, const char* format, va_list args) {
  ErrorRecord* record = new (std::nothrow) ErrorRecord;
  if (!record) return;
  // Only the pointer is stored, so the source text must outlive the record.
  record->source = source;
  record->value = value;
  if (format) safeVSnprintf(record->message, sizeof(record->message), format, args);
  record->next = m_first;  // the new record takes over this code's reference
  m_first = record;
}

void ErrorCode::getErrorString(char* buffer, int size) const {
  if (!buffer || size < 1) return;
  int length = 0;
  buffer[0] = 0;
  if (!m_first) {
    appendBounded(buffer, size, length, "No error");
    return;
  }
  // Newest first: "one" from a, then "two" from b, reads "[b] two\n[a] one".
  for (const ErrorRecord* r = m_first; r; r = r->next) {
    if (r != m_first) appendBounded(buffer, size, length, "\n");
    if (r->source) {
      appendBounded(buffer, size, length, "[");
      appendBounded(buffer, size, length, r->source);
      appendBounded(buffer, size, length, "] ");
    }
    appendBounded(buffer, size, length, r->message);
  }
}

int ErrorCode::getCodeAt(int i) const {
  const ErrorRecord* r = m_first;
  for (; r && i > 0; i--) r = r->next;
  // A negative i skips the loop and fails the test for 0, so it also gives 0.
  return (r && i == 0) ? r->value : 0;
}

}  // namespace NUtils
