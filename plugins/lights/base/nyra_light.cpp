/*
 * Holds what light plug-ins share: the check of their numbers at frame begin, and the making,
 * filling, printing and freeing of the word block handed to the interactive engine. A record owns
 * its block, so one made by newRTLightRecord or newVectorRTLightRecord must go back through
 * deleteRTLightRecord.
 */
#include "plugins/lights/base/nyra_light.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "core/renderer.h"

namespace NUtils {

PluginNumbers NyraLight::checkParameters(NyraRenderer* renderer, bool on) {
  PluginNumbers numbers(on && renderer ? renderer->getSequenceData() : nullptr, this);
  numbers.checkParameters(paramList, renderer ? renderer->getFrameData().t : 0.0);
  return numbers;
}

void NyraLight::checkSize(PluginNumbers& numbers, const char* what, float value, bool zeroFits) {
  numbers.check(what, double(value))
      .require(value >= 0.0f, what, value, "is negative")
      .require(zeroFits || value > 0.0f, what, value, "is 0")
      .require(double(value) * value <= double(FLT_MAX), what, value, "has a square that overflows");
}

RTLightData* newRTLightRecord(int type, int words) {
  if (words < 1) words = 1;
  auto* record = new RTLightData;
  record->type = type;
  record->data = new uint32_t[size_t(words)]();
  record->data[0] = uint32_t(type);
  // The size is in bytes, so 9 words give 36; setRTLightWord divides by 4 to get its limit.
  record->size = int32_t(words * 4);
  return record;
}

void deleteRTLightRecord(RTLightData* record) {
  if (!record) return;
  delete[] record->data;
  delete record;
}

void setRTLightWord(RTLightData& record, int word, float value) {
  if (word < 0 || word >= record.size / 4) return;
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  record.data[word] = bits;
}

RTLightData* newVectorRTLightRecord(int type, const Vector& v, const Color& color, float shadowBias) {
  RTLightData* r = newRTLightRecord(type, 9);
  const float words[8] = {v.x, v.y, v.z, color.r, color.g, color.b, 1.0f, shadowBias};
  for (int i = 0; i < 8; ++i) setRTLightWord(*r, i + 1, words[i]);
  return r;
}

void printRTLightRecord(const RTLightData& record) {
  float w[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Words that a short record lacks, or a record without a block, print as 0.
  const int n = record.data ? std::min(9, int(record.size / 4)) : 0;
  for (int i = 0; i < n; ++i) std::memcpy(&w[i], &record.data[i], sizeof(float));
  std::printf("LIGHT: %f,%f,%f\n", double(w[1]), double(w[2]), double(w[3]));
  std::printf("LIGHT_SHADOW_BIAS: %f\n", double(w[8]));
  std::fflush(stdout);
}

}  // namespace NUtils
