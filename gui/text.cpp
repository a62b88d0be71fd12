/*
 * Turns the core's NUL-terminated text into QString and copies text into buffers whose size the
 * caller gives.
 */
#include "gui/text.h"

#include <algorithm>
#include <cstring>
#include <string>

QString toQString(const char* text) {
  if (!text) return QString();
  return QString::fromStdString(std::string(text));
}

void copyStringToBuffer(char* buffer, int size, const char* text) {
  if (!buffer || size < 1) return;
  int n = 0;
  if (text) {
    while (n < size - 1 && text[n]) ++n;
    std::memcpy(buffer, text, n);
  }
  buffer[n] = '\0';
}

void copyStringToBuffer(char* buffer, int size, const QByteArray& text) {
  if (!buffer || size < 1) return;
  // Counts up to the first NUL, so bytes after an embedded one are dropped; "hello" into size 4
  // copies 3 bytes.
  const int n = std::min<int>(size - 1, static_cast<int>(std::strlen(text.constData())));
  std::memcpy(buffer, text.constData(), n);
  buffer[n] = '\0';
}
