#include "sdk/kelcore/transform_components.h"

namespace KelNyraCore {

namespace {
constexpr unsigned kVersion = 1;
}

void TransformComponents::reset() {
  x_rotation = y_rotation = z_rotation = 0.0f;
  x_scale = y_scale = z_scale = 1.0f;
  x_offset = y_offset = z_offset = 0.0f;
  x_mirror = y_mirror = z_mirror = 0;
}

bool TransformComponents::operator==(const TransformComponents& o) const {
  return x_rotation == o.x_rotation && y_rotation == o.y_rotation && z_rotation == o.z_rotation &&
         x_scale == o.x_scale && y_scale == o.y_scale && z_scale == o.z_scale && x_offset == o.x_offset &&
         y_offset == o.y_offset && z_offset == o.z_offset && x_mirror == o.x_mirror && y_mirror == o.y_mirror &&
         z_mirror == o.z_mirror;
}

bool TransformComponents::write(QuickArchive& archive) {
  archive.writeUInt(makeVersionWord(0, kVersion));
  for (float v : {x_rotation, y_rotation, z_rotation, x_scale, y_scale, z_scale, x_offset, y_offset, z_offset}) {
    archive.writeFloat(v);
  }
  archive.writeInt(x_mirror);
  archive.writeInt(y_mirror);
  archive.writeInt(z_mirror);
  return true;
}

bool TransformComponents::read(QuickArchive& archive) {
  unsigned word = 0;
  archive.readUInt(word);
  reset();
  if (archive.failed() || versionLowWord(word) != 0 || versionHighWord(word) != kVersion) return false;
  for (float* v : {&x_rotation, &y_rotation, &z_rotation, &x_scale, &y_scale, &z_scale, &x_offset, &y_offset,
                   &z_offset}) {
    archive.readFloat(*v);
  }
  archive.readInt(x_mirror);
  archive.readInt(y_mirror);
  archive.readInt(z_mirror);
  return !archive.failed();
}

}  // namespace KelNyraCore
