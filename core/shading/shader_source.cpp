#include "core/shading/shader_source.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <vector>

#include "core/shading/interfaces.h"

namespace NUtils {

namespace {

locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

}  // namespace

void ShaderSource::append(const char* text) {
  if (!text) return;
  for (const char* p = text; *p; ++p) {
    if (level > 0 && (source.empty() || source.back() == '\n') && *p != '\n') source.append(size_t(level), '\t');
    source.push_back(*p);
  }
}

void ShaderSource::printf(const char* format, ...) {
  if (!format) return;
  locale_t previous = uselocale(cLocale());
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    std::vector<char> buffer(size_t(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    uselocale(previous);
    append(buffer.data());
  } else {
    uselocale(previous);
  }
  va_end(args);
}

void ShaderSource::indent(int levels) {
  if (levels > 0) level += levels;
}

void ShaderSource::deindent(int levels) {
  if (levels > 0) level = level > levels ? level - levels : 0;
}

}  // namespace NUtils

namespace NUtils {

int RTTexInterface::getRTTexInterfaceSource(PluginInterface* tex, const char* output, const char* var,
                                            const char* sourceKind, ShaderSource& source, OCLData& oclData) {
  if (!tex) return 0;
  RTTexInterface* rt = nullptr;
  if (tex->getInterfaceID() == EXT_RTTEX) {
    rt = static_cast<RTTexInterface*>(tex);
  } else if (PluginBase* plugin = tex->getPlugin()) {
    rt = static_cast<RTTexInterface*>(plugin->newInterface(EXT_RTTEX));
  }
  return rt ? rt->getRTTexSource(output, var, sourceKind, source, oclData) : 0;
}

}  // namespace NUtils
