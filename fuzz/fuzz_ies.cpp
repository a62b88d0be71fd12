// The IES profile reader over arbitrary bytes, then every evaluation of a profile it accepts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "plugins/lights/base/nyra_light.h"
#include "plugins/lights/ies/ies_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NUtils::IESProfile profile;
  NUtils::ErrorCode result = profile.readText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.ies");
  // Only a profile that was read without an error code and holds data goes on to the evaluations.
  if (result.getCodeAt(0) != 0 || !profile.hasData()) return 0;
  // Each direction has unit length, for example 0.36 + 0.64 = 1 for the third.
  const NUtils::Vector dirs[] = {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, {0.6f, 0.8f, 0.0f}, {-0.48f, 0.6f, -0.64f}, {0.36f, -0.48f, 0.8f}};
  for (const NUtils::Vector& d : dirs)
    for (int mode = 0; mode < 3; ++mode) (void)profile.getIntensity(d, mode, mode == 2);
  (void)profile.getShapePoint(0.25f, 0.75f, 1.0f);
  float ratio = 0.0f, minimum = 0.0f;
  (void)profile.estimateBeam(0.002f, ratio, minimum);
  // The table starts at word 31, so the block needs that many words in front; a table of 100 words
  // makes 131 words, or 524 bytes.
  const int words = 31 + profile.rtTableWords();
  auto block = std::make_unique<uint32_t[]>(size_t(words));
  NUtils::RTLightData record;
  record.type = NUtils::rtLightIES;
  record.data = block.get();
  record.size = words * 4;
  profile.writeRTTable(record, 31);
  // The block stays owned by the unique_ptr, so the record drops its pointer before both are
  // destroyed.
  record.data = nullptr;
  return 0;
}
