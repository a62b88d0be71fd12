// Fur faces: one expandable primitive per hairy mesh face that generates its hairs as hair strands
// when a ray first reaches its box, and drops them again on collapse. Hair knot data come from the
// fur's pool of fixed-size elements.
#pragma once

#include <type_traits>
#include <vector>

#include "plugins/geometry/hair/fur_generation.h"
#include "plugins/geometry/hair/hair_strands.h"

namespace NUtils {

// Elements of a fixed size in blocks of 1000, taken with malloc; freed elements are reused first.
class HairDataPool {
 public:
  explicit HairDataPool(size_t elementSize);
  ~HairDataPool() { clear(); }
  HairDataPool(const HairDataPool&) = delete;
  HairDataPool& operator=(const HairDataPool&) = delete;

  void* allocate();
  void release(void* element);
  // Frees every block.
  void clear();
  size_t elementSize() const { return size; }

  static constexpr int kBlockElements = 1000;

 private:
  struct Block {
    Block* next;
    int used;
  };
  size_t size;
  Block* blocks = nullptr;
  void* freeList = nullptr;
};

// The fur's side of its hairs: the settings and textures of generation, the side tables and the
// pool of knot data; the hair generator of every fur strand.
class FurHairSource : public HairGeneratorBase {
 public:
  FurHairSource(const FurSettings& settings, const HairMapper* mapper, bool moving);

  int getNumSides() override { return int(tables.cosTable.size()); }
  int getNumKnots(int) override { return settings.knots(); }
  int getNumKnots() override { return settings.knots(); }
  void getSideTables(const float*& c, const float*& s) override {
    c = tables.cosTable.data();
    s = tables.sinTable.data();
  }
  int getFlatNormals() override { return settings.flatNormals; }

  const FurSettings settings;
  const HairMapper* const mapper;
  HairSideTables tables;
  HairDataPool pool;
  // The memory a face reports per hair.
  int bytesPerHair() const;
  const bool moving;
};

// A fur face, static (one step) or moving (start and end step over [t0, t1]).
template <class Box, class Strand>
class FurFacePrimitive : public DynamicPrimitive<Box> {
 public:
  static constexpr bool kMoving = std::is_same_v<Box, MovingBox>;

  FurFacePrimitive(FurHairSource* source, const FurFace& start, const FurFace* end, float t0, float t1,
                   int hairCount);
  ~FurFacePrimitive() override;

  int isExpandable() override { return 1; }
  // Reserves ids for every possible hair at the first expansion, so a strand's id is the face's
  // strand base plus its hair index at every expansion.
  int expand(DynamicRaycaster<Box>* registry, int thread) override;
  int collapse(DynamicRaycaster<Box>* registry, int thread) override;
  void getBBox(Box& box) override;
  void splitBBox(int axisCode, float position, Box& left, Box& right) override;

  // The hair index of a strand of this face.
  int hairIndexOf(const Strand& s) const { return s.id - strandBase; }
  Strand* firstStrand() const { return strands; }

  FurHairSource* const source;
  FurFace start, end;
  float t0, t1;
  const int hairCount;
  int strandBase = -1;

 private:
  // Generates hair i into the element's arrays with the mapper's textures; false when it does not
  // exist.
  bool generate(int i, Vector* data, const HairMapper& m) const;
  Strand* strands = nullptr;
  int strandCount = 0;
};

using StaticFurFace = FurFacePrimitive<StaticBox, StaticHairStrand>;
using MovingFurFace = FurFacePrimitive<MovingBox, MovingHairStrand>;

}  // namespace NUtils
