// Writes .nrmesh seed files with the writers into the folder given: a whole file of several
// voxels and channel kinds, a streamed file of three frames with velocities, and a voxel with
// point-cloud levels.
#include <string>
#include <vector>

#include "plugins/geometry/meshfile/meshfile.h"
#include "plugins/geometry/meshfile/test_support.h"

using namespace NUtils;
using testing::bytesOf;
using testing::ChannelData;
using testing::makeBox;
using testing::MemoryMesh;
using testing::triangleStrip;

// Builds three MemoryMesh objects and writes each to its own file in the folder from argv[1].
// Every result is and-ed into ok, so a failed file does not stop the later ones but makes the exit
// code 1. The frames file alone is written step by step through a MeshFileWriter, in the order
// beginWrite, voxels, beginFrame between frames, endWrite, then closing the stream.
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  int ok = 1;

  MemoryMesh whole;
  for (int i = 0; i < 3; ++i) {
    std::vector<ChannelData> c = triangleStrip(2 + i, float(i));
    std::vector<unsigned char> info(20, 0);
    info[16] = uint8_t(i & 1);
    // Inserting at index 2 relies on triangleStrip returning at least two channels.
    c.insert(c.begin() + 2, {MESH_CHANNEL_INFO, 0, 20, info});
    // A single normal is enough, since every corner index in nf below is 0.
    c.push_back({MESH_CHANNEL_NORMALS, 0, 12, bytesOf(std::vector<float>{0, 0, 1})});
    std::vector<uint32_t> nf, fi;
    std::vector<float> uvw;
    for (int f = 0; f < 2 + i; ++f) {
      nf.insert(nf.end(), {0, 0, 0});
      fi.insert(fi.end(), {uint32_t(f), 3, 1});
    }
    // One entry per strip vertex: 2 + i triangles share 4 + i vertices, so i = 1 gives 3 triangles
    // and 5 entries.
    for (int k = 0; k < 4 + i; ++k) uvw.insert(uvw.end(), {0.25f * float(k), 1, 0});
    c.push_back({MESH_CHANNEL_NORMAL_FACES, 0, 12, bytesOf(nf)});
    c.push_back({MESH_CHANNEL_FACE_INFO, 0, 12, bytesOf(fi)});
    c.push_back({MESH_CHANNEL_MAP_BASE + 1, MESH_CHANNEL_FACES, 12, bytesOf(uvw)});
    whole.add(c, makeBox(float(i), 0, 0, float(i) + 1, 1, 1), VOXEL_FLAG_GEOMETRY);
  }
  ok &= whole.writeToFile((dir + "/whole.nrmesh").c_str());

  MemoryMesh frames;
  for (int i = 0; i < 3; ++i) frames.add(triangleStrip(1 + i, float(i)), makeBox(0, 0, 0, 1, 1, 1), 1);
  PFileStream s;
  ok &= s.openForWrite((dir + "/frames.nrmesh").c_str(), 0) == 0;
  MeshFileWriter* w = frames.beginWrite(&s, 0);
  for (int f = 0; f < 3; ++f) {
    // beginWrite has already started the first frame, so only the second and third need
    // beginFrame. Frame f holds f + 1 voxels, which makes 1, 2 and 3.
    if (f) frames.beginFrame(w);
    for (int i = 0; i <= f; ++i) ok &= frames.writeVoxel(frames.items[size_t(i)].voxel.get(), makeBox(0, 0, 0, 1, 1, 1), 1, w);
  }
  ok &= frames.endWrite(w);
  s.close();

  std::vector<float> levels, disks;
  // Seven floats per level match the 28-byte element size given below, and eight per disk match
  // the 32. The first value of the levels runs 4, 8, 12.
  for (int k = 0; k < 3; ++k) levels.insert(levels.end(), {4.0f * float(k + 1), 0, 0, 0, 2, 1, 1});
  for (int d = 0; d < 8; ++d) disks.insert(disks.end(), {0, 0, 1, 0.25f * float(d), 0.5f, 0.5f, 0.2f, 0});
  MemoryMesh points;
  std::vector<ChannelData> c = triangleStrip(1, 0, false);
  c.push_back({MESH_CHANNEL_POINT_LEVELS, 0, 28, bytesOf(levels)});
  // All three levels carry the same eight disks.
  for (int k = 0; k < 3; ++k) c.push_back({MESH_CHANNEL_POINT_LEVEL_BASE + k, 0, 32, bytesOf(disks)});
  points.add(c, makeBox(0, 0, 0, 2, 1, 1), 1);
  ok &= points.writeToFile((dir + "/levels.nrmesh").c_str());
  return ok ? 0 : 1;
}
