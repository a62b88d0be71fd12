// What the shading of a proxy hit reads from the voxel that holds the hit face: the UVW of a map
// channel, the part of the hit whose UVW is missing, the UVW transform and the face information.
#pragma once

#include "plugins/geometry/meshfile/meshfile.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

namespace NUtils {

// A UVW value whose first component is above this is a missing value.
constexpr float kMissingUVW = 1e29f;

// The UVW corners of a face in map channel n; false when the voxel lacks the channel (or its UVW
// faces), or when the face or its indices lie outside them.
bool voxelUVWCorners(MeshVoxel& voxel, int channel, int face, Vector corners[3]);

// The UVW at the weights of a face, the corners with a missing value left out; (0, 0, 0) without
// the channel.
Vector voxelUVW(MeshVoxel& voxel, int channel, int face, const float weights[3]);

// The weight of the corners with a missing value; 1 without the channel.
float voxelUVWMissingWeight(MeshVoxel& voxel, int channel, int face, const float weights[3]);

// The UVW transform of map channel n at a hit on a face whose edges (corner 1 - corner 0 and
// corner 2 - corner 0, as the intersection record holds them) are e1 and e2: dP/du, dP/dv and
// their normal, each multiplied by `keyMatrix`, are the columns of a matrix whose inverse (all
// zero when singular) is the result's, with the UVW at the hit as its offset. The identity
// without the channel.
Transform voxelUVWTransform(MeshVoxel& voxel, int channel, int face, const float weights[3], const Vector& e1,
                            const Vector& e2, const Matrix& keyMatrix);

// The face-information words of a face: material id, information word and edge visibility (low
// three bits); 0, 0 and 7 without the channel.
struct VoxelFaceInfo {
  int mtlID = 0;
  int infoWord = 0;
  int edgeVisibility = 7;
};
VoxelFaceInfo voxelFaceInfo(MeshVoxel& voxel, int face);

}  // namespace NUtils
