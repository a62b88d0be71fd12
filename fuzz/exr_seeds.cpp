// Writes small OpenEXR seed files (scanline, tiled with mip levels) into the folder given.
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledRgbaFile.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::string dir = argv[1];
  const int w = 9, h = 7;
  std::vector<Imf::Rgba> px(size_t(w) * h);
  // Red rises with the pixel index over the 9 x 7 = 63 pixels, from 0 to 62/63, so each pixel
  // differs.
  for (int i = 0; i < w * h; ++i) px[size_t(i)] = Imf::Rgba(float(i) / 63.0f, 0.5f, 0.25f, 1.0f);
  {
    Imf::RgbaOutputFile f((dir + "/a.exr").c_str(), w, h, Imf::WRITE_RGBA);
    f.setFrameBuffer(px.data(), 1, w);
    f.writePixels(h);
  }
  {
    Imf::Header header(w, h);
    header.compression() = Imf::PIZ_COMPRESSION;
    // Tiles of 4 x 4 do not divide 9 x 7, so level 0 has 3 x 2 tiles with partial ones at the
    // right and bottom edges.
    Imf::TiledRgbaOutputFile f((dir + "/b.exr").c_str(), header, Imf::WRITE_RGBA, 4, 4, Imf::MIPMAP_LEVELS);
    for (int l = 0; l < f.numLevels(); ++l) {
      // Smaller levels reuse the start of the same pixels, with the row stride set to their own
      // width.
      f.setFrameBuffer(px.data(), 1, size_t(f.levelWidth(l)));
      f.writeTiles(0, f.numXTiles(l) - 1, 0, f.numYTiles(l) - 1, l);
    }
  }
  return 0;
}
