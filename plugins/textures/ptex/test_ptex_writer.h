// Test-only: writes small Ptex files (level 0 only) with every face encoding the reader takes.
#pragma once

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugins/textures/ptex/reader/ptex_texture.h"

namespace NPtexTest {

// `constant` and `constantFlag` write the same block; the second also sets the face's flag, which
// makes the reader take the value from the constant data. The block holds only the first texel, so
// both suit faces of a single value.
enum class Encoding { zipped, diffZipped, constant, tiled, constantFlag };

struct WriterFace {
  NPtex::Res res;
  // res.size() texels of all channels, row by row.
  std::vector<float> texels;
  Encoding encoding = Encoding::zipped;
  // The tiles of a tiled face.
  NPtex::Res tileRes;
};

// The low byte goes first, as the reader's le16 expects, and bits above the sixteenth are dropped.
inline void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void put64(std::vector<uint8_t>& out, uint64_t v) {
  put32(out, uint32_t(v));
  put32(out, uint32_t(v >> 32));
}

inline std::vector<uint8_t> zip(const std::vector<uint8_t>& data) {
  // compressBound gives the worst case; compress2 then lowers `size` to the real length, to which
  // the buffer is cut.
  uLongf size = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, data.data(), uLong(data.size()), 6);
  out.resize(size);
  return out;
}

// A value in the data type's bytes.
inline void putValue(std::vector<uint8_t>& out, NPtex::DataType type, float x) {
  switch (type) {
    // Values outside [0, 1] wrap in the integer types. 0.5 is 127.5 before rounding, is stored as
    // 128 and reads back as about 0.502, so comparisons need a tolerance.
    case NPtex::DataType::uint8: out.push_back(uint8_t(std::lround(x * 255.0f))); break;
    case NPtex::DataType::uint16: put16(out, uint32_t(std::lround(x * 65535.0f))); break;
    case NPtex::DataType::half: put16(out, NPtex::floatToHalf(x)); break;
    case NPtex::DataType::float32: {
      uint32_t bits;
      std::memcpy(&bits, &x, 4);
      put32(out, bits);
      break;
    }
  }
}

// Texels [u0, u0 + nu) x [v0, v0 + nv) of a face, planar (channel planes in turn), optionally
// difference coded, zipped.
inline std::vector<uint8_t> packedBlock(const WriterFace& f, NPtex::DataType type, int channels, int u0, int v0, int nu,
                                        int nv, bool diff) {
  std::vector<uint8_t> planar;
  for (int c = 0; c < channels; ++c)
    for (int v = v0; v < v0 + nv; ++v)
      for (int u = u0; u < u0 + nu; ++u)
        putValue(planar, type, f.texels[(size_t(v) * size_t(f.res.u()) + size_t(u)) * size_t(channels) + size_t(c)]);
  if (diff) {
    if (NPtex::dataSize(type) == 1) {
      uint8_t prev = 0;
      for (uint8_t& b : planar) {
        // The next difference is taken from the original value, so x keeps it before the byte is
        // overwritten: 10, 15, 9 becomes 10, 5, 250, the last being 9 - 15 wrapped to 8 bits.
        // `prev` runs on across the channel planes, as it does in the reader.
        const uint8_t x = b;
        b = uint8_t(x - prev);
        prev = x;
      }
    } else {
      uint16_t prev = 0;
      for (size_t i = 0; i + 1 < planar.size(); i += 2) {
        const uint16_t x = uint16_t(planar[i] | (planar[i + 1] << 8));
        const uint16_t d = uint16_t(x - prev);
        planar[i] = uint8_t(d);
        planar[i + 1] = uint8_t(d >> 8);
        prev = x;
      }
    }
  }
  return zip(planar);
}

// The variable parts are collected in one pass over the faces first, because the header in front
// of them needs their zipped sizes.
inline std::vector<uint8_t> writePtex(NPtex::MeshType mesh, NPtex::DataType type, int channels, int alpha,
                                      const std::vector<WriterFace>& faces) {
  const uint32_t n = uint32_t(faces.size());
  std::vector<uint8_t> info, constants, headers, blocks;
  for (const WriterFace& f : faces) {
    info.push_back(uint8_t(f.res.ulog2));
    info.push_back(uint8_t(f.res.vlog2));
    info.push_back(0);
    info.push_back(f.encoding == Encoding::constantFlag ? 1 : 0);
    // Four words fill the record up to the 20 bytes the reader expects; it does not look at their
    // values.
    for (int k = 0; k < 4; ++k) put32(info, 0xFFFFFFFFu);
    // The face's average.
    for (int c = 0; c < channels; ++c) {
      // This is written for every face whatever its encoding, since the reader wants one pixel per
      // face in the constant data.
      double sum = 0.0;
      for (size_t t = 0; t < f.res.size(); ++t) sum += f.texels[t * size_t(channels) + size_t(c)];
      putValue(constants, type, float(sum / double(f.res.size())));
    }
    std::vector<uint8_t> block;
    uint32_t encoding = 2;
    switch (f.encoding) {
      case Encoding::zipped: block = packedBlock(f, type, channels, 0, 0, f.res.u(), f.res.v(), false); break;
      case Encoding::diffZipped:
        block = packedBlock(f, type, channels, 0, 0, f.res.u(), f.res.v(), true);
        encoding = 3;
        break;
      case Encoding::constant:
      case Encoding::constantFlag:
        for (int c = 0; c < channels; ++c) putValue(block, type, f.texels[size_t(c)]);
        encoding = 0;
        break;
      case Encoding::tiled: {
        encoding = 1;
        std::vector<uint8_t> tileHeaders, tiles;
        // Tiles go out row by row with u fastest, the order in which getTexel numbers them. Tile
        // sides must not exceed the face's, or packedBlock would read outside the texels.
        for (int tv = 0; tv < f.res.v(); tv += f.tileRes.v())
          for (int tu = 0; tu < f.res.u(); tu += f.tileRes.u()) {
            const std::vector<uint8_t> t = packedBlock(f, type, channels, tu, tv, f.tileRes.u(), f.tileRes.v(), false);
            put32(tileHeaders, uint32_t(t.size()) | (2u << 30));
            tiles.insert(tiles.end(), t.begin(), t.end());
          }
        const std::vector<uint8_t> zipped = zip(tileHeaders);
        block.push_back(uint8_t(f.tileRes.ulog2));
        block.push_back(uint8_t(f.tileRes.vlog2));
        put32(block, uint32_t(zipped.size()));
        block.insert(block.end(), zipped.begin(), zipped.end());
        block.insert(block.end(), tiles.begin(), tiles.end());
        break;
      }
    }
    put32(headers, uint32_t(block.size()) | (encoding << 30));
    blocks.insert(blocks.end(), block.begin(), block.end());
  }
  const std::vector<uint8_t> infoZip = zip(info), constZip = zip(constants), headerZip = zip(headers);
  // This counts the zipped header table as well as the blocks, because the reader looks for the
  // first block just after the table, inside level 0.
  const uint64_t level0 = headerZip.size() + blocks.size();
  std::vector<uint8_t> out;
  put32(out, 0x78657450);
  put32(out, 1);
  put32(out, uint32_t(mesh));
  put32(out, uint32_t(type));
  // An alpha of -1 becomes 0xFFFFFFFF, which the reader's cast to int32_t turns back.
  put32(out, uint32_t(alpha));
  put16(out, uint32_t(channels));
  put16(out, 1);  // levels
  put32(out, n);
  put32(out, 40);  // extended header
  put32(out, uint32_t(infoZip.size()));
  put32(out, uint32_t(constZip.size()));
  put32(out, 16);  // level information
  put32(out, 0);   // minor version
  put64(out, level0);
  put32(out, 0);  // meta data
  put32(out, 0);
  // These zeros are the extended header; their number must match the 40 written above, or the
  // reader looks for every later section in the wrong place.
  out.resize(out.size() + 40, 0);
  out.insert(out.end(), infoZip.begin(), infoZip.end());
  out.insert(out.end(), constZip.begin(), constZip.end());
  put64(out, level0);
  put32(out, uint32_t(headerZip.size()));
  put32(out, n);
  out.insert(out.end(), headerZip.begin(), headerZip.end());
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

}  // namespace NPtexTest
