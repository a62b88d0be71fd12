// What plug-ins write for the interactive engine: shader text with its named functions, and the
// program data (include files and float arrays).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/nyra_api.h"

namespace NUtils {

// The data of the program being built for the interactive engine: the files it includes and one
// float buffer (the material data the kernels read as mtlData) holding single values and named
// arrays one after the other; an offset is an index into that buffer.
// Construction and destruction are the core's, so that what the core allocated is freed by its
// own heap whichever library holds the object (libraries may bring heaps of their own).
class NYRA_API OCLData {
 public:
  OCLData();
  virtual ~OCLData();

  // Each file is included once, in the order first asked for; a null or empty name is ignored.
  void addIncludeFile(const char* name);
  int getIncludeFileCount() const { return static_cast<int>(includes.size()); }
  // Null outside 0 .. count - 1.
  const char* getIncludeFile(int index) const;

  // Appends one value; answers its offset.
  int addFloat(float value);
  // Appends count values under a name; answers the offset of the first. A name already present
  // keeps its array and answers its offset; a null name or values, or a negative count, answer -1.
  int addFloatArray(const char* name, const float* values, int count);
  // The offset of the named array, or -1.
  int getFloatArrayOffset(const char* name) const;
  int getFloatArrayCount() const { return static_cast<int>(arrays.size()); }
  // Of the arrays in the order they were added; null, -1 and 0 outside 0 .. count - 1.
  const char* getFloatArrayName(int index) const;
  int getFloatArrayOffsetAt(int index) const;
  int getFloatArraySize(int index) const;

  const std::vector<float>& getData() const { return data; }

 private:
  struct Array {
    std::string name;
    int offset, size;
  };
  std::vector<std::string> includes;
  std::vector<Array> arrays;
  std::vector<float> data;
};

// Shader text: statements written with printf and append (with indentation), and a list of named
// functions that a program holds once each, in the order they were added. Like OCLData, made,
// cleared and destroyed by the core.
class NYRA_API ShaderSource {
 public:
  ShaderSource();
  ~ShaderSource();
  ShaderSource(const ShaderSource&) = delete;
  ShaderSource& operator=(const ShaderSource&) = delete;

  // Formats with the C locale whatever the process locale is.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void append(const char* text);
  // Another source's text (indented as this source's own) and the functions this one lacks.
  void append(const ShaderSource& other);
  // Each level puts one tab in front of the lines that follow.
  void indent(int levels = 1);
  void deindent(int levels = 1);

  // The identifier the writer's scope binds to a parameter name (null: none), set by the writer
  // before it asks a plug-in for text.
  const char* getScopeParamIdent(const char* name) const;
  void setScopeParamIdent(const char* name, const char* ident);

  const std::string& text() const { return source; }
  const char* c_str() const { return source.c_str(); }
  size_t length() const { return source.size(); }
  // Clears the text and the indentation; the functions stay.
  void clear();

  // The index of the function of that name, or -1.
  int findFunctionIndex(const char* name) const;
  // Adds a function and answers its index; a name already present keeps its body and answers its
  // index; a null name answers -1.
  int addFunction(const char* name, const char* body);
  int getFunctionCount() const { return static_cast<int>(functions.size()); }
  // Null outside 0 .. count - 1.
  const char* getFunctionName(int index) const;
  const char* getFunctionBody(int index) const;
  // Adds the functions of other that this source does not hold yet, in other's order.
  void appendShaderSourceFunctions(const ShaderSource& other);
  void clearFunctions();

 private:
  struct Function {
    std::string name, body;
  };
  std::string source;
  int level = 0;
  std::vector<Function> functions;
  std::map<std::string, std::string, std::less<>> scopeParams;
};

}  // namespace NUtils
