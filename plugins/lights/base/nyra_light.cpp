#include "plugins/lights/base/nyra_light.h"

#include <cstring>

namespace NUtils {

RTLightData* newRTLightRecord(int type, int words) {
  if (words < 1) words = 1;
  auto* record = new RTLightData;
  record->type = type;
  record->data = new uint32_t[size_t(words)]();
  record->data[0] = uint32_t(type);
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

}  // namespace NUtils
