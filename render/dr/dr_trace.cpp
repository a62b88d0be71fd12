/*
 * Expands a printf-style message into a fixed stack buffer, ends it with a line feed and hands it
 * to the debug trace.
 */
#include "render/dr/dr_trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "sdk/utils/debug.h"

namespace KelNyraCore {

void drTrace(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  NUtils::debugWrite(line);
}

}  // namespace KelNyraCore
