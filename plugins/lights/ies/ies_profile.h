// A photometric profile in the IES text format: the reader, the intensity in a direction of the
// light's frame (the light emits around its -Z axis), points on the luminous opening, the beam
// estimate and the flat table of the interactive engine's light record.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sdk/math/vector.h"
#include "sdk/utils/errorcode.h"

namespace NUtils {

struct RTLightData;

// The random generator of the beam estimate: a 48-bit linear congruential state stirred by the
// sine of its upper bits.
class LcgRandom {
public:
  void seed(int n);
  float next();

  double mix = 0.0;
  uint64_t state = 0;
};

class IESProfile {
public:
  IESProfile() = default;
  IESProfile(const IESProfile&) = delete;
  IESProfile& operator=(const IESProfile&) = delete;

  // Reads the file. Numbers are parsed with '.' as the decimal point whatever locale the host
  // has set, without touching the process locale.
  ErrorCode loadFile(const char* path);
  ErrorCode readFile(const char* path);
  // Reads a profile from the file's bytes; `path` only names it in messages.
  ErrorCode readText(std::string_view text, const char* path);
  void clear();
  float getTotalLumens() const { return totalLumens; }
  bool hasData() const { return !candela.empty(); }

  // Candela / pi in the direction d of the light frame; mode 0 nearest sample below, 1 bilinear,
  // 2 smooth. cullUpward zeroes type C profiles above the light's horizon (z > 0).
  float getIntensity(const Vector& d, int mode, bool cullUpward) const;
  // A point of the luminous opening for u, v in [0, 1), in scene units (meters / scale).
  Vector getShapePoint(float u, float v, float scale) const;
  // The full angle of the beam cone in radians, from 10000 sampled directions.
  float estimateBeam(float threshold, float& ratio, float& minimum) const;
  // Words of the interactive engine's table, and the table written from word `start` of the
  // record's block (which must hold start + rtTableWords() words).
  int rtTableWords() const;
  void writeRTTable(RTLightData& record, int start) const;

  int photometricType = 2;
  int numHorizontalAngles = 0;
  std::vector<float> horizontalAngles;
  int numVerticalAngles = 0;
  std::vector<float> verticalAngles;
  // Grouped by horizontal angle: [h * numVerticalAngles + v]; empty without photometric data.
  std::vector<float> candela;
  bool lateralFold = false;
  bool transverseFold = false;
  float horizontalOffset = 0.0f;
  float horizontalScale = 1.0f;
  float lastHorizontalAngle = 0.0f;
  float firstHorizontalAngle = 0.0f;
  float totalLumens = 0.0f;
  int shapeType = 0;
  float width = 0.0f, length = 0.0f, height = 0.0f;
  int unitsType = 1;

private:
  float candelaAt(int h, int v) const { return candela[size_t(h) * size_t(numVerticalAngles) + size_t(v)]; }
  // The horizontal and vertical angles of d in degrees; false when the profile answers 1.
  bool anglesOf(const Vector& d, double& h, double& v) const;
  float smoothLookup(double h, double v, int i, int j) const;
};

}  // namespace NUtils
