/*
 * Walks a semicolon-separated list by position, copying one element at a time into a buffer that
 * the next call overwrites, and squeezes runs of separators in place.
 */
#include "sdk/utils/paths.h"

#include <cstring>

namespace NUtils {

const char* PathCollection::first(const char* list) {
  m_list = list;
  m_position = 0;
  m_length = list ? static_cast<int>(strnlen(list, kMaxList)) : 0;
  return next();
}

const char* PathCollection::next() {
  if (!m_list || m_position >= m_length) return nullptr;
  const char* start = m_list + m_position;
  const char* end = std::strchr(start, ';');
  int length = end ? static_cast<int>(end - start) : static_cast<int>(std::strlen(start));
  // The position stays put here, so further calls return null too.
  if (length == 0) return nullptr;
  int copied = length < kMaxElement ? length : kMaxElement - 1;
  std::memcpy(m_element, start, static_cast<size_t>(copied));
  m_element[copied] = 0;
  // The full length is skipped, even if the copy was cut: in "/opt/a;/opt/b" the position goes
  // from 0 to 7.
  m_position += length + 1;
  return m_element;
}

void collapsePathSeparators(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* p = text; *p; p++) {
    bool separator = *p == '/' || *p == '\\';
    bool nextIsSeparator = p[1] == '/' || p[1] == '\\';
    if (separator && nextIsSeparator) continue;  // keep only the last of a run
    *out++ = *p;
  }
  *out = 0;
}

}  // namespace NUtils
