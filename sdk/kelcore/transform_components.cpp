/*
 * Turns per-axis rotation, scale, offset and mirror values into a transform and stores them as a
 * versioned record. The record holds bare values without names, so writing and reading must keep
 * the same field order. The transform is the product of one factor matrix per axis.
 */
#include "sdk/kelcore/transform_components.h"

#include "sdk/kelcore/values.h"

#include <cmath>

namespace KelNyraCore {

namespace {

// Goes into the high half of the version word above a zero low half, so a record starts with
// 0x00010000.
constexpr unsigned kVersion = 1;

// The factor matrix of one axis (0 = x, 1 = y, 2 = z).
NUtils::Matrix axisFactor(int axis, float degrees, float scale, int mirror) {
  // The angle is rounded to float before the double-precision cosine and sine; forming it in
  // double would change the resulting matrix elements.
  const float radiansPerDegree = getPi() / 180.0f;
  const float a = degrees * radiansPerDegree;
  const float c = static_cast<float>(std::cos(static_cast<double>(a)));
  const float s = static_cast<float>(std::sin(static_cast<double>(a)));
  // Starting from the identity, each case sets just the two columns that its rotation changes.
  NUtils::Matrix f(1);
  switch (axis) {
    case 0:
      f.f[1].set(0.0f, c, s);
      f.f[2].set(0.0f, -s, c);
      break;
    case 1:
      f.f[0].set(c, 0.0f, -s);
      f.f[2].set(s, 0.0f, c);
      break;
    default:
      f.f[0].set(c, s, 0.0f);
      f.f[1].set(-s, c, 0.0f);
      break;
  }
  // Any non-zero flag reverses the column once, so -3 acts like 1. The rotation never touches this
  // column, so mirror and scale may come in either order.
  if (mirror != 0) f.f[axis] *= -1.0f;
  f.f[axis] *= scale;
  return f;
}

}  // namespace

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
  // Resetting before the version check means that a refused record leaves defaults, not the
  // previous values.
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

void TransformComponents::getTransform(NUtils::Transform& out) const {
  const NUtils::Matrix fx = axisFactor(0, x_rotation, x_scale, x_mirror);
  const NUtils::Matrix fy = axisFactor(1, y_rotation, y_scale, y_mirror);
  const NUtils::Matrix fz = axisFactor(2, z_rotation, z_scale, z_mirror);
  // With x_scale 2 and z_rotation 90, (0, 1, 0) first turns to (-1, 0, 0) and is then stretched to
  // (-2, 0, 0).
  out.m = (fx * fy) * fz;
  out.offs.set(x_offset, y_offset, z_offset);
}

}  // namespace KelNyraCore
