// OpenEXR files: header description, whole-image reads and single-tile reads. Saved through
// WriteEXRFile.
#include <OpenEXR/ImfAttribute.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTiledRgbaFile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/exrdesc.h"
#include "imagelib/exrwrite.h"
#include "imagelib/formats.h"
#include "imagelib/formats/limits.h"
#include "imagelib/formats/writing.h"
#include "imagelib/tiled.h"
#include "sdk/utils/input_file.h"

using NUtils::AColor;
using NUtils::ErrorCode;

namespace {

// The bytes of the attribute types the library reads in a layout of their own, whatever size the
// header gives them; 0 for the others.
int fixedValueSize(const std::string& type) {
  static const std::pair<const char*, int> kSizes[] = {
      {"box2i", 16},   {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"deepImageState", 1},
      {"double", 8},   {"envmap", 1}, {"float", 4},           {"int", 4},         {"keycode", 28},
      {"lineOrder", 1}, {"m33d", 72}, {"m33f", 36},           {"m44d", 128},      {"m44f", 64},
      {"rational", 8}, {"tiledesc", 9}, {"timecode", 8},      {"v2d", 16},        {"v2f", 8},
      {"v2i", 8},      {"v3d", 24},   {"v3f", 12},            {"v3i", 12}};
  for (const auto& [name, size] : kSizes)
    if (type == name) return size;
  return 0;
}

// The most one stored byte of a compression (the header's byte) can decode to: zlib's limit is
// about 1032, PXR24 adds a third for floats, PIZ's Huffman runs and DWA's zlib-packed
// coefficients of flat blocks go further; unknown compressions fail in the library.
double maxExpansion(int compression) {
  switch (compression) {
    case Imf::NO_COMPRESSION: return 1;
    case Imf::RLE_COMPRESSION: return 128;
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION: return 16;
    case Imf::ZIPS_COMPRESSION:
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION: return 2048;
    case Imf::PIZ_COMPRESSION: return 4096;
    default: return 65536;
  }
}

// The pixels of a row of tiles that the library may make buffers for whatever the file holds: 4 Mi
// pixels, 64 MiB in the readers' four float slices (a small file with tall tiles needs them).
constexpr double kRowOfTilesPixels = double(1 << 22);

// What one header gives of the pixels the library makes buffers for.
struct PixelLayout {
  // A header without a data window has the library's default one, 64 x 64 pixels.
  int32_t box[4] = {0, 0, 63, 63};  // data window: x min, y min, x max, y max
  double bytesPerPixel = 0;  // over every channel, by its type and sampling
  int compression = Imf::ZIP_COMPRESSION;
  uint32_t tile[2] = {};  // tile width and height, 0 for scanline files

  // Whether the file can hold the pixels at the compression's most: those of the data window, and
  // those of one tile, which the library makes whole. A tiled file read by lines has the library
  // make a buffer of a whole row of tiles, the data window's width by a tile's height, for each
  // slice of the frame buffer, whatever the file holds: that row may have no more pixels than the
  // file can fill (or kRowOfTilesPixels).
  bool fits(uint64_t fileSize) const {
    const double most = double(fileSize) * maxExpansion(compression);
    const double w = double(box[2]) - box[0] + 1, h = double(box[3]) - box[1] + 1;
    if (w > 0 && h > 0 && w * h * bytesPerPixel > most) return false;
    if (w > 0 && w * tile[1] > std::max(most / std::max(bytesPerPixel, 1.0), kRowOfTilesPixels)) return false;
    return double(tile[0]) * tile[1] * bytesPerPixel <= most;
  }
};

// Walks the headers at the start of a file of fileSize bytes as the library reads them, and
// answers whether every value it allocates before reading lies within the file (a string, vector
// or unknown attribute at the size its header gives, a preview at its width and height, each
// string of a string vector at its length) and whether the file can hold the pixels each header
// announces. What is cut or malformed is left to the library.
bool headerValuesFit(const std::vector<char>& head, uint64_t fileSize) {
  size_t at = 8;
  auto text = [&](std::string* out) {
    const size_t start = at;
    while (at < head.size() && head[at] != 0) ++at;
    if (at >= head.size() || at - start >= 256) return false;
    if (out) out->assign(head.data() + start, at - start);
    ++at;
    return true;
  };
  auto word = [&](size_t p, int32_t& v) {
    if (p + 4 > head.size()) return false;
    std::memcpy(&v, head.data() + p, 4);
    return true;
  };
  const bool multipart = (uint8_t(head[5]) & 0x10) != 0;
  for (;;) {
    PixelLayout layout;
    for (;;) {
      if (at >= head.size()) return layout.fits(fileSize);
      if (head[at] == 0) {
        ++at;
        break;
      }
      std::string name, type;
      int32_t size;
      if (!text(&name) || !text(&type) || !word(at, size) || size < 0) return true;
      at += 4;
      const uint64_t left = fileSize - std::min<uint64_t>(at, fileSize);
      if (type == "chlist") {  // channels until an empty name, 16 bytes each
        const bool pixels = name == "channels";
        for (;;) {
          if (at >= head.size()) return true;
          if (head[at] == 0) {
            ++at;
            break;
          }
          int32_t kind, xs, ys;
          if (!text(nullptr) || !word(at, kind) || !word(at + 8, xs) || !word(at + 12, ys)) return true;
          if (pixels && xs > 0 && ys > 0) layout.bytesPerPixel += (kind == Imf::HALF ? 2.0 : 4.0) / xs / ys;
          at += 16;
        }
      } else if (const int fixed = fixedValueSize(type)) {
        if (at + size_t(fixed) > head.size()) return true;
        if (name == "dataWindow" && type == "box2i") {
          std::memcpy(layout.box, head.data() + at, 16);
        } else if (name == "compression" && type == "compression") {
          layout.compression = uint8_t(head[at]);
        } else if (name == "tiles" && type == "tiledesc") {
          std::memcpy(layout.tile, head.data() + at, 8);
        }
        at += size_t(fixed);
      } else if (type == "preview") {
        int32_t w, h;
        if (!word(at, w) || !word(at + 4, h)) return true;
        const uint64_t bytes = uint64_t(uint32_t(w)) * uint32_t(h) * 4;
        if (left < 8 || bytes > left - 8) return false;
        at += 8 + size_t(bytes);
      } else if (type == "stringvector") {
        uint64_t read = 0;
        while (read < uint64_t(size)) {
          int32_t length;
          if (!word(at + read, length) || length < 0) return true;
          read += 4;
          if (uint64_t(length) > left - std::min(read, left)) return false;
          read += uint64_t(length);
        }
        at += size_t(read);
      } else {
        if (uint64_t(size) > left) return false;
        at += size_t(size);
      }
    }
    if (!layout.fits(fileSize)) return false;
    if (!multipart || at >= head.size() || head[at] == 0) return true;
  }
}

// The library's input from a regular file only, read within the size it had when it was opened.
class ExrInputStream : public Imf::IStream {
 public:
  explicit ExrInputStream(const char* path) : Imf::IStream(path ? path : "") {
    fd_ = NUtils::openInputFile(path, &size_);
    if (fd_ < 0)
      throw std::runtime_error(std::string("cannot open \"") + (path ? path : "") +
                               "\": " + NUtils::inputFileErrorText(errno));
    if (!headersFit()) {
      ::close(fd_);
      throw std::runtime_error(std::string("the headers of \"") + fileName() + "\" need more than the file holds");
    }
  }
  ~ExrInputStream() override { ::close(fd_); }
  bool read(char c[], int n) override {
    if (n < 0 || uint64_t(n) > uint64_t(size_) - std::min(position_, uint64_t(size_)))
      throw std::runtime_error(std::string("early end of file \"") + fileName() + "\"");
    int done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, c + done, size_t(n - done), off_t(position_ + uint64_t(done)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw std::runtime_error(std::string("error reading file \"") + fileName() + "\"");
      done += int(got);
    }
    position_ += uint64_t(n);
    return position_ < uint64_t(size_);
  }
  uint64_t tellg() override { return position_; }
  void seekg(uint64_t position) override { position_ = position; }

 private:
  // Whether the file holds what the library allocates for its headers.
  bool headersFit() {
    std::vector<char> head(size_t(std::min<int64_t>(size_, int64_t(1) << 24)));
    if (head.size() < 8 || ::pread(fd_, head.data(), head.size(), 0) != ssize_t(head.size())) return head.size() >= 8;
    return headerValuesFit(head, uint64_t(size_));
  }

  int fd_ = -1;
  int64_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace

// Keeps a tiled file open for tile reads, with one tile of half pixels.
class ExrTileReader {
 public:
  ExrTileReader(const char* path, int tileWidth, int tileHeight)
      : stream(path), file(stream, Imf::globalThreadCount()), width(tileWidth), height(tileHeight),
        pixels(size_t(tileWidth) * size_t(tileHeight)) {}
  ExrInputStream stream;
  Imf::TiledRgbaInputFile file;
  int width, height;
  std::vector<Imf::Rgba> pixels;
  std::mutex lock;  // tiles of one image may be loaded from several threads
};

EXRImageRecord::~EXRImageRecord() {
  clear();
  delete[] levels;
}

void EXRImageRecord::setFileName(const char* path) {
  delete[] fileName;
  fileName = nullptr;
  if (path) {
    fileName = new char[std::strlen(path) + 1];
    std::strcpy(fileName, path);
  }
}

void EXRImageRecord::clear() {
  delete[] fileName;
  fileName = nullptr;
  delete tileReader;
  tileReader = nullptr;
}

void EXRImageRecord::setLevelCount(int n) {
  if (levels && levelCount == n) return;
  delete[] levels;
  levels = new Level[size_t(std::max(n, 0))];
  levelCount = n;
}

void EXRImageRecord::clearLevels() {
  delete tileReader;
  tileReader = nullptr;
  delete[] levels;
  levels = nullptr;
  levelCount = 0;
}

namespace {

void windowOf(const Imath::Box2i& box, int out[4]) {
  out[0] = box.min.x;
  out[1] = box.min.y;
  out[2] = box.max.x - box.min.x + 1;
  out[3] = box.max.y - box.min.y + 1;
}

// The address the library takes for pixel (0, 0) of a buffer whose first pixel is the corner
// (x, y), strides in elements of T: the library adds x * xStride + y * yStride back to it.
// Computed on unsigned integers, which wrap where a window far from the origin would take a
// pointer out of range.
template <class T>
T* cornerBase(T* first, int x, int y, size_t xStride, size_t yStride) {
  const uintptr_t offset = (uintptr_t(intptr_t(x)) * xStride + uintptr_t(intptr_t(y)) * yStride) * sizeof(T);
  return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(first) - offset);
}

AColor toAColor(const Imf::Rgba& p) { return AColor(float(p.r), float(p.g), float(p.b), float(p.a)); }

// Thrown between bands once the render is aborted.
struct ExrAborted {};

// Reads the rows in bands of whole blocks (a block holds at most 256 rows), so that an aborted
// render stops the read between them.
template <class File>
void readPixelBands(File& file, const Imath::Box2i& dw) {
  constexpr long long kBand = 256;
  for (long long y = dw.min.y; y <= dw.max.y; y += kBand) {
    if (NUtils::readAborted()) throw ExrAborted{};
    file.readPixels(int(y), int(std::min<long long>(dw.max.y, y + kBand - 1)));
  }
}

}  // namespace

ErrorCode ReadEXRDescription(const char* path, EXRImageRecord* record) {
  try {
    ExrInputStream stream(path);
    Imf::InputFile file(stream, Imf::globalThreadCount());
    const Imf::Header& header = file.header();
    record->tiled = false;
    if (header.hasTileDescription()) {
      const Imf::TileDescription& td = header.tileDescription();
      if (td.mode == Imf::MIPMAP_LEVELS) {
        record->tileWidth = int(td.xSize);
        record->tileHeight = int(td.ySize);
        record->roundUp = td.roundingMode == Imf::ROUND_UP;
        record->tiled = true;
      }
    }
    windowOf(header.dataWindow(), record->dataWindow);
    windowOf(header.displayWindow(), record->displayWindow);
    if (auto* a = header.findTypedAttribute<Imf::FloatAttribute>("minValue")) {
      float v = a->value();
      record->colorMin = AColor(v, v, v, v);
    }
    if (auto* a = header.findTypedAttribute<Imf::FloatAttribute>("maxValue")) {
      float v = a->value();
      record->colorMax = AColor(v, v, v, v);
    }
    if (auto* a = header.findTypedAttribute<Imf::V3fAttribute>("minValueVec")) {
      Imath::V3f v = a->value();
      record->colorMin = AColor(v.x, v.y, v.z, std::min({v.x, v.y, v.z}));
    }
    if (auto* a = header.findTypedAttribute<Imf::V3fAttribute>("maxValueVec")) {
      Imath::V3f v = a->value();
      record->colorMax = AColor(v.x, v.y, v.z, std::max({v.x, v.y, v.z}));
    }
  } catch (const std::exception&) {
    return MakeImgError(2);
  }
  if (!record->tiled) return ErrorCode();
  try {
    ExrInputStream stream(path);
    Imf::TiledRgbaInputFile file(stream, Imf::globalThreadCount());
    int n = file.numLevels();
    record->setLevelCount(n);
    for (int i = 0; i < n; ++i) {
      record->levels[i].tilesX = file.numXTiles(i);
      record->levels[i].tilesY = file.numYTiles(i);
      record->levels[i].width = file.levelWidth(i);
      record->levels[i].height = file.levelHeight(i);
    }
  } catch (const std::exception&) {
    return MakeImgError(2);
  }
  return ErrorCode();
}

namespace {

// Reads R, G, B and A as floats (32-bit channels keep their precision; a missing A reads 1).
bool readFloatChannels(Imf::InputFile& file, const Imath::Box2i& dw, long long width, long long height,
                       std::vector<float>& px) {
  const Imf::ChannelList& channels = file.header().channels();
  if (!channels.findChannel("R") && !channels.findChannel("G") && !channels.findChannel("B")) return false;
  px.assign(size_t(width * height) * 4, 0.0f);
  Imf::FrameBuffer fb;
  const char* names[4] = {"R", "G", "B", "A"};
  char* base = cornerBase(reinterpret_cast<char*>(px.data()), dw.min.x, dw.min.y, 16, size_t(16 * width));
  for (int c = 0; c < 4; ++c)
    fb.insert(names[c], Imf::Slice(Imf::FLOAT, base + 4 * c, 16, size_t(16 * width), 1, 1, c == 3 ? 1.0 : 0.0));
  file.setFrameBuffer(fb);
  readPixelBands(file, dw);
  return true;
}

ErrorCode exrRead(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  try {
    ExrInputStream stream(path);
    Imf::InputFile in(stream, Imf::globalThreadCount());
    const Imath::Box2i dw = in.header().dataWindow();
    long long width = (long long)dw.max.x - dw.min.x + 1;
    long long height = (long long)dw.max.y - dw.min.y + 1;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return MakeImgError(3);
    if (info) {
      info->width = int(width);
      info->height = int(height);
      info->bitsPerPixel = 32;
      info->channels = 4;
      windowOf(dw, info->dataWindow);
      windowOf(in.header().displayWindow(), info->displayWindow);
    }
    if (!sink) return ErrorCode();
    if (!imageSizeAcceptable(width, height)) return MakeImgError(4);
    std::vector<float> floats;
    std::vector<Imf::Rgba> pixels;
    bool full = readFloatChannels(in, dw, width, height, floats);
    if (!full) {  // luminance and chroma files: the library's RGBA conversion
      ExrInputStream rgbaStream(path);
      Imf::RgbaInputFile file(rgbaStream, Imf::globalThreadCount());
      pixels.resize(size_t(width * height));
      file.setFrameBuffer(cornerBase(pixels.data(), dw.min.x, dw.min.y, 1, size_t(width)), 1, size_t(width));
      readPixelBands(file, dw);
    }
    sink->setSize(int(width), int(height));
    if (!sink->allocate()) return MakeImgError(4);
    for (int y = 0; y < int(height); ++y) {
      if (NUtils::readAborted()) return MakeImgError(2);
      for (int x = 0; x < int(width); ++x) {
        size_t i = size_t(y) * size_t(width) + size_t(x);
        if (full)
          sink->setPixel(x, y, AColor(floats[4 * i], floats[4 * i + 1], floats[4 * i + 2], floats[4 * i + 3]));
        else
          sink->setPixel(x, y, toAColor(pixels[i]));
      }
    }
  } catch (const ExrAborted&) {
    return MakeImgError(2);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return MakeImgError(2);
  }
  return ErrorCode();
}

}  // namespace

namespace {

// The image as WriteEXRFile reads it, a row at a time.
class FloatImageRows : public ImageRowSource {
 public:
  explicit FloatImageRows(const ImgFloatImage& image) : image_(image), rows_(image) {}
  int getWidth() override { return image_.width; }
  int getHeight() override { return image_.height; }
  int readRect(int, int, const int* rect, int format, int rowStride, float* buffer, int, int, int) override {
    if (format != 303 || rect[0] < 0 || rect[1] < 0 || rect[2] > image_.width || rect[3] > image_.height) return 0;
    for (int y = rect[1]; y < rect[3]; y++) {
      float* out = reinterpret_cast<float*>(reinterpret_cast<char*>(buffer) + size_t(y - rect[1]) * size_t(rowStride));
      const float* p = rows_.row(y) + size_t(rect[0]) * size_t(image_.channels);
      for (int x = rect[0]; x < rect[2]; x++, out += 4, p += image_.channels) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = image_.hasAlpha() ? p[3] : 1.0f;
      }
    }
    return 1;
  }

 private:
  const ImgFloatImage& image_;
  ImgRows rows_;
};

}  // namespace

ErrorCode exrSave(const char* path, const ImgFloatImage& image) {
  FloatImageRows rows(image);
  ErrorCode e = WriteEXRFile(path, &rows, 0, image.hasAlpha() ? 1 : -1);
  if (e.getCodeAt(0) == 0) return ErrorCode();
  return e;
}

ErrorCode exrInfo(const char* path, ImgFileInfo* info) { return exrRead(path, nullptr, info); }

ErrorCode exrLoad(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  ImgFileInfo local{};
  return exrRead(path, sink, info ? info : &local);
}

ErrorCode readExrTile(EXRImageRecord* record, int tileX, int tileY, int level,
                      NUtils::TiledArray2D<AColorEXR>& target) {
  try {
    {
      static std::mutex creation;
      std::lock_guard<std::mutex> lock(creation);
      if (!record->tileReader)
        record->tileReader = new ExrTileReader(record->fileName, record->tileWidth, record->tileHeight);
    }
    ExrTileReader& reader = *record->tileReader;
    std::lock_guard<std::mutex> lock(reader.lock);
    Imath::Box2i box = reader.file.dataWindowForTile(tileX, tileY, level);
    std::fill(reader.pixels.begin(), reader.pixels.end(), Imf::Rgba(0, 0, 0, 0));
    reader.file.setFrameBuffer(cornerBase(reader.pixels.data(), box.min.x, box.min.y, 1, size_t(reader.width)), 1,
                               size_t(reader.width));
    reader.file.readTile(tileX, tileY, level);
    for (int i = 0; i < reader.height; ++i)
      for (int j = 0; j < reader.width; ++j)
        target.pixelAt(tileX * reader.width + j, tileY * reader.height + i)
            ->set(toAColor(reader.pixels[size_t(i) * reader.width + j]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return MakeImgError(2);
  }
  return ErrorCode();
}

namespace NUtils {

bool readTile(void* context, TiledArray2D<AColorEXR>& store, int tileX, int tileY, int level) {
  auto* record = static_cast<EXRImageRecord*>(context);
  if (!record || !record->fileName) return false;
  return readExrTile(record, tileX, tileY, level, store).getCodeAt(0) == 0;
}

}  // namespace NUtils
