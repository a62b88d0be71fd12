// The fur of one motion interval of a mesh: an expandable primitive that knows only its box until
// a ray reaches it, then makes one fur face per hairy mesh face.
#pragma once

#include <memory>
#include <vector>

#include "plugins/geometry/hair/fur_faces.h"
#include "sdk/math/transform.h"

namespace NUtils {

// A mesh at one time step: object-space vertices and vertex normals, three vertex indices and
// three normal indices per face, and the step's transform and normal matrix.
struct FurMeshStep {
  std::vector<Vector> vertices, normals;
  std::vector<int> faces, normalFaces;
  Transform tm{1};
  Matrix normalMatrix{1};
  int faceCount() const { return int(faces.size() / 3); }
};

template <class Box, class Face>
class FurPrimitive : public DynamicPrimitive<Box> {
 public:
  static constexpr bool kMoving = Face::kMoving;

  // The fur of the faces of faceList (every face when it is empty; entries outside the mesh are
  // skipped) between the start step and, for moving fur, the end step over [t0, t1].
  FurPrimitive(FurHairSource* source, const FurMeshStep* start, const FurMeshStep* end, float t0, float t1,
               std::vector<int> faceList, std::vector<float> areaList);

  int isExpandable() override { return 1; }
  void getBBox(Box& b) override { b = box; }
  void splitBBox(int axisCode, float position, Box& left, Box& right) override {
    splitCopy(box, axisCode, position, left, right);
  }
  // Reserves ids for every face of the mesh at the first expansion; a face's id is the first id
  // plus its face index, and a face made again keeps the strand ids it reserved before.
  int expand(DynamicRaycaster<Box>* registry, int thread) override;
  int collapse(DynamicRaycaster<Box>* registry, int thread) override;

  const std::vector<std::unique_ptr<Face>>& faces() const { return made; }
  int firstFaceId() const { return faceIdBase; }

 private:
  // The world-space face f at enumeration position k of one step.
  FurFace setupFace(const FurMeshStep& step, int f, int k) const;
  std::unique_ptr<Face> makeFace(int f, int k) const;
  template <class Visit>
  void enumerate(Visit&& visit) const;

  FurHairSource* const source;
  const FurMeshStep* const start;
  const FurMeshStep* const end;
  const float t0, t1;
  const std::vector<int> faceList;
  const std::vector<float> areaList;
  Box box;
  std::vector<std::unique_ptr<Face>> made;
  // The strand id base of each enumerated face, kept across collapses (-1 until it expands).
  std::vector<int> strandBases;
  int faceIdBase = -1;
};

using StaticFurPrimitive = FurPrimitive<StaticBox, StaticFurFace>;
using MovingFurPrimitive = FurPrimitive<MovingBox, MovingFurFace>;

}  // namespace NUtils
