// What plug-ins write for the interactive engine: shader text with its named functions, and the
// program data (include files, float arrays and the image files the kernels sample).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/params/charstring.h"

namespace NUtils {

// The data of the program being built for the interactive engine: the files it includes, one
// float buffer (the material data the kernels read as mtlData) holding single values and named
// arrays one after the other (an offset is an index into that buffer), and the image files the
// kernels read as OpenCL images.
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

  // Registers an image file read with a gamma (its colours raised to that power) and answers its
  // index; a file already registered with the same gamma answers the index it has. A null or
  // empty path answers -1.
  int addBitmapFile(const char* path, float gamma);
  int getBitmapFileCount() const { return static_cast<int>(bitmaps.size()); }
  // Null and 1 outside 0 .. count - 1.
  const char* getBitmapFile(int index) const;
  float getBitmapGamma(int index) const;
  // The name the program's text gives the image of that index ("bitmapImage<index>"); an index
  // outside 0 .. count - 1 leaves the handle without text and answers 0, else 1.
  int getBitmapIdentifier(int index, CharString& identifier) const;

 private:
  struct Array {
    std::string name;
    int offset, size;
  };
  std::vector<std::string> includes;
  struct Bitmap {
    std::string path;
    float gamma;
  };
  std::vector<Array> arrays;
  std::vector<float> data;
  std::vector<Bitmap> bitmaps;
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
