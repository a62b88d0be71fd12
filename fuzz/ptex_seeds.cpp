// Writes the seeds of the per-face texture reader: quad and triangle files of each data type and
// face encoding, written by the tests' writer.
#include <cstdio>
#include <string>
#include <vector>

#include "plugins/textures/ptex/test_ptex_writer.h"

using namespace NPtex;
using namespace NPtexTest;

// Makes small synthetic faces and saves them as numbered .ptx files, two per data type: a quad
// file that mixes encodings and a triangle file. face() fills the texels, writePtex turns the
// faces into bytes, and the save lambda in main writes them out.
static WriterFace face(Res res, int channels, Encoding e, Res tile = Res{}) {
  WriterFace f;
  f.res = res;
  f.encoding = e;
  f.tileRes = tile;
  for (size_t t = 0; t < res.size() * size_t(channels); ++t) f.texels.push_back(float(t % 7) / 6.0f);
  // A constant face must hold one value throughout, so the pattern is replaced while the texel
  // count stays the same.
  if (e == Encoding::constant || e == Encoding::constantFlag) f.texels.assign(f.texels.size(), 0.5f);
  return f;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  int n = 0;
  auto save = [&](const std::vector<uint8_t>& bytes) {
    // The counter advances even when the open fails, so names stay tied to their place in the
    // loop: uint16 gives seed2 and seed3.
    const std::string path = dir + "/seed" + std::to_string(n++) + ".ptx";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Buffered data may reach the disk only at fclose, so its result also reveals late write
    // errors.
    return std::fclose(f) == 0;
  };
  bool ok = true;
  for (DataType type : {DataType::uint8, DataType::uint16, DataType::half, DataType::float32}) {
    const int channels = type == DataType::uint16 ? 4 : 3;
    const Encoding packed = type == DataType::float32 ? Encoding::zipped : Encoding::diffZipped;
    // The &= operator does not short-circuit, so the remaining seeds are still written after one
    // fails.
    ok &= save(writePtex(MeshType::quad, type, channels, channels == 4 ? 3 : -1,
                         {face(Res{2, 1}, channels, packed), face(Res{2, 2}, channels, Encoding::tiled, Res{1, 1}),
                          face(Res{0, 0}, channels, Encoding::constant), face(Res{3, 0}, channels, Encoding::constantFlag)}));
    ok &= save(writePtex(MeshType::triangle, type, 1, -1,
                         {face(Res{2, 2}, 1, Encoding::zipped), face(Res{1, 1}, 1, Encoding::constant)}));
  }
  return ok ? 0 : 1;
}
