// Writes the archive bytes of a record at its class defaults to standard output:
//   nsk_fixture_writer light|material <type id>
// The Ruby tests build their byte Arrays from it.

#include "scene/factories.h"
#include "scene/materials/material_bases.h"
#include "sdk/kelcore/quick_archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  using namespace KelNyraCore;
  if (argc != 3) return 2;
  const int typeId = std::atoi(argv[2]);
  QuickArchive archive(1);
  bool written = false;
  if (std::strcmp(argv[1], "light") == 0) {
    std::shared_ptr<BaseLight> light = createLight(typeId);
    written = light && light->write(archive);
  } else if (std::strcmp(argv[1], "material") == 0) {
    std::shared_ptr<BaseMaterial> material = createMaterial(typeId);
    written = material && material->write(archive);
  }
  if (!written) return 1;
  const unsigned size = archive.getWriteCursor();
  for (unsigned offset = 0; offset < size; offset += QuickArchive::kBlockSize) {
    const unsigned n = size - offset < QuickArchive::kBlockSize ? size - offset : QuickArchive::kBlockSize;
    std::fwrite(archive.getBlock(offset / QuickArchive::kBlockSize)->data(), 1, n, stdout);
  }
  return 0;
}
