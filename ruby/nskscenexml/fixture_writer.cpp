// Writes the archive bytes of a record at its class defaults to standard output:
//   nsk_fixture_writer light|material <type id>
//   nsk_fixture_writer module <version> [sun id]
//   nsk_fixture_writer upgrade <version>
// A module record holds render options whose image width is 1234, the scene materials of a fresh
// table (versions 2 to 6), a sun light with the given identifier and name "Stored" (3 and 4) and a
// sky texture (4). An upgrade record is a module record whose scene materials are those of
// fillUpgradeScene.
// The Ruby tests build their byte Arrays from it.

#include "ruby/nskscenexml/upgrade_fixture.h"
#include "scene/factories.h"
#include "scene/lights.h"
#include "scene/materials/material_bases.h"
#include "scene/materials/scene_materials.h"
#include "scene/options/all_options.h"
#include "scene/textures/textures.h"
#include "sdk/kelcore/quick_archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  using namespace KelNyraCore;
  if (argc < 3) return 2;
  const int typeId = std::atoi(argv[2]);
  QuickArchive archive(1);
  bool written = false;
  if (std::strcmp(argv[1], "light") == 0) {
    std::shared_ptr<BaseLight> light = createLight(typeId);
    written = light && light->write(archive);
  } else if (std::strcmp(argv[1], "material") == 0) {
    std::shared_ptr<BaseMaterial> material = createMaterial(typeId);
    written = material && material->write(archive);
  } else if (std::strcmp(argv[1], "module") == 0 || std::strcmp(argv[1], "upgrade") == 0) {
    if (std::strcmp(argv[1], "upgrade") == 0) test::fillUpgradeScene(*getSceneMaterials());
    const unsigned version = static_cast<unsigned>(typeId);
    archive.writeUInt(version << 16);
    AllOptions options;
    options.img_width = 1234;
    written = options.write(archive);
    if (version >= 2) written = written && getSceneMaterials()->write(archive);
    if (version == 3 || version == 4) {
      SunLight sun(L"Stored", argc > 3 ? std::wstring(argv[3], argv[3] + std::strlen(argv[3])) : L"stored-sun");
      written = written && sun.write(archive);
    }
    if (version == 4) written = written && SkyTexture().write(archive);
  }
  if (!written) return 1;
  const unsigned size = archive.getWriteCursor();
  for (unsigned offset = 0; offset < size; offset += QuickArchive::kBlockSize) {
    const unsigned n = size - offset < QuickArchive::kBlockSize ? size - offset : QuickArchive::kBlockSize;
    std::fwrite(archive.getBlock(offset / QuickArchive::kBlockSize)->data(), 1, n, stdout);
  }
  return 0;
}
