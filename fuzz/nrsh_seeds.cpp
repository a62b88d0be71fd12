// Writes the seeds of the .nrsh reader with the file's own writer: one-object and all-objects
// files of one and three channels.
#include <string>
#include <vector>

#include "plugins/engines/sphericalharmonics/sh_file.h"

using nyra_SphericalHarmonics::ShFileData;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  std::vector<float> values(3 * 16 * 5);
  for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 11) * 0.125f - 0.5f;
  ShFileData one, occlusion, transfer;
  one.setOneObject(1.0f, 0, 0, 1, 2, 10, 0, 1, 4, values.data(), 3);
  occlusion.setAllObjects(1.0f, 1, 0, 3, 10, 0, 1, 9, {{7, 2, values.data()}, {3, 1, values.data()}, {5, 3, values.data()}});
  transfer.setAllObjects(1.0f, 3, 1, 4, 10, 2, 3, 16, {{1, 5, values.data()}, {-4, 1, values.data()}});
  int failures = 0;
  failures += one.write(dir + "/one.nrsh") != 0;
  failures += occlusion.write(dir + "/occlusion.nrsh") != 0;
  failures += transfer.write(dir + "/transfer.nrsh") != 0;
  return failures ? 1 : 0;
}
