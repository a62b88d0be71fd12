/*
 * Collects generated shader text together with what it refers to. ShaderSource holds indented
 * text, named helper functions and a map of scope parameter names to identifiers; OCLData holds
 * include names, one flat float buffer and a bitmap list. Functions, includes, float arrays and
 * bitmaps are stored once per key, so adding the same one again answers the existing entry or does
 * nothing. At the end, a texture's generator is looked up through its plug-in interface and handed
 * both objects to fill.
 */
#include "core/shading/shader_source.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <string_view>
#include <vector>

#include "core/shading/interfaces.h"

namespace NUtils {

namespace {

// Made on the first call and then shared by all threads; it is never freed, so the handle stays
// valid for the whole process.
locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

}  // namespace

ShaderSource::ShaderSource() = default;
ShaderSource::~ShaderSource() = default;

// Resets the text and indentation only; the functions and scope parameters stay, and
// clearFunctions drops the former.
void ShaderSource::clear() {
  source.clear();
  source.shrink_to_fit();
  level = 0;
}

void ShaderSource::clearFunctions() { functions.clear(); }

void ShaderSource::append(const char* text) {
  if (!text) return;
  for (const char* p = text; *p; ++p) {
    // Tabs go in just before a line's first character, so empty lines get none and a line built
    // over several calls is indented once. At level 2, "a\n\nb" becomes "\t\ta\n\n\t\tb".
    if (level > 0 && (source.empty() || source.back() == '\n') && *p != '\n') source.append(size_t(level), '\t');
    source.push_back(*p);
  }
}

void ShaderSource::printf(const char* format, ...) {
  if (!format) return;
  // Numbers must be written with a decimal point whatever the user's locale; uselocale changes the
  // calling thread only.
  locale_t previous = uselocale(cLocale());
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass consumes its argument list, so it works on a copy and leaves args for the
  // real pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    std::vector<char> buffer(size_t(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    // The thread's own locale must be back on both branches before returning. Empty output or a
    // formatting error (n of 0 or less) appends nothing.
    uselocale(previous);
    append(buffer.data());
  } else {
    uselocale(previous);
  }
  va_end(args);
}

const char* ShaderSource::getScopeParamIdent(const char* name) const {
  if (!name) return nullptr;
  const auto it = scopeParams.find(std::string_view(name));
  return it == scopeParams.end() ? nullptr : it->second.c_str();
}

void ShaderSource::setScopeParamIdent(const char* name, const char* ident) {
  if (!name) return;
  // A null ident removes the mapping.
  if (ident)
    scopeParams[name] = ident;
  else
    scopeParams.erase(std::string(name));
}

void ShaderSource::indent(int levels) {
  if (levels > 0) level += levels;
}

void ShaderSource::deindent(int levels) {
  // Stops at 0: deindent(3) at level 2 gives 0, not -1.
  if (levels > 0) level = level > levels ? level - levels : 0;
}

void ShaderSource::append(const ShaderSource& other) {
  if (&other == this) {
    // Appending grows the very string being read, which may reallocate it, so the text is copied
    // first. The functions are already here.
    const std::string copy = source;
    append(copy.c_str());
    return;
  }
  // The other text passes through the indenting append, so its lines gain this object's current
  // level on top of their own tabs.
  append(other.source.c_str());
  appendShaderSourceFunctions(other);
}

int ShaderSource::findFunctionIndex(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < functions.size(); ++i)
    if (functions[i].name == name) return static_cast<int>(i);
  return -1;
}

int ShaderSource::addFunction(const char* name, const char* body) {
  if (!name) return -1;
  const int found = findFunctionIndex(name);
  // The first body registered under a name wins; a later one is ignored and the caller gets the
  // existing index.
  if (found >= 0) return found;
  functions.push_back(Function{name, body ? body : ""});
  return static_cast<int>(functions.size()) - 1;
}

const char* ShaderSource::getFunctionName(int index) const {
  return index >= 0 && index < getFunctionCount() ? functions[size_t(index)].name.c_str() : nullptr;
}

const char* ShaderSource::getFunctionBody(int index) const {
  return index >= 0 && index < getFunctionCount() ? functions[size_t(index)].body.c_str() : nullptr;
}

void ShaderSource::appendShaderSourceFunctions(const ShaderSource& other) {
  if (&other == this) return;
  for (const Function& f : other.functions) addFunction(f.name.c_str(), f.body.c_str());
}

// ---- OCLData ----

OCLData::OCLData() = default;
OCLData::~OCLData() = default;

void OCLData::addIncludeFile(const char* name) {
  if (!name || !*name) return;
  for (const std::string& f : includes)
    if (f == name) return;
  includes.emplace_back(name);
}

const char* OCLData::getIncludeFile(int index) const {
  return index >= 0 && index < getIncludeFileCount() ? includes[size_t(index)].c_str() : nullptr;
}

// Answers the value's position in the buffer that arrays share: after two floats (0 and 1), an
// array of 3 starts at 2 and the next float lands at 5.
int OCLData::addFloat(float value) {
  data.push_back(value);
  return static_cast<int>(data.size()) - 1;
}

int OCLData::addFloatArray(const char* name, const float* values, int count) {
  if (!name || count < 0 || (count > 0 && !values)) return -1;
  const int found = getFloatArrayOffset(name);
  // A known name keeps its first values and size; the new ones are not compared or stored.
  if (found >= 0) return found;
  const int offset = static_cast<int>(data.size());
  data.insert(data.end(), values, values + count);
  arrays.push_back(Array{name, offset, count});
  return offset;
}

int OCLData::getFloatArrayOffset(const char* name) const {
  if (!name) return -1;
  for (const Array& a : arrays)
    if (a.name == name) return a.offset;
  return -1;
}

const char* OCLData::getFloatArrayName(int index) const {
  return index >= 0 && index < getFloatArrayCount() ? arrays[size_t(index)].name.c_str() : nullptr;
}

int OCLData::getFloatArrayOffsetAt(int index) const {
  return index >= 0 && index < getFloatArrayCount() ? arrays[size_t(index)].offset : -1;
}

int OCLData::getFloatArraySize(int index) const {
  return index >= 0 && index < getFloatArrayCount() ? arrays[size_t(index)].size : 0;
}

int OCLData::addBitmapFile(const char* path, float gamma) {
  if (!path || !*path) return -1;
  // Path and gamma together form the key, so one file used with two gammas takes two entries.
  for (size_t i = 0; i < bitmaps.size(); ++i)
    if (bitmaps[i].path == path && bitmaps[i].gamma == gamma) return static_cast<int>(i);
  bitmaps.push_back(Bitmap{path, gamma});
  return static_cast<int>(bitmaps.size()) - 1;
}

const char* OCLData::getBitmapFile(int index) const {
  return index >= 0 && index < getBitmapFileCount() ? bitmaps[size_t(index)].path.c_str() : nullptr;
}

float OCLData::getBitmapGamma(int index) const {
  return index >= 0 && index < getBitmapFileCount() ? bitmaps[size_t(index)].gamma : 1.0f;
}

int OCLData::getBitmapIdentifier(int index, CharString& identifier) const {
  if (index < 0 || index >= getBitmapFileCount()) {
    identifier.clear();
    return 0;
  }
  // The name follows from the index alone: bitmap 2 is "bitmapImage2".
  identifier = CharString(("bitmapImage" + std::to_string(index)).c_str());
  return 1;
}

}  // namespace NUtils

namespace NUtils {

int RTTexInterface::getRTTexInterfaceSource(PluginInterface* tex, const char* output, const char* var,
                                            const char* sourceKind, ShaderSource& source, OCLData& oclData) {
  if (!tex) return 0;
  RTTexInterface* rt = nullptr;
  // The cast is valid only once the interface ID matches; otherwise the owning plug-in is asked
  // for the interface, and 0 is answered if it has none.
  if (tex->getInterfaceID() == EXT_RTTEX) {
    rt = static_cast<RTTexInterface*>(tex);
  } else if (PluginBase* plugin = tex->getPlugin()) {
    rt = static_cast<RTTexInterface*>(plugin->newInterface(EXT_RTTEX));
  }
  return rt ? rt->getRTTexSource(output, var, sourceKind, source, oclData) : 0;
}

}  // namespace NUtils
