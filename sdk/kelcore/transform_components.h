// A placement kept as separate components: rotation angles in degrees, scale, offset and a mirror
// flag per axis.
#pragma once

#include "sdk/kelcore/serializable.h"
#include "sdk/math/transform.h"

namespace KelNyraCore {

class TransformComponents : public KelvanSerializable {
 public:
  TransformComponents() { reset(); }
  TransformComponents(const TransformComponents& other) = default;
  TransformComponents& operator=(const TransformComponents& other) = default;

  // Identity placement.
  void reset();

  bool operator==(const TransformComponents& other) const;
  bool operator!=(const TransformComponents& other) const { return !(*this == other); }

  // Version 1: the version word, the nine floats, then the three flags (52 bytes).
  bool write(QuickArchive& archive) override;
  // Resets, then accepts only version 1; false for any other version word or a failed archive.
  bool read(QuickArchive& archive) override;

  // The placement as a transform: matrix (F_x * F_y) * F_z, where F_k rotates about axis k by the
  // angle, reverses column k when mirrored and scales column k; so F_z acts first. The offset is
  // the three offsets.
  void getTransform(NUtils::Transform& out) const;

  float x_rotation, y_rotation, z_rotation;
  float x_scale, y_scale, z_scale;
  float x_offset, y_offset, z_offset;
  int x_mirror, y_mirror, z_mirror;
};

}  // namespace KelNyraCore
