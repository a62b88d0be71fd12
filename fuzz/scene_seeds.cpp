// Writes seed inputs for the scene-file, scene-stream and slave targets into <dir>/<target>/, each
// made by the project's own writers (or, for the slave, the frames a client sends).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene/materials/brdfs.h"
#include "scene/materials/kavmat_file.h"
#include "scene/materials/materials.h"
#include "scene/materials/wrappers.h"
#include "scene/options/all_options.h"
#include "scene/options/kavopt_file.h"
#include "scene/textures/textures.h"
#include "sdk/kelcore/quick_archive.h"
#include "sdk/kelcore/serializable.h"
#include "sdk/kelcore/text.h"

namespace {

using namespace KelNyraCore;
namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string archiveBytes(const QuickArchive& a) {
  std::string out;
  for (unsigned i = 0; i < a.blockCount(); i++) out.append(a.getBlock(i)->data(), QuickArchive::kBlockSize);
  return out.substr(0, a.getWriteCursor());
}

std::string frame(char type, const std::string& payload) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; i++) out[size_t(i)] = char((payload.size() >> (8 * i)) & 0xFF);
  return out + type + payload;
}
std::string le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; i++) out.push_back(char((v >> (8 * i)) & 0xFF));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path out = argv[1];
  for (const char* t : {"archive", "kavmat", "kavopt", "drscene", "slave"}) fs::create_directories(out / t);

  // The archive: a program of typed reads, then what they read; and a saved archive stream.
  {
    QuickArchive a(1);
    a.writeString("a text");
    a.writeInt(-7);
    a.writeBlob("blob", 4);
    a.writeWString(L"wide \u00e9");
    a.writeTransform(NUtils::Transform());
    a.writeRect(ArchiveRect{1, 2, 3, 4});
    const std::string program = {16, 2, 15, 17, 12, 7};
    writeFile(out / "archive" / "reads", std::string(1, char(program.size())) + program + archiveBytes(a));
    std::ostringstream saved;
    a.save(saved);
    writeFile(out / "archive" / "saved", saved.str());
  }

  // Material files: every layering kind over a texture, and a plain list.
  {
    auto layered = std::make_shared<MaterialLayeredBRDF>();
    layered->name = L"Layered";
    layered->brdfs = {std::make_shared<Diffuse_BRDF>()};
    auto bump = std::make_shared<MaterialBump>();
    bump->base_mtl = layered;
    bump->bump_tex = std::make_shared<AColorTexture>(NUtils::AColor(0.5f, 0.5f, 0.5f, 1));
    auto two = std::make_shared<Material2Sided>();
    two->front = bump;
    KavMatFile file;
    file.materials = {two, std::make_shared<MaterialLayeredBRDF>()};
    std::ostringstream saved;
    if (file.save(saved)) writeFile(out / "kavmat" / "layers.kavmat", saved.str());
  }

  // An options file of the default options.
  {
    AllOptions options;
    KavOptFile file;
    file.save(options, utf8ToWString((out / "kavopt" / "default.kavopt").string()));
  }

  // Scene streams: both versions of the scene record, with each kind of asset pack.
  {
    const std::string xml = "<DRScene>\n<Scene/>\n</DRScene>\n";
    for (int kind = 0; kind < 4; kind++) {
      QuickArchive a(1);
      if (kind == 3) {
        a.writeUInt(makeVersionWord(0, 1));
        a.writeSize(unsigned(xml.size()));
        a.writeBytes(xml.data(), unsigned(xml.size()));
      } else {
        a.writeUInt(makeVersionWord(0, 2));
        a.writeBlob(xml.data(), unsigned(xml.size()));
      }
      a.writeUInt(makeVersionWord(0, 1));
      a.writeInt(kind == 3 ? 0 : kind);
      if (kind == 1) {
        a.writeUInt(1);
        a.writeBlob("not a pack", 10);
      } else if (kind == 2) {
        a.writeString("pack-name");
      }
      a.saveToFile((out / "drscene" / ("scene" + std::to_string(kind))).string());
    }
  }

  // Slave jobs: a scene the slave takes, a frame and buckets; and a scene it refuses.
  {
    const std::string scene = "1<DRScene/>";
    std::string job = frame('J', le(scene.size(), 8)) + frame('S', scene) + frame('E', "") + frame('F', le(0, 4));
    job += frame('B', le(0, 4) + le(0, 4) + le(16, 4) + le(16, 4));
    job += frame('B', le(16, 4) + le(0, 4) + le(40, 4) + le(8, 4));
    writeFile(out / "slave" / "job", job + frame('Q', ""));
    writeFile(out / "slave" / "refused", frame('J', le(4, 8)) + frame('S', "2abc") + frame('E', ""));
  }
  return 0;
}
