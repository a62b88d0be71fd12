#include "imagelib/test_support.h"

#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledRgbaFile.h>

#include <cstdio>  // before jpeglib.h
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace imgtest {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ombrelib-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so it needs a writable, zero-terminated copy of
  // the template.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = buf.data();
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal through ec, so the destructor does not throw
  // for it.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty vector.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

NUtils::AColor patternPixel(int x, int y, int w, int h) {
  // Sampling at pixel centres keeps u and v strictly between 0 and 1: for w = 4, x = 0 gives u =
  // 0.125 and alpha 0.9375. Alpha therefore stays above 0.5.
  float u = (x + 0.5f) / float(w), v = (y + 0.5f) / float(h);
  return NUtils::AColor(u, v, 0.25f + 0.5f * u * v, 1.0f - 0.5f * u);
}

void writeExr(const std::string& path, int w, int h, const ExrOptions& o) {
  auto fill = [](std::vector<Imf::Rgba>& px, int lw, int lh) {
    px.resize(size_t(lw) * lh);
    for (int y = 0; y < lh; ++y)
      for (int x = 0; x < lw; ++x) {
        NUtils::AColor c = patternPixel(x, y, lw, lh);
        px[size_t(y) * lw + x] = Imf::Rgba(c.color.r, c.color.g, c.color.b, c.alpha);
      }
  };
  Imath::Box2i data(Imath::V2i(o.dataX, o.dataY), Imath::V2i(o.dataX + w - 1, o.dataY + h - 1));
  // The display window starts at the origin whatever the data corner is, so a positive dataX or
  // dataY leaves a margin that holds no pixels.
  Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(o.dataX + w - 1, o.dataY + h - 1));
  Imf::Header header(display, data);
  std::vector<Imf::Rgba> px;
  if (o.tileSize == 0) {
    Imf::RgbaOutputFile file(path.c_str(), header, Imf::WRITE_RGBA);
    fill(px, w, h);
    // OpenEXR finds pixel (x, y) at base + x + y * w in absolute coordinates, so the base is
    // shifted back by the data corner. With w = 4 and corner (2, 1) the base is px - 6, and pixel
    // (2, 1) lands on px[0]. The address is taken after fill, which sizes px.
    file.setFrameBuffer(px.data() - o.dataX - o.dataY * w, 1, size_t(w));
    file.writePixels(h);
    return;
  }
  Imf::TiledRgbaOutputFile file(path.c_str(), header, Imf::WRITE_RGBA, o.tileSize, o.tileSize,
                                Imf::LevelMode(o.levelMode), o.roundUp ? Imf::ROUND_UP : Imf::ROUND_DOWN);
  for (int level = 0; level < file.numLevels(); ++level) {
    int lw = file.levelWidth(level), lh = file.levelHeight(level);
    fill(px, lw, lh);
    // Each level keeps the same data corner but has its own width, so both the shift and the row
    // stride use lw.
    file.setFrameBuffer(px.data() - o.dataX - o.dataY * lw, 1, size_t(lw));
    file.writeTiles(0, file.numXTiles(level) - 1, 0, file.numYTiles(level) - 1, level);
  }
}

void writePng(const std::string& path, int w, int h, int colorType, int depth, const std::vector<uint8_t>& samples,
              const std::vector<uint8_t>& palette, const std::vector<uint8_t>& paletteAlpha, bool interlaced) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colorType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  // Only whole triples become colours: 7 palette bytes give 2 entries and the last byte is
  // ignored.
  for (size_t i = 0; i + 2 < palette.size(); i += 3) colours.push_back({palette[i], palette[i + 1], palette[i + 2]});
  if (!colours.empty()) png_set_PLTE(png, info, colours.data(), int(colours.size()));
  if (!paletteAlpha.empty())
    png_set_tRNS(png, info, paletteAlpha.data(), int(paletteAlpha.size()), nullptr);
  png_write_info(png, info);
  // libpng derives the row size from the header set above; samples must hold h such rows without
  // padding between them. Three 16-bit RGB pixels take 18 bytes.
  size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = const_cast<png_bytep>(samples.data() + rowBytes * size_t(y));
  // Takes all rows at once because an interlaced file goes over them in several passes.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void writeJpeg(const std::string& path, int w, int h, int components, const std::vector<uint8_t>& samples,
               int quality) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = components;
  // Must be set before jpeg_set_defaults, which picks the file's colour space from it.
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // The samples are written as passed, with no inversion here, so the caller supplies CMYK values
  // already in the inverted form.
  if (components == 4) {
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    cinfo.write_Adobe_marker = TRUE;
  }
  // Factors of 1 keep chroma at full resolution instead of the usual halving for RGB input. This
  // follows the colour space calls because they reset the factors.
  for (jpeg_component_info* c = cinfo.comp_info; c < cinfo.comp_info + cinfo.num_components; ++c)
    c->h_samp_factor = c->v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(cinfo.next_scanline) * size_t(w * components));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

void RecordingSink::setSize(int w, int h) {
  width = w;
  height = h;
}

int RecordingSink::allocate() {
  // The fill of -1 marks pixels no reader has written, and a negative size counts as 0.
  pixels.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), NUtils::AColor(-1, -1, -1, -1));
  allocated = true;
  return 1;
}

void RecordingSink::freeData() {
  pixels.clear();
  allocated = false;
}

void RecordingSink::setPixelPacked(int x, int y, uint32_t packed) {
  // Counts every attempt, including those rejected below, so a test can tell that a reader wrote
  // nothing at all.
  ++packedWrites;
  if (!allocated || x < 0 || y < 0 || x >= width || y >= height) {
    ++outside;
    return;
  }
  pixels[size_t(y) * size_t(width) + size_t(x)] = NUtils::unpackColor(packed);
}

void RecordingSink::setPixel(int x, int y, const NUtils::AColor& c) {
  ++floatWrites;
  if (!allocated || x < 0 || y < 0 || x >= width || y >= height) {
    ++outside;
    return;
  }
  pixels[size_t(y) * size_t(width) + size_t(x)] = c;
}

// Takes no lock itself: callers already hold lock_, which is not recursive. Entries look like
// "register:0".
void RecordingTileCache::log(const char* name, int t) { calls.push_back(std::string(name) + ":" + std::to_string(t)); }

void RecordingTileCache::registerTile(int t, NUtils::Resource* tile, void* context) {
  std::lock_guard<std::mutex> l(lock_);
  log("register", t);
  contexts_.emplace_back(tile, context);
}

void RecordingTileCache::unregisterTile(int t, NUtils::Resource* tile) {
  std::lock_guard<std::mutex> l(lock_);
  log("unregister", t);
  // Only a resident tile has pixels to drop. The cache does not own tiles, so they must be
  // unregistered before their owner deletes them.
  if (resident_.erase(tile)) tile->unload(0, 0, 0);
  contexts_.erase(std::remove_if(contexts_.begin(), contexts_.end(), [&](auto& p) { return p.first == tile; }),
                  contexts_.end());
}

// Only records the call; loading happens in makeResident.
void RecordingTileCache::requestTile(int t, NUtils::Resource*) {
  std::lock_guard<std::mutex> l(lock_);
  log("request", t);
}

// Logs every call but loads a tile only if it is not resident, so loads counts actual reads. The
// lock is held during the load, so the tile's reader must not call back into this cache.
void RecordingTileCache::makeResident(int t, NUtils::Resource* tile, int) {
  std::lock_guard<std::mutex> l(lock_);
  log("resident", t);
  if (resident_.count(tile)) return;
  void* context = nullptr;
  for (auto& p : contexts_)
    if (p.first == tile) context = p.second;
  tile->load(0, 0, context);
  ++loads;
  resident_.insert(tile);
}

// The tile stays resident after release, until evictAll or unregisterTile unloads it.
void RecordingTileCache::releaseTile(int t, NUtils::Resource*) {
  std::lock_guard<std::mutex> l(lock_);
  log("release", t);
}

int RecordingTileCache::isResident(NUtils::Resource* tile) {
  std::lock_guard<std::mutex> l(lock_);
  // The call carries no thread index, so 0 is logged in its place.
  log("isResident", 0);
  return resident_.count(tile) ? 1 : 0;
}

void RecordingTileCache::beginRead(int t) {
  std::lock_guard<std::mutex> l(lock_);
  log("beginRead", t);
}
void RecordingTileCache::endRead(int t) {
  std::lock_guard<std::mutex> l(lock_);
  log("endRead", t);
}
void RecordingTileCache::beginChange(int t, int, int) {
  std::lock_guard<std::mutex> l(lock_);
  log("beginChange", t);
}
void RecordingTileCache::endChange(int t) {
  std::lock_guard<std::mutex> l(lock_);
  log("endChange", t);
}

// Registrations and their contexts survive, so the next makeResident reads the tile again and
// raises loads.
void RecordingTileCache::evictAll() {
  std::lock_guard<std::mutex> l(lock_);
  for (auto* tile : resident_) tile->unload(0, 0, 0);
  resident_.clear();
}

}  // namespace imgtest
