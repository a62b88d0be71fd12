// Writes a proxy mesh file (.nrmesh) of the triangles it reads, so that the seam grid can place
// proxies in its rooms: "proxy_writer <file> <voxels>", the mesh on standard input as lines
// "v x y z" (a vertex) and "f a b c" (a face of three vertex indices from 0), in consecutive runs
// of faces per voxel. Answers 0 once the file is written; 1 with a line on standard error when the
// input or the file is refused.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "plugins/geometry/meshfile/test_support.h"

int main(int argc, char** argv) {
  using NUtils::Vector;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <file.nrmesh> <voxels>\n", argv[0]);
    return 1;
  }
  const int voxels = std::atoi(argv[2]);
  NUtils::testing::ListMesh mesh;
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    std::istringstream in(line);
    std::string kind;
    if (!(in >> kind)) continue;
    bool good = false;
    if (kind == "v") {
      float x, y, z;
      good = bool(in >> x >> y >> z);
      if (good) mesh.vertices.push_back(Vector(x, y, z));
    } else if (kind == "f") {
      int a, b, c;
      good = bool(in >> a >> b >> c) && a >= 0 && b >= 0 && c >= 0;
      if (good) mesh.faces.insert(mesh.faces.end(), {a, b, c});
    }
    if (!good) {
      std::fprintf(stderr, "line %d is neither \"v x y z\" nor \"f a b c\": %s\n", number, line.c_str());
      return 1;
    }
  }
  for (int i : mesh.faces) {
    if (size_t(i) >= mesh.vertices.size()) {
      std::fprintf(stderr, "a face names vertex %d of %zu\n", i, mesh.vertices.size());
      return 1;
    }
  }
  const int faceCount = int(mesh.faces.size() / 3);
  if (faceCount == 0 || voxels < 1 || voxels > faceCount) {
    std::fprintf(stderr, "%d faces cannot fill %d voxels\n", faceCount, voxels);
    return 1;
  }
  NUtils::testing::MemoryMesh file;
  NUtils::testing::addMeshVoxels(file, mesh, voxels);
  if (file.writeToFile(argv[1]) != 1) {
    std::fprintf(stderr, "%s could not be written\n", argv[1]);
    return 1;
  }
  return 0;
}
