// The explicit hair strands of one motion interval: an expandable primitive that prepares its
// key's strands in world space and makes one hair strand per hair when a ray reaches its box.
#pragma once

#include <type_traits>
#include <vector>

#include "plugins/geometry/hair/fur_generation.h"
#include "plugins/geometry/hair/hair_strands.h"
#include "plugins/geometry/hair/maya_hair.h"

namespace NUtils {

// The four cross-section directions of explicit hair.
HairSideTables mayaHairSideTables();

template <class Box, class Strand>
class MayaHairPrimitive : public DynamicPrimitive<Box>, public HairGeneratorBase {
 public:
  static constexpr bool kMoving = std::is_same_v<Box, MovingBox>;

  // The strands of key a at transform ta; moving primitives go on to key b at transform tb over
  // [t0, t1], and use a at both ends when the keys' strands differ.
  MayaHairPrimitive(const MayaHairKey* a, const TraceTransform& ta, const MayaHairKey* b, const TraceTransform& tb,
                    float t0, float t1, const HairSideTables* tables);
  ~MayaHairPrimitive() override;

  int isExpandable() override { return 1; }
  void getBBox(Box& box) override;
  void splitBBox(int axisCode, float position, Box& left, Box& right) override {
    Box box;
    getBBox(box);
    splitCopy(box, axisCode, position, left, right);
  }
  // Strand s gets the id first + s, the same at every expansion.
  int expand(DynamicRaycaster<Box>* registry, int thread) override;
  int collapse(DynamicRaycaster<Box>* registry, int thread) override;

  int getNumSides() override { return int(tables->cosTable.size()); }
  int getNumKnots(int strandId) override;
  int getNumKnots() override { return 2; }
  void getSideTables(const float*& c, const float*& s) override {
    c = tables->cosTable.data();
    s = tables->sinTable.data();
  }
  int getFlatNormals() override { return 0; }

  Strand* firstStrand() const { return strands; }
  int firstStrandId() const { return strandBase; }
  // The prepared world positions (moving: at normalised time 0) and their rates.
  const std::vector<Vector>& positions() const { return p; }
  const std::vector<Vector>& positionRates() const { return pRate; }
  const MayaHairKey& key() const { return *a; }

 private:
  int memory(int strandCount, size_t vertices) const;
  const MayaHairKey* const a;
  const MayaHairKey* const b;
  const TraceTransform ta, tb;
  const float t0, t1;
  const HairSideTables* const tables;
  std::vector<Vector> p, r1, r2, pRate, r1Rate, r2Rate;
  Strand* strands = nullptr;
  int strandBase = -1;
  bool boxKnown = false;
  Box cachedBox;
};

using StaticMayaHairPrimitive = MayaHairPrimitive<StaticBox, StaticHairStrand>;
using MovingMayaHairPrimitive = MayaHairPrimitive<MovingBox, MovingHairStrand>;

}  // namespace NUtils
