/*
 * Decodes level 0 of a Ptex file into texels per face, and averages them into smaller levels on
 * demand. openTexture reads the bytes and passes them to readTexture, whose FileReader checks the
 * header, inflates the tables and appends each face's decoded block to one byte store. The
 * resulting FileTexture, like MemoryTexture, supplies isConstant and getTexel. Texture::reduction
 * works through those two calls and builds each level from the one before it, under a lock. Sizes
 * from the file are compared with the bytes at hand before they serve as offsets, and a refused
 * file gives null with a message.
 */
#include "plugins/textures/ptex/reader/ptex_texture.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "sdk/utils/input_file.h"

namespace NPtex {

int dataSize(DataType type) {
  switch (type) {
    case DataType::uint8: return 1;
    case DataType::uint16:
    case DataType::half: return 2;
    case DataType::float32: return 4;
  }
  return 1;
}

float halfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000u) << 16;
  uint32_t exponent = (h >> 10) & 0x1Fu;
  uint32_t mantissa = h & 0x3FFu;
  uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    // The exponent bias goes from 15 to 127, a difference of 112: 1.0 is 0x3C00 with exponent 15,
    // which becomes 127 and gives 0x3F800000.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // A subnormal half: normalise it.
    exponent = 113;
    // Each shift doubles the mantissa and lowers the exponent to match, until the hidden bit (bit
    // 10) is set. The smallest half, 0x0001, takes ten shifts and ends at exponent 103, which is
    // 2^-24. The loop ends because the mantissa is not zero here.
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Sorts the magnitude into ranges by comparing bit patterns as integers, which works because
// non-negative floats have the same order as their bits.
uint16_t floatToHalf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  // A NaN gets a mantissa bit of its own, since dropping its payload could otherwise turn it into
  // infinity.
  if (magnitude >= 0x7F800000u) return uint16_t(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0u));
  // 0x477FF000 is 65520, halfway between the largest half, 65504, and 65536; the tie goes to even
  // and so to infinity.
  if (magnitude >= 0x477FF000u) return uint16_t(sign | 0x7C00u);  // rounds past the largest half
  if (magnitude < 0x38800000u) {
    // Subnormal or zero: shift the mantissa with its hidden bit into place, rounding to even.
    if (magnitude < 0x33000000u) return sign;
    const uint32_t e = magnitude >> 23;
    const uint32_t m = (magnitude & 0x7FFFFFu) | 0x800000u;
    // The shift runs from 14 just under 2^-14 to 24 at 2^-25, so the 32-bit shifts below stay
    // defined. 2^-24 has e = 103 and shift 23, which gives h = 1.
    const uint32_t shift = 126 - e;
    uint32_t h = m >> shift;
    const uint32_t rest = m & ((1u << shift) - 1), half = 1u << (shift - 1);
    // Rounding up 0x3FF gives 0x400, already the right pattern for the smallest normal half.
    if (rest > half || (rest == half && (h & 1))) ++h;
    return uint16_t(sign | h);
  }
  // Subtracting 112 << 23 changes the bias and the shift drops 13 mantissa bits: 1.0 goes from
  // 0x3F800000 to 0x07800000 and then 0x3C00.
  uint32_t h = ((magnitude - 0x38000000u) >> 13);
  const uint32_t rest = magnitude & 0x1FFFu;
  // A carry out of the mantissa raises the exponent, which is the next half up. It cannot reach
  // infinity, as 65520 and above have already returned.
  if (rest > 0x1000u || (rest == 0x1000u && (h & 1))) ++h;
  return uint16_t(sign | h);
}

// ---- reductions ----

Texture::Texture(MeshType mesh, DataType type, int channels, int alpha, std::vector<Res> resolutions)
    : mesh(mesh), type(type), channels(channels), alpha(alpha), resolutions(std::move(resolutions)) {
  // The parameter has been moved from, so the member is read through this->. The outer vector gets
  // its one entry per face here and keeps that size.
  levels.resize(this->resolutions.size());
}

// Each side shrinks by itself and stops at one texel: an 8 x 2 face gives 4 x 1, 2 x 1 and 1 x 1
// at levels 1 to 3.
Res Texture::levelRes(int face, int level) const {
  const Res r = faceRes(face);
  return Res{std::max(r.ulog2 - level, 0), std::max(r.vlog2 - level, 0)};
}

int Texture::levelCount(int face) const {
  const Res r = faceRes(face);
  return std::max(r.ulog2, r.vlog2) + 1;
}

// Builds the missing levels from 1 up to the one asked for. The one lock serves every face and is
// held while building, so a getTexel implementation must not call reduction. The returned pointer
// stays good after the lock is released: each level has its own heap vector, unchanged once built,
// and growing `built` moves only the owning pointers.
const float* Texture::reduction(int face, int level) const {
  // Level 0 is not stored here, so asking for it gives level 1. A 1 x 1 face has a level count of
  // 1, and the inner max then keeps the bounds of clamp in order.
  level = std::clamp(level, 1, std::max(levelCount(face) - 1, 1));
  std::lock_guard<std::mutex> hold(levelLock);
  auto& built = levels[size_t(face)];
  if (built.size() < size_t(level)) built.resize(size_t(level));
  for (int l = 1; l <= level; ++l) {
    auto& slot = built[size_t(l - 1)];
    if (!slot) slot = std::make_unique<std::vector<float>>(reduce(face, l, l > 1 ? built[size_t(l - 2)]->data() : nullptr));
  }
  return built[size_t(level - 1)]->data();
}

// Averages level - 1 into `level`. `finer` must hold the finer level in the layout written here,
// or be null to read level 0 through getTexel. `out` starts at zero because `add` accumulates into
// it.
std::vector<float> Texture::reduce(int face, int level, const float* finer) const {
  const int n = channels;
  const Res fine = levelRes(face, level - 1), coarse = levelRes(face, level);
  std::vector<float> out(coarse.size() * size_t(n), 0.0f);
  std::vector<float> texel(static_cast<size_t>(n));
  // Adds fine texel (u, v) times w into the coarse texel at `dst`.
  auto add = [&](int u, int v, float w, float* dst) {
    const float* src;
    if (finer) {
      src = finer + (size_t(v) * size_t(fine.u()) + size_t(u)) * size_t(n);
    } else {
      getTexel(face, u, v, texel.data(), 0, n);
      src = texel.data();
    }
    for (int c = 0; c < n; ++c) dst[c] += w * src[c];
  };
  // This has to come before the triangle code, which takes the fine side to be twice the coarse
  // one and would read texel (1, 0) of a 1 x 1 face.
  if (fine == coarse) {
    // A 1 x 1 face has nothing to reduce.
    for (int v = 0; v < coarse.v(); ++v)
      for (int u = 0; u < coarse.u(); ++u) add(u, v, 1.0f, out.data() + (size_t(v) * size_t(coarse.u()) + size_t(u)) * size_t(n));
    return out;
  }
  if (isConstant(face)) {
    getTexel(face, 0, 0, texel.data(), 0, n);
    for (size_t t = 0; t < coarse.size(); ++t) std::copy(texel.begin(), texel.end(), out.begin() + std::ptrdiff_t(t * size_t(n)));
    return out;
  }
  if (mesh == MeshType::quad) {
    // A side already down to one texel has ratio 1 while the other has 2: from 4 x 1 to 2 x 1, su
    // = 2, sv = 1 and w = 0.5.
    const int su = fine.u() / coarse.u(), sv = fine.v() / coarse.v();
    const float w = 1.0f / float(su * sv);
    for (int j = 0; j < coarse.v(); ++j)
      for (int i = 0; i < coarse.u(); ++i) {
        float* dst = out.data() + (size_t(j) * size_t(coarse.u()) + size_t(i)) * size_t(n);
        for (int b = 0; b < sv; ++b)
          for (int a = 0; a < su; ++a) add(i * su + a, j * sv + b, w, dst);
      }
    return out;
  }
  // Triangles: texel (i, j) with i + j < r is the upright sub-triangle of grid cell (i, j); the
  // inverted one of cell (i, j) lives at texel (r - 1 - j, r - 1 - i). A coarse upright triangle
  // covers the fine cell (2i, 2j) and the upright halves of (2i + 1, 2j) and (2i, 2j + 1); a coarse
  // inverted one the fine cell (2i + 1, 2j + 1) and the inverted halves of the other two.
  const int rf = fine.u(), rc = coarse.u();
  // A coarse triangle is made of four fine ones of equal area, hence 0.25. With rf = 2 and rc = 1
  // the only cell reads texels (0, 0), (1, 0), (0, 1) and, through `down`, (1, 1).
  auto up = [&](int i, int j, float* dst) { add(i, j, 0.25f, dst); };
  auto down = [&](int i, int j, float* dst) { add(rf - 1 - j, rf - 1 - i, 0.25f, dst); };
  for (int j = 0; j < rc; ++j)
    for (int i = 0; i + j < rc; ++i) {
      float* dst = out.data() + (size_t(j) * size_t(rc) + size_t(i)) * size_t(n);
      up(2 * i, 2 * j, dst);
      up(2 * i + 1, 2 * j, dst);
      up(2 * i, 2 * j + 1, dst);
      down(2 * i, 2 * j, dst);
      // Cells with i + j = rc - 1 have only an upright triangle. The inverted one of other cells
      // lands where the coordinates add up to rc or more, so it cannot overwrite an upright one:
      // for rc = 2, cell (0, 0) writes texel (1, 1).
      if (i + j <= rc - 2) {
        float* inv = out.data() + (size_t(rc - 1 - i) * size_t(rc) + size_t(rc - 1 - j)) * size_t(n);
        up(2 * i + 1, 2 * j + 1, inv);
        down(2 * i + 1, 2 * j + 1, inv);
        down(2 * i + 1, 2 * j, inv);
        down(2 * i, 2 * j + 1, inv);
      }
    }
  return out;
}

// ---- textures in memory ----

MemoryTexture::MemoryTexture(MeshType mesh, int channels, int alpha, std::vector<Face> faces)
    : Texture(mesh, DataType::float32, channels, alpha,
              [&] {
                // The base class is initialised before the members, so `faces` is still the
                // unmoved parameter here.
                std::vector<Res> r;
                for (const Face& f : faces) r.push_back(f.res);
                return r;
              }()),
      faces(std::move(faces)) {}

std::unique_ptr<MemoryTexture> MemoryTexture::make(MeshType mesh, int channels, int alpha, std::vector<Face> faces,
                                                   std::string& error) {
  if (channels < 1) {
    error = "a texture needs at least one channel";
    return nullptr;
  }
  if (alpha < -1 || alpha >= channels) {
    error = "alpha channel " + std::to_string(alpha) + " is out of range";
    return nullptr;
  }
  for (size_t i = 0; i < faces.size(); ++i) {
    const Res r = faces[i].res;
    // The range tests stand before r.size(), so its shifts are only evaluated for exponents from 0
    // to maxResLog2.
    if (r.ulog2 < 0 || r.vlog2 < 0 || r.ulog2 > maxResLog2 || r.vlog2 > maxResLog2 ||
        (mesh == MeshType::triangle && r.ulog2 != r.vlog2) || faces[i].texels.size() != r.size() * size_t(channels)) {
      error = "face " + std::to_string(i) + ": its texels do not match its resolution";
      return nullptr;
    }
  }
  return std::unique_ptr<MemoryTexture>(new MemoryTexture(mesh, channels, alpha, std::move(faces)));
}

// Compares each value with the same channel of the first texel and stops at the first difference;
// nothing is remembered between calls. A one-texel face is constant, while a larger face that
// holds a NaN is not, as NaN equals nothing.
bool MemoryTexture::isConstant(int face) const {
  const Face& f = faces[size_t(face)];
  const size_t n = size_t(numChannels());
  for (size_t t = n; t < f.texels.size(); ++t)
    if (f.texels[t] != f.texels[t % n]) return false;
  return true;
}

void MemoryTexture::getTexel(int face, int u, int v, float* result, int first, int count) const {
  const Face& f = faces[size_t(face)];
  const float* src = f.texels.data() + (size_t(v) * size_t(f.res.u()) + size_t(u)) * size_t(numChannels());
  std::copy(src + first, src + first + count, result);
}

// ---- Ptex files ----

namespace {

constexpr uint32_t ptexMagic = 0x78657450;  // "Ptex"
constexpr size_t headerSize = 64;
constexpr size_t faceInfoSize = 20;
constexpr size_t levelInfoSize = 16;
constexpr int flagConstant = 1;

// These are the top two bits of a block's 32-bit header word; the low 30 bits hold its size in
// bytes. Tile headers use the same words.
enum Encoding { encConstant = 0, encTiled = 1, encZipped = 2, encDiffZipped = 3 };

// Putting values together byte by byte works at unaligned positions and on hosts of either byte
// order.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

// Inflates a zlib stream that must give exactly `expected` bytes; the output grows with what the
// stream really holds, so a size the stream cannot back is never allocated up front.
bool inflateExactly(const uint8_t* src, size_t size, uint64_t expected, std::vector<uint8_t>& out) {
  out.clear();
  if (size > std::numeric_limits<uInt>::max()) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(src);
  z.avail_in = uInt(size);
  int status = Z_OK;
  constexpr size_t chunk = 1 << 16;
  while (status == Z_OK) {
    const size_t used = out.size();
    // The extra byte makes a stream that is too long show itself, and it leaves inflate output
    // space after the last expected byte so that it can report the end. With expected = 4 the
    // first call has room for 5. The subtraction cannot wrap, because a larger output ends the
    // loop.
    const uint64_t room = std::min<uint64_t>(chunk, expected - used + 1);
    out.resize(used + size_t(room));
    z.next_out = out.data() + used;
    z.avail_out = uInt(room);
    status = inflate(&z, Z_NO_FLUSH);
    out.resize(used + size_t(room) - z.avail_out);
    if (out.size() > expected) status = Z_DATA_ERROR;
    // Z_BUF_ERROR with room left: the stream ends early.
  }
  inflateEnd(&z);
  // Both tests are needed: a complete stream may hold too few bytes, and one with the right count
  // may still be cut before its end and checksum.
  return status == Z_STREAM_END && out.size() == expected;
}

struct Tile {
  bool constant = false;
  // Where the tile's texels (or its one texel) start in the texture's store, interleaved.
  size_t offset = 0;
};

// An untiled face is kept as a single tile with tileRes equal to res, so getTexel needs just one
// path.
struct FileFace {
  Res res;
  Res tileRes;
  int tilesU = 1;
  std::vector<Tile> tiles;
};

class FileTexture : public Texture {
 public:
  FileTexture(MeshType mesh, DataType type, int channels, int alpha, std::vector<Res> res, std::vector<FileFace> faces,
              std::vector<uint8_t> store)
      : Texture(mesh, type, channels, alpha, std::move(res)), faces(std::move(faces)), store(std::move(store)) {}

  // This goes by how the face was stored, without comparing texels. A face of several tiles
  // answers false, and reduce then averages it texel by texel.
  bool isConstant(int face) const override {
    const FileFace& f = faces[size_t(face)];
    return f.tiles.size() == 1 && f.tiles[0].constant;
  }

  void getTexel(int face, int u, int v, float* result, int first, int count) const override {
    const FileFace& f = faces[size_t(face)];
    // Tile sides are powers of two, so shifts pick the tile and masks the place inside it. In an 8
    // x 8 face with 4 x 4 tiles, texel (5, 2) is in tile 0 * 2 + 1 = 1, at index 2 * 4 + 1 = 9.
    const Tile& t = f.tiles[size_t((v >> f.tileRes.vlog2) * f.tilesU + (u >> f.tileRes.ulog2))];
    const size_t index = t.constant ? 0
                                    : size_t(v & (f.tileRes.v() - 1)) * size_t(f.tileRes.u()) + size_t(u & (f.tileRes.u() - 1));
    const int ds = dataSize(dataType());
    const uint8_t* p = store.data() + t.offset + (index * size_t(numChannels()) + size_t(first)) * size_t(ds);
    for (int c = 0; c < count; ++c, p += ds) {
      switch (dataType()) {
        case DataType::uint8: result[c] = float(*p) / 255.0f; break;
        case DataType::uint16: result[c] = float(le16(p)) / 65535.0f; break;
        case DataType::half: result[c] = halfToFloat(le16(p)); break;
        case DataType::float32: {
          const uint32_t bits = le32(p);
          std::memcpy(&result[c], &bits, 4);
          break;
        }
      }
    }
  }

 private:
  std::vector<FileFace> faces;
  std::vector<uint8_t> store;
};

// Decodes one file and is then spent, as read() moves the store into the texture. It refers to the
// caller's bytes and error string, while the texture holds decoded copies and does not need the
// bytes afterwards.
class FileReader {
 public:
  FileReader(const uint8_t* data, size_t size, std::string& error) : data(data), size(size), error(error) {}

  std::unique_ptr<Texture> read() {
    if (size < headerSize) return fail("too short for a Ptex header");
    if (le32(data) != ptexMagic) return fail("not a Ptex file");
    if (le32(data + 4) != 1) return fail("Ptex version " + std::to_string(le32(data + 4)) + " is not supported");
    const uint32_t meshType = le32(data + 8), type = le32(data + 12);
    alpha = int32_t(le32(data + 16));
    channels = le16(data + 20);
    const int levelCount = le16(data + 22);
    faceCount = le32(data + 24);
    const uint64_t extHeader = le32(data + 28), faceInfoZip = le32(data + 32), constZip = le32(data + 36),
                   levelInfoBytes = le32(data + 40), levelDataBytes = le64(data + 48);
    if (meshType > 1) return fail("unknown mesh type " + std::to_string(meshType));
    if (type > 3) return fail("unknown data type " + std::to_string(type));
    mesh = MeshType(meshType);
    dataType = DataType(type);
    if (channels == 0) return fail("the file has no channels");
    if (alpha < -1 || alpha >= channels) return fail("alpha channel " + std::to_string(alpha) + " is out of range");
    if (faceCount > 0 && levelCount == 0) return fail("the file has no face data");
    pixelSize = size_t(channels) * size_t(dataSize(dataType));

    uint64_t at = headerSize;
    // Each section starts where the one before ends. Only 32-bit sizes are added, in 64 bits, so
    // the sums cannot overflow.
    const uint64_t faceInfoAt = at + extHeader, constAt = faceInfoAt + faceInfoZip, levelInfoAt = constAt + constZip,
                   levelDataAt = levelInfoAt + levelInfoBytes;
    // levelDataBytes is a full 64-bit value from the file, so it is compared with what is left;
    // adding it to an offset could wrap.
    if (levelDataAt > size || levelDataBytes > size - levelDataAt) return fail("the file is cut short");
    if (levelInfoBytes < uint64_t(levelCount) * levelInfoSize) return fail("the level information is cut short");

    std::vector<uint8_t> info;
    if (!inflateExactly(data + faceInfoAt, size_t(faceInfoZip), uint64_t(faceCount) * faceInfoSize, info))
      return fail("the face information is damaged");
    // Sized by faceCount only after the inflate has shown that the file holds that many records.
    std::vector<Res> res(faceCount);
    std::vector<bool> constantFlag(faceCount);
    for (size_t f = 0; f < faceCount; ++f) {
      const uint8_t* p = info.data() + f * faceInfoSize;
      // Read as signed, bytes from 0x80 up are negative and refused, which keeps the shifts in Res
      // defined.
      const int8_t ul = int8_t(p[0]), vl = int8_t(p[1]);
      if (ul < 0 || vl < 0 || ul > maxResLog2 || vl > maxResLog2 || (mesh == MeshType::triangle && ul != vl))
        return fail("face " + std::to_string(f) + " has an invalid resolution");
      res[f] = Res{ul, vl};
      constantFlag[f] = (p[3] & flagConstant) != 0;
    }
    std::vector<uint8_t> constants;
    if (!inflateExactly(data + constAt, size_t(constZip), uint64_t(faceCount) * pixelSize, constants))
      return fail("the constant data is damaged");

    std::vector<FileFace> faces(faceCount);
    if (faceCount > 0) {
      const uint8_t* li = data + levelInfoAt;
      const uint64_t level0Bytes = le64(li);
      const uint64_t headerZip = le32(li + 8);
      if (le32(li + 12) != faceCount) return fail("level 0 does not hold every face");
      if (level0Bytes > levelDataBytes || headerZip > level0Bytes) return fail("level 0 is cut short");
      std::vector<uint8_t> headers;
      if (!inflateExactly(data + levelDataAt, size_t(headerZip), uint64_t(faceCount) * 4, headers))
        return fail("the level 0 header is damaged");
      // block <= end holds from here on, so `end - block` cannot wrap: each size is checked before
      // it is added.
      uint64_t block = levelDataAt + headerZip;
      const uint64_t end = levelDataAt + level0Bytes;
      for (size_t f = 0; f < faceCount; ++f) {
        const uint32_t word = le32(headers.data() + 4 * f);
        const uint64_t blockSize = word & 0x3FFFFFFFu;
        const int encoding = int(word >> 30);
        if (blockSize > end - block) return fail("face " + std::to_string(f) + " is cut short");
        FileFace& face = faces[f];
        face.res = res[f];
        // The flag goes before the block's encoding: the value comes from the constant data and
        // the block is only stepped over.
        if (constantFlag[f]) {
          face.tileRes = face.res;
          face.tiles.push_back(Tile{true, store.size()});
          store.insert(store.end(), constants.begin() + std::ptrdiff_t(f * pixelSize),
                       constants.begin() + std::ptrdiff_t((f + 1) * pixelSize));
        } else if (encoding == encTiled) {
          if (!readTiled(face, data + block, size_t(blockSize))) return fail("face " + std::to_string(f) + ": " + reason);
        } else {
          face.tileRes = face.res;
          face.tiles.emplace_back();
          if (!readBlock(face.tiles.back(), face.res, encoding, data + block, size_t(blockSize)))
            return fail("face " + std::to_string(f) + ": " + reason);
        }
        block += blockSize;
      }
    }
    return std::make_unique<FileTexture>(mesh, dataType, channels, alpha, std::move(res), std::move(faces),
                                         std::move(store));
  }

 private:
  std::nullptr_t fail(const std::string& why) {
    error = why;
    return nullptr;
  }
  bool refuse(const char* why) {
    reason = why;
    return false;
  }

  // One untiled block of texels of resolution r.
  bool readBlock(Tile& tile, Res r, int encoding, const uint8_t* src, size_t n) {
    // Blocks are appended, so this one starts at the store's present size. An offset stays right
    // when the vector grows, where a pointer would not.
    tile.offset = store.size();
    if (encoding == encConstant) {
      if (n < pixelSize) return refuse("its constant value is cut short");
      tile.constant = true;
      store.insert(store.end(), src, src + pixelSize);
      return true;
    }
    if (encoding == encTiled) return refuse("a tile is itself tiled");
    const int ds = dataSize(dataType);
    const bool diff = encoding == encDiffZipped;
    if (diff && ds == 4) return refuse("float data cannot be difference coded");
    const size_t texels = r.size();
    if (!inflateExactly(src, n, uint64_t(texels) * pixelSize, planar)) return refuse("its texel data is damaged");
    if (diff) {
      // One running difference over the whole block, planes in channel order.
      if (ds == 1) {
        uint8_t prev = 0;
        // The sums wrap at 8 bits: stored bytes 10, 5, 250 decode to 10, 15, 9.
        for (uint8_t& b : planar) prev = b = uint8_t(prev + b);
      } else {
        uint16_t prev = 0;
        for (size_t i = 0; i + 1 < planar.size(); i += 2) {
          prev = uint16_t(prev + le16(&planar[i]));
          planar[i] = uint8_t(prev);
          planar[i + 1] = uint8_t(prev >> 8);
        }
      }
    }
    // Planar (each channel's plane in turn) to interleaved texels.
    const size_t start = store.size();
    store.resize(start + texels * pixelSize);
    // Value c * texels + t moves to t * channels + c: with 3 channels and 4 texels, channel 1 of
    // texel 2 goes from place 6 to place 7.
    for (size_t c = 0; c < size_t(channels); ++c)
      for (size_t t = 0; t < texels; ++t)
        std::memcpy(&store[start + (t * size_t(channels) + c) * size_t(ds)], &planar[(c * texels + t) * size_t(ds)],
                    size_t(ds));
    return true;
  }

  // A tiled face holds two bytes of tile resolution, four bytes with the size of a zipped table,
  // the table with one word per tile, and then the tiles' blocks row by row.
  bool readTiled(FileFace& face, const uint8_t* src, size_t n) {
    if (n < 6) return refuse("its tile header is cut short");
    const int8_t ul = int8_t(src[0]), vl = int8_t(src[1]);
    if (ul < 0 || vl < 0 || ul > face.res.ulog2 || vl > face.res.vlog2) return refuse("its tiles do not fit the face");
    face.tileRes = Res{ul, vl};
    face.tilesU = face.res.u() >> ul;
    // The division is exact, as both sides are powers of two and the tile's is no larger: a 16 x 8
    // face in 4 x 4 tiles has 4 * 2 = 8.
    const size_t tileCount = size_t(face.tilesU) * size_t(face.res.v() >> vl);
    const size_t headerZip = le32(src + 2);
    if (headerZip > n - 6) return refuse("its tile header is cut short");
    std::vector<uint8_t> headers;
    if (!inflateExactly(src + 6, headerZip, uint64_t(tileCount) * 4, headers)) return refuse("its tile header is damaged");
    size_t at = 6 + headerZip;
    face.tiles.resize(tileCount);
    for (size_t t = 0; t < tileCount; ++t) {
      const uint32_t word = le32(headers.data() + 4 * t);
      const size_t tileSize = word & 0x3FFFFFFFu;
      if (tileSize > n - at) return refuse("a tile is cut short");
      if (!readBlock(face.tiles[t], face.tileRes, int(word >> 30), src + at, tileSize)) return false;
      at += tileSize;
    }
    return true;
  }

  const uint8_t* data;
  size_t size;
  std::string& error;
  std::string reason;
  MeshType mesh = MeshType::quad;
  DataType dataType = DataType::uint8;
  int alpha = -1;
  int channels = 0;
  size_t faceCount = 0;
  size_t pixelSize = 0;
  std::vector<uint8_t> store;
  std::vector<uint8_t> planar;
};

}  // namespace

std::unique_ptr<Texture> readTexture(const uint8_t* data, size_t size, std::string& error) {
  try {
    return FileReader(data, size, error).read();
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the texture";
    return nullptr;
  }
}

std::unique_ptr<Texture> openTexture(const char* path, std::string& error) {
  if (!path || !*path) {
    error = "no file name";
    return nullptr;
  }
  std::string bytes;
  if (const int failure = NUtils::readInputFile(path, bytes)) {
    error = std::string(path) + ": " + NUtils::inputFileErrorText(failure);
    return nullptr;
  }
  std::unique_ptr<Texture> t = readTexture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
  if (!t) error = std::string(path) + ": " + error;
  return t;
}

}  // namespace NPtex
