// The check of a plug-in's numbers before a render uses them: a camera's lens, a light's colour,
// a BRDF's index of refraction. A number that is not finite (or that makes one) would give NaN
// pixels, or rays the tracer cannot take, without a word.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraSequenceData;
class NyraParameterList;
class ProgressCallback;

// The first number checked that is not finite refuses the sequence's render, which then renders
// nothing (NyraPluginRenderer::numbersFit), with one error line on the sequence's progress
// callback naming the plug-in, the number and its value:
//   '<type> "<name>" (instance <id>): <what> <value> is not finite; nothing is rendered'
// and for a number the plug-in makes of others, their names and values after "from":
//   '<type> "<name>" (instance <id>): <what> <value> from <source> is not finite; ...'
// (without the name for an instance that has none; a value of several numbers in parentheses, in
// threes: a colour, a matrix's columns, a transform's columns and offset). Only a render's first
// refusal writes its line; a check without a sequence refuses nothing.
class NYRA_API PluginNumbers {
 public:
  PluginNumbers(NyraSequenceData* sequence, Plugin* plugin) : sequence(sequence), plugin(plugin) {}

  PluginNumbers& check(const char* what, double value);
  PluginNumbers& check(const char* what, const Color& value);
  PluginNumbers& check(const char* what, const Vector& value);
  PluginNumbers& check(const char* what, const TraceTransform& value);
  // A number made of others: `source` names them with their values (as `named` writes them).
  PluginNumbers& checkMade(const char* what, double value, const std::string& source);
  PluginNumbers& checkMade(const char* what, const Color& value, const std::string& source);
  // A finite number that the plug-in cannot use (a size of 0, a zoom of 0): unless `fits`, the
  // render is refused as for one that is not finite, with the line
  //   '<type> "<name>" (instance <id>): <what> <value> <reason>; nothing is rendered'
  PluginNumbers& require(bool fits, const char* what, double value, const char* reason);
  // Every parameter of the list that holds a plain number (float, double, colour, vector, matrix,
  // transform; also one given for a texture), as the scene set it, at the time and under its
  // name; parameters left at their declared defaults, lists and plug-ins are not read.
  PluginNumbers& checkParameters(NyraParameterList* list, double time);

  // Whether every number checked so far is finite.
  bool passed() const { return ok; }

  // "<name> <value>" as the lines write a number or a colour. Made inline, so that the text is
  // allocated (and freed) by the caller's library, which may have allocation functions of its own.
  static std::string named(const char* name, double value) { return named(name, &value, 1); }
  static std::string named(const char* name, const Color& value) {
    const double numbers[3] = {value.r, value.g, value.b};
    return named(name, numbers, 3);
  }
  static std::string named(const char* name, const Vector& value) {
    const double numbers[3] = {value.x, value.y, value.z};
    return named(name, numbers, 3);
  }
  static std::string named(const char* name, const TraceTransform& value) {
    double numbers[12];
    numbersOf(value, numbers);
    return named(name, numbers, 12);
  }
  // A transform's numbers as the lines write them: its columns, then its offset.
  static void numbersOf(const TraceTransform& value, double numbers[12]) {
    for (int col = 0; col < 3; col++) {
      numbers[3 * col] = value.m.f[col].x;
      numbers[3 * col + 1] = value.m.f[col].y;
      numbers[3 * col + 2] = value.m.f[col].z;
    }
    numbers[9] = value.offs.x;
    numbers[10] = value.offs.y;
    numbers[11] = value.offs.z;
  }

  // Writes the numbers as the lines do, "(a, b, c; d, ...)" or the one number alone, into `text`
  // of `size` bytes (cut short if they do not fit, always ended).
  static void writeNumbers(const double* values, int count, char* text, size_t size);

 private:
  static std::string named(const char* name, const double* values, int count) {
    char text[128];
    writeNumbers(values, count, text, sizeof(text));
    return std::string(name) + " " + text;
  }
  PluginNumbers& check(const char* what, const double* values, int count, const std::string* source);
  void refuse(const std::string& line);

  NyraSequenceData* sequence;
  Plugin* plugin;
  bool ok = true;
};

// The check of the values a plug-in's textures give while the render shades (a light's colour or
// intensity, a fog's density): a value that is not finite is taken as 0 (a black colour, an empty
// fog), and the render's first such value, of any plug-in, writes one warning line on the
// sequence's progress callback:
//   '<type> "<name>" (instance <id>): <parameter> gave <value>, which is not finite; taken as 0'
// Prepared at frame begin; read from every render thread. Unprepared, it takes such values as 0
// and writes nothing.
class NYRA_API TextureValues {
 public:
  void prepare(NyraSequenceData* sequence, Plugin* plugin) {
    this->sequence = sequence;
    this->plugin = plugin;
  }
  float finite(float value, const char* parameter) const {
    if (value - value == 0.0f) [[likely]]
      return value;
    const double v = value;
    notFinite(parameter, &v, 1);
    return 0.0f;
  }
  Color finite(const Color& value, const char* parameter) const {
    if ((value.r - value.r) + (value.g - value.g) + (value.b - value.b) == 0.0f) [[likely]]
      return value;
    const double v[3] = {value.r, value.g, value.b};
    notFinite(parameter, v, 3);
    return Color(0.0f, 0.0f, 0.0f);
  }

 private:
  void notFinite(const char* parameter, const double* values, int count) const;

  NyraSequenceData* sequence = nullptr;
  Plugin* plugin = nullptr;
};

// The warning of what a plug-in leaves out of a render for a value it cannot use (a box of a
// negative size, a node whose transform is not finite), written once per plug-in and render:
//   '<type> "<name>" (instance <id>): <text>'
// The plug-in resets it at render begin; it may be said from any thread.
class NYRA_API LeftOutNotice {
 public:
  void reset() { said.store(false, std::memory_order_relaxed); }
  void say(NyraSequenceData* sequence, Plugin* plugin, const std::string& text);

 private:
  std::atomic<bool> said{false};
};

// The name a render's lines give a plug-in instance: '<type> "<name>" (instance <id>)', without
// the name for an instance that has none; `fallback` without a plug-in or a type.
NYRA_API std::string pluginLabel(Plugin* plugin, const char* fallback);

// The line of a count of a plug-in that the plug-in clamps (logClampedCount), the plug-in named
// as the lines name it: '<label> <parameter> <asked> is clamped to <used>'; nothing when they are
// the same or without a progress callback. Written here, so that the text never crosses into the
// plug-in's library, which may have allocation functions of its own.
NYRA_API void logClampedPluginCount(ProgressCallback* progress, Plugin* plugin, const char* parameter, long long asked,
                                    long long used);

}  // namespace NUtils
