// The text that plug-ins write for the interactive engine: printf-style pieces with indentation.
#pragma once

#include <string>

#include "core/nyra_api.h"

namespace NUtils {

// Passed through unchanged from material writers to texture writers.
class OCLData {
 public:
  virtual ~OCLData() = default;
};

class NYRA_API ShaderSource {
 public:
  // Formats with the C locale whatever the process locale is.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void append(const char* text);
  // Each level puts one tab in front of the lines that follow.
  void indent(int levels = 1);
  void deindent(int levels = 1);

  const std::string& text() const { return source; }
  const char* c_str() const { return source.c_str(); }
  void clear() {
    source.clear();
    level = 0;
  }

 private:
  std::string source;
  int level = 0;
};

}  // namespace NUtils
