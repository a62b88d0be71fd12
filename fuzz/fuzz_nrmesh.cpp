// libFuzzer target of the .nrmesh reader: the input becomes a file that is opened; for every frame
// each voxel is loaded, every channel it offers is walked as its consumers index it, the point
// octree is built where a level is selected, the voxel is written again and released.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugins/geometry/meshfile/meshfile.h"
#include "plugins/geometry/meshfile/pointcloud.h"

namespace {

using namespace NUtils;

class InputEstimator : public MeshLevelEstimator {
 public:
  explicit InputEstimator(float v) : value(v) {}
  float getLevel(const Vector&) override { return value; }
  float value;
};

volatile float sink;

// Reads every element a consumer may reach through the voxel's lookups.
void walk(MeshVoxel& v) {
  float sum = 0.0f;
  const Vector* vertices = v.getVertices();
  const uint32_t* faces = v.getFaces();
  const int numFaces = v.getNumFaces();
  MeshChannel* normals = v.findChannel(MESH_CHANNEL_NORMALS);
  MeshChannel* normalFaces = v.findChannel(MESH_CHANNEL_NORMAL_FACES);
  MeshChannel* faceInfo = v.findChannel(MESH_CHANNEL_FACE_INFO);
  const Vector* velocities = v.getVelocities();
  for (int f = 0; faces && vertices && f < numFaces; ++f) {
    for (int k = 0; k < 3; ++k) {
      sum += vertices[faces[3 * f + k]].x;
      if (velocities) sum += velocities[faces[3 * f + k]].y;
      if (normals && normals->data) {
        const uint32_t n = normalFaces && normalFaces->data ? static_cast<uint32_t*>(normalFaces->data)[3 * f + k]
                                                             : faces[3 * f + k];
        sum += static_cast<Vector*>(normals->data)[n].z;
      }
    }
    if (faceInfo && faceInfo->data) sum += float(static_cast<int32_t*>(faceInfo->data)[3 * f + 1] & 7);
  }
  if (const unsigned char* info = static_cast<const unsigned char*>(v.getInfo())) sum += float(info[16]);
  for (int i = 0; i < v.numChannels; ++i) {
    MeshChannel& ch = v.channels[i];
    if (ch.id < MESH_CHANNEL_MAP_BASE || !ch.data) continue;
    MeshChannel* mapFaces = v.findChannel(ch.depID);
    if (!mapFaces || !mapFaces->data) continue;
    const uint32_t* idx = static_cast<const uint32_t*>(mapFaces->data);
    for (int f = 0; f < numFaces; ++f)
      for (int k = 0; k < 3; ++k) sum += static_cast<Vector*>(ch.data)[idx[3 * f + k]].x;
  }
  if (v.pointMode) {
    buildPointOctree(v);
    if (v.pointOctree) {
      for (const PtCloudDisk* d : v.pointOctree->octree.items()) {
        if (faces && vertices) sum += vertices[faces[3 * d->faceIndex]].x;
        sum += d->radius;
      }
    }
  }
  sum += float(v.getMemUsage());
  sink = sum;
}

std::string scratchPath() {
  static std::string path = [] {
    const char* dir = std::getenv("FUZZ_SCRATCH_DIR");
    return std::string(dir ? dir : "/tmp") + "/nrmesh-fuzz-" + std::to_string(getpid()) + ".nrmesh";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratchPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  DefMeshFile file;
  if (!file.open(path.c_str())) return 0;
  // The first byte picks a level value, so that the fuzzer reaches every level selection.
  InputEstimator estimator(size ? float(data[0]) * 0.05f : 1.0f);
  for (int frame = 0; frame < file.getNumFrames(); ++frame) {
    file.setCurrentTime(float(frame) + 0.5f);
    if (frame % 2) file.setLevelEstimator(&estimator);
    for (int i = 0; i < file.getNumVoxels(); ++i) {
      uint64_t memory = 0;
      MeshVoxel* v = file.getVoxel(i, &memory);
      if (!v) std::abort();
      walk(*v);
      PMemStream copy;
      copy.open();
      writeVoxelBlock(&copy, v);
      file.releaseVoxel(v, &memory);
    }
    StaticBox box;
    file.getBBox(box);
  }
  return 0;
}
