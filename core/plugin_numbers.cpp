/*
 * Checks the numbers plug-ins give a render and writes the log lines for those it cannot use. The
 * public check overloads flatten a value to doubles and meet in one private check, which latches
 * ok at the first failure and passes its line to refuse; refuse marks the sequence, so later
 * refusals stay silent. Texture values and left-out notices use atomic flags instead, since
 * several render threads may reach them at once.
 */
#include "core/plugin_numbers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/records.h"
#include "core/render_settings.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/utils/progress.h"

namespace NUtils {

// One byte is always kept for the terminator, so each piece is cut to the room left: the value
// 12345 with a size of 4 gives "123". A size of 0 has no room even for the terminator, and size -
// 1 would wrap around.
void PluginNumbers::writeNumbers(const double* values, int count, char* text, size_t size) {
  if (size == 0) return;
  size_t used = 0;
  text[0] = 0;
  auto add = [&](const char* piece) {
    const size_t n = std::min(std::strlen(piece), size - 1 - used);
    std::memcpy(text + used, piece, n);
    used += n;
    text[used] = 0;
  };
  if (count > 1) add("(");
  for (int i = 0; i < count; i++) {
    // Every third number starts a new group: 1, 2, 3 and 4 come out as (1, 2, 3; 4).
    if (i > 0) add(i % 3 == 0 ? "; " : ", ");
    // A NaN's sign means nothing.
    char number[32];
    std::snprintf(number, sizeof(number), "%g", std::isnan(values[i]) ? std::fabs(values[i]) : values[i]);
    add(number);
  }
  if (count > 1) add(")");
}

namespace {

std::string numbersText(const double* values, int count) {
  char text[512];
  PluginNumbers::writeNumbers(values, count, text, sizeof(text));
  return text;
}

}  // namespace

// A plug-in without a type name still gets its name and instance id after the fallback; a null
// plug-in yields the fallback alone.
std::string pluginLabel(Plugin* plugin, const char* fallback) {
  const char* type = plugin ? plugin->getPluginTypeName() : nullptr;
  std::string who = type ? type : fallback;
  if (plugin && plugin->getName() && *plugin->getName()) who += std::string(" \"") + plugin->getName() + "\"";
  if (plugin) who += " (instance " + std::to_string(plugin->getInstanceID()) + ")";
  return who;
}

void logClampedPluginCount(ProgressCallback* progress, Plugin* plugin, const char* parameter, long long asked,
                           long long used) {
  if (!progress || asked == used) return;
  logClampedCount(progress, (pluginLabel(plugin, "A plug-in") + " " + parameter).c_str(), asked, used);
}

PluginNumbers& PluginNumbers::check(const char* what, double value) { return check(what, &value, 1, nullptr); }

PluginNumbers& PluginNumbers::check(const char* what, const Color& value) {
  const double numbers[3] = {value.r, value.g, value.b};
  return check(what, numbers, 3, nullptr);
}

PluginNumbers& PluginNumbers::check(const char* what, const Vector& value) {
  const double numbers[3] = {value.x, value.y, value.z};
  return check(what, numbers, 3, nullptr);
}

PluginNumbers& PluginNumbers::check(const char* what, const TraceTransform& value) {
  double numbers[12];
  numbersOf(value, numbers);
  return check(what, numbers, 12, nullptr);
}

// The source is passed on by address and used before the call returns, so a temporary string is
// enough.
PluginNumbers& PluginNumbers::checkMade(const char* what, double value, const std::string& source) {
  return check(what, &value, 1, &source);
}

PluginNumbers& PluginNumbers::checkMade(const char* what, const Color& value, const std::string& source) {
  const double numbers[3] = {value.r, value.g, value.b};
  return check(what, numbers, 3, &source);
}

// Pairs the n-th callback with the n-th declaration, so it needs enumParams to call once per
// declaration, in order. After an earlier failure the list is not read.
PluginNumbers& PluginNumbers::checkParameters(NyraParameterList* list, double time) {
  NyraParameterListDesc* desc = list ? list->getDesc() : nullptr;
  if (!desc || !ok) return *this;
  // The values in the order of their declarations, each at its declaration's place: none is
  // looked up by its name.
  struct Values : EnumParamsCallback {
    PluginNumbers& numbers;
    const NyraParameterListDesc& desc;
    double time;
    int place = 0;
    Values(PluginNumbers& numbers, const NyraParameterListDesc& desc, double time)
        : numbers(numbers), desc(desc), time(time) {}
    int enumParam(NyraPluginParameter* p) override {
      if (place >= desc.getParamCount()) return 0;
      // place moves on before the value is looked at, so a null or skipped parameter still uses up
      // its declaration and the next call gets the right name.
      const NyraParamDecl& decl = desc.getParamDecl(place++);
      if (p && decl.count == -1) check(decl.name.c_str(), p);
      return numbers.ok ? 1 : 0;
    }
    void check(const char* name, NyraPluginParameter* p) {
      // The type comes from the value that was set, not from the declaration, so a plain number
      // given for a texture is checked as a number.
      switch (p->getType(0, time)) {
        case paramtype_float: numbers.check(name, p->getFloat(0, time)); break;
        case paramtype_double: numbers.check(name, p->getDouble(0, time)); break;
        case paramtype_color: numbers.check(name, p->getColor(0, time)); break;
        // Four numbers have no public overload, so they go straight to the private check; the
        // alpha stands after a semicolon, as in (1, 1, 1; nan).
        case paramtype_acolor: {
          const AColor c = p->getAColor(0, time);
          const double values[4] = {c.color.r, c.color.g, c.color.b, c.alpha};
          numbers.check(name, values, 4, nullptr);
          break;
        }
        case paramtype_vector: numbers.check(name, p->getVector(0, time)); break;
        case paramtype_matrix: {
          const Matrix m = p->getMatrix(0, time);
          const double values[9] = {m.f[0].x, m.f[0].y, m.f[0].z, m.f[1].x, m.f[1].y, m.f[1].z, m.f[2].x, m.f[2].y, m.f[2].z};
          numbers.check(name, values, 9, nullptr);
          break;
        }
        case paramtype_transform: numbers.check(name, p->getTransform(0, time)); break;
        default: break;
      }
    }
  } values(*this, *desc, time);
  list->enumParams(&values);
  return *this;
}

// Since ok never becomes true again, a chain of checks reports its first failure only. The line
// shows the whole value, as in "tint (1, nan, 0)", so the bad channel can be seen.
PluginNumbers& PluginNumbers::check(const char* what, const double* values, int count, const std::string* source) {
  if (!ok) return *this;
  for (int i = 0; i < count; i++) ok = ok && std::isfinite(values[i]);
  if (ok) return *this;
  std::string line = std::string(what) + " " + numbersText(values, count);
  if (source) line += " from " + *source;
  refuse(line + " is not finite");
  return *this;
}

PluginNumbers& PluginNumbers::require(bool fits, const char* what, double value, const char* reason) {
  if (!ok || fits) return *this;
  // refuse marks the sequence but not this object, so ok is cleared here to make passed() answer
  // false, even without a sequence.
  ok = false;
  refuse(std::string(what) + " " + numbersText(&value, 1) + " " + reason);
  return *this;
}

void PluginNumbers::refuse(const std::string& line) {
  if (!sequence || sequence->numbersRefused) return;
  // Set before the progress test, so a sequence without a callback is refused too. This is a plain
  // int, so refusals must not run concurrently.
  sequence->numbersRefused = 1;
  if (!sequence->progress) return;
  const std::string who = pluginLabel(plugin, "A plug-in");
  sequence->progress->logError("%s: %s; nothing is rendered", who.c_str(), line.c_str());
}

void TextureValues::notFinite(const char* parameter, const double* values, int count) const {
  if (!sequence || !sequence->progress) return;
  // Only one thread gets the old value 0 from the exchange, so one line is written however many
  // arrive together. Relaxed order is enough because the flag publishes no other data.
  if (std::atomic_ref<int>(sequence->textureValueLogged).exchange(1, std::memory_order_relaxed)) return;
  const std::string who = pluginLabel(plugin, "A plug-in");
  sequence->progress->logWarning("%s: %s gave %s, which is not finite; taken as 0", who.c_str(), parameter,
                                 numbersText(values, count).c_str());
}

void LeftOutNotice::say(NyraSequenceData* sequence, Plugin* plugin, const std::string& text) {
  // The exchange comes last, so a call without a sequence or a callback does not use up the
  // notice.
  if (!sequence || !sequence->progress || said.exchange(true, std::memory_order_relaxed)) return;
  sequence->progress->logWarning("%s: %s", pluginLabel(plugin, "A plug-in").c_str(), text.c_str());
}

}  // namespace NUtils
