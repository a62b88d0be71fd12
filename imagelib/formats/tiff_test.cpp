/*
 * Round-trip tests for the TIFF reader: each test describes an image in a TiffSpec, has libtiff
 * write it to a temporary file, reads it back and compares the result with values worked out from
 * the input samples. The fixture's load() joins the steps, running writeTiff, then tiffLoad into a
 * recording sink, and checking the result code before handing the sink to the test. Later tests
 * sweep layouts, orientations and strip or tile cuts pixel by pixel, then check the file queries
 * and truncated files.
 */
#include <tiffio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/buffers.h"
#include "imagelib/formats.h"
#include "imagelib/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe a one-pixel 8-bit grey strip image, so a test sets just the fields it is
// about. The values go into the tags unchecked, so the caller must keep them consistent with each
// other and with the sample bytes.
struct TiffSpec {
  int width = 1, height = 1, samples = 1, bits = 8;
  int photometric = PHOTOMETRIC_MINISBLACK;
  int sampleFormat = SAMPLEFORMAT_UINT;
  int planar = PLANARCONFIG_CONTIG;
  int tile = 0;  // tile size, 0 for strips
  int orientation = 0;
  int compression = COMPRESSION_NONE;
  int extraSamples = 0;
  std::vector<uint16_t> colormap;  // 3 x 2^bits entries
};

// Writes a TIFF with libtiff. rows: packed scanlines (per plane for separate planes, plane after plane).
void writeTiff(const std::string& path, const TiffSpec& s, const Bytes& rows) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  // A fatal assertion returns from this function only, which is why it returns void; the caller
  // carries on afterwards.
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(s.samples));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(s.bits));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(s.photometric));
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(s.sampleFormat));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(s.planar));
  TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(s.compression));
  // Zero leaves the tag out, so libtiff's default of top-left applies.
  if (s.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(s.orientation));
  // Works as a flag: a nonzero value declares one extra sample of unassociated alpha, meaning
  // colours are stored without being multiplied by it.
  if (s.extraSamples) {
    uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (!s.colormap.empty()) {
    size_t n = s.colormap.size() / 3;
    // libtiff takes three separate arrays and copies 2^bits entries from each, so BITSPERSAMPLE
    // must already be set. With 4 bits the vector holds 48 entries and the channels start at 0, 16
    // and 32.
    TIFFSetField(t, TIFFTAG_COLORMAP, s.colormap.data(), s.colormap.data() + n, s.colormap.data() + 2 * n);
  }
  // This pseudo-tag belongs to the SGILog codec and exists only once COMPRESSION has been set. It
  // makes the codec accept float samples, which also changes the scanline size, so it has to
  // precede the size query below.
  if (s.compression == COMPRESSION_SGILOG) TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
  int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
  // Depends on the width, depth, sample and planar tags set above. For separate planes it is the
  // size of one plane's row.
  size_t line = size_t(TIFFScanlineSize(t));
  if (s.tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(s.tile));
    TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(s.tile));
    // Bytes per pixel within a tile. The division needs whole-byte samples, and the tile branch
    // writes plane 0 only, so the tiled specs in these tests use contiguous samples of 8 bits or
    // more.
    size_t bpp = size_t(s.bits / 8 * (planes == 1 ? s.samples : 1));
    Bytes tile(size_t(TIFFTileSize(t)));
    for (int ty = 0; ty < s.height; ty += s.tile)
      for (int tx = 0; tx < s.width; tx += s.tile) {
        // Refilled for every tile so that padding beyond the image edge holds 0xEE rather than
        // pixels of the previous tile; a reader that picks up padding then yields a wrong value.
        std::fill(tile.begin(), tile.end(), 0xEE);
        for (int y = 0; y < s.tile && ty + y < s.height; ++y)
          for (int x = 0; x < s.tile && tx + x < s.width; ++x)
            std::memcpy(&tile[(size_t(y) * s.tile + x) * bpp], &rows[size_t(ty + y) * line + size_t(tx + x) * bpp],
                        bpp);
        TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
      }
  } else {
    // Two rows per strip make even small images span several strips: 18 rows give 9 strips per
    // plane.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(2));
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < s.height; ++y) {
        // Copied because TIFFWriteScanline takes a non-const buffer and may alter it. Planes
        // follow one another in rows: with 2-byte lines and height 1, plane 1 starts at byte 2.
        Bytes row(rows.begin() + long((size_t(p) * s.height + y) * line),
                  rows.begin() + long((size_t(p) * s.height + y + 1) * line));
        TIFFWriteScanline(t, row.data(), uint32_t(y), uint16_t(p));
      }
  }
  TIFFClose(t);
}

// Keeps the host's byte order, which is also the order libtiff writes when a file is opened with
// plain "w".
template <typename T>
Bytes raw(const std::vector<T>& v) {
  Bytes b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

class TiffFiles : public ::testing::Test {
 protected:
  // Expects tiffLoad's first code to equal the given one, 0 unless the test provokes a failure.
  // Both checks are non-fatal, so the sink is returned even after a mismatch. Each call overwrites
  // the same file, so a test can load many specs in turn.
  imgtest::RecordingSink load(const TiffSpec& spec, const Bytes& rows, int code = 0) {
    std::string path = dir.path("f.tif");
    writeTiff(path, spec, rows);
    imgtest::RecordingSink sink;
    EXPECT_EQ(tiffLoad(path.c_str(), &sink, nullptr).getCodeAt(0), code);
    EXPECT_EQ(sink.outside, 0);
    return sink;
  }
  imgtest::TempDir dir;
};

TEST_F(TiffFiles, OneBitRowsStartOnWholeBytes) {
  TiffSpec s;
  s.width = 10;
  s.height = 2;
  s.bits = 1;
  s.photometric = PHOTOMETRIC_MINISWHITE;
  // Ten pixels take two bytes per row, leaving six padding bits. Pixel 9 is bit 0x40 of the second
  // byte, and row 1 starts at the third byte; a reader that ran the bits on would start it six
  // bits too early.
  imgtest::RecordingSink sink = load(s, {0x80, 0x40, 0x00, 0x40});
  EXPECT_EQ(sink.at(0, 0).color.r, 0.0f);  // a 1 bit is black when white is zero
  EXPECT_EQ(sink.at(1, 0).color.r, 1.0f);
  EXPECT_EQ(sink.at(9, 0).color.r, 0.0f);
  EXPECT_EQ(sink.at(0, 1).color.r, 1.0f);
  EXPECT_EQ(sink.at(9, 1).color.r, 0.0f);
}

TEST_F(TiffFiles, IntegerDepths) {
  TiffSpec rgb12;
  rgb12.samples = 3;
  rgb12.bits = 12;
  rgb12.photometric = PHOTOMETRIC_RGB;
  // Three 12-bit samples are packed high bits first into 36 bits: 0xABC, 0x123 and 0xFFF, with the
  // last four bits as padding. Without an alpha sample the pixel must come out opaque.
  imgtest::RecordingSink a = load(rgb12, {0xAB, 0xC1, 0x23, 0xFF, 0xF0});
  EXPECT_FLOAT_EQ(a.at(0, 0).color.r, float(0xABC) / 4095.0f);
  EXPECT_FLOAT_EQ(a.at(0, 0).color.g, float(0x123) / 4095.0f);
  EXPECT_EQ(a.at(0, 0).color.b, 1.0f);
  EXPECT_EQ(a.at(0, 0).alpha, 1.0f);

  TiffSpec g16;
  g16.width = 2;
  g16.bits = 16;
  imgtest::RecordingSink b = load(g16, raw(std::vector<uint16_t>{0xFFFF, 0x8000}));
  EXPECT_EQ(b.at(0, 0).color.r, 1.0f);
  // The divisor is the largest sample value, 65535 and not 65536, so that full scale maps to
  // exactly 1.
  EXPECT_FLOAT_EQ(b.at(1, 0).color.r, 32768.0f / 65535.0f);

  TiffSpec g32 = g16;
  g32.bits = 32;
  imgtest::RecordingSink c = load(g32, raw(std::vector<uint32_t>{0xFFFFFFFFu, 0}));
  EXPECT_EQ(c.at(0, 0).color.r, 1.0f);

  TiffSpec rgba;
  rgba.samples = 4;
  rgba.photometric = PHOTOMETRIC_RGB;
  rgba.extraSamples = 1;
  imgtest::RecordingSink d = load(rgba, {255, 0, 51, 102});
  EXPECT_FLOAT_EQ(d.at(0, 0).alpha, 0.4f);
}

TEST_F(TiffFiles, FloatsPalettesAndPlanes) {
  TiffSpec f;
  f.samples = 3;
  f.bits = 32;
  f.photometric = PHOTOMETRIC_RGB;
  f.sampleFormat = SAMPLEFORMAT_IEEEFP;
  // Values outside 0 to 1 must come through unclamped.
  imgtest::RecordingSink a = load(f, raw(std::vector<float>{0.5f, 2.0f, -1.0f}));
  EXPECT_EQ(a.at(0, 0).color.g, 2.0f);
  EXPECT_EQ(a.at(0, 0).color.b, -1.0f);
  TiffSpec f64 = f;
  f64.bits = 64;
  imgtest::RecordingSink a64 = load(f64, raw(std::vector<double>{0.25, 3.0, 1e-3}));
  EXPECT_EQ(a64.at(0, 0).color.r, 0.25f);
  EXPECT_EQ(a64.at(0, 0).color.b, float(1e-3));
  TiffSpec fg;
  fg.bits = 32;
  fg.sampleFormat = SAMPLEFORMAT_IEEEFP;
  // A single grey sample has to be spread to the other channels, hence the look at green.
  EXPECT_EQ(load(fg, raw(std::vector<float>{0.25f})).at(0, 0).color.g, 0.25f);

  TiffSpec pal;
  pal.width = 2;
  pal.bits = 4;
  pal.photometric = PHOTOMETRIC_PALETTE;
  pal.colormap.assign(48, 0);
  pal.colormap[3] = 65535;           // red of entry 3
  pal.colormap[16 + 1] = 32768;      // green of entry 1
  // The high nibble is the left pixel, so pixel 0 uses entry 3 and pixel 1 uses entry 1.
  imgtest::RecordingSink p = load(pal, {0x31});
  // The factor is about 1/65535. EXPECT_EQ wants the exact float, so the expected value is formed
  // by a multiplication and not by a division, which could round differently.
  EXPECT_EQ(p.at(0, 0).color.r, 65535 * 0.000015259022f);
  EXPECT_EQ(p.at(1, 0).color.g, 32768 * 0.000015259022f);

  TiffSpec planes;
  planes.width = 2;
  planes.samples = 3;
  planes.photometric = PHOTOMETRIC_RGB;
  planes.planar = PLANARCONFIG_SEPARATE;
  // Plane after plane: 10, 20 are red, 30, 40 green and 50, 60 blue. Read as interleaved pixels,
  // the first would be 10, 20, 30.
  imgtest::RecordingSink q = load(planes, {10, 20, 30, 40, 50, 60});
  EXPECT_FLOAT_EQ(q.at(1, 0).color.r, 20.0f / 255.0f);
  EXPECT_FLOAT_EQ(q.at(1, 0).color.g, 40.0f / 255.0f);
  EXPECT_FLOAT_EQ(q.at(0, 0).color.b, 50.0f / 255.0f);
}

TEST_F(TiffFiles, OrientationAndTiles) {
  TiffSpec o;
  o.width = 3;
  o.height = 2;
  // Bottom-right turns the picture by 180 degrees, so the first stored sample belongs at (2, 1)
  // and the last at (0, 0).
  o.orientation = ORIENTATION_BOTRIGHT;
  imgtest::RecordingSink a = load(o, {1, 2, 3, 4, 5, 6});
  EXPECT_FLOAT_EQ(a.at(2, 1).color.r, 1.0f / 255.0f);
  EXPECT_FLOAT_EQ(a.at(0, 0).color.r, 6.0f / 255.0f);

  TiffSpec t;
  t.width = 20;
  t.height = 18;
  // A 20 x 18 image needs four tiles; the right ones hold 4 useful columns and the lower ones 2
  // useful rows. The largest sample, 19 + 170 = 189, still fits a byte.
  t.tile = 16;
  Bytes rows;
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 20; ++x) rows.push_back(uint8_t(x + 10 * y));
  imgtest::RecordingSink b = load(t, rows);
  EXPECT_EQ(b.floatWrites, 20 * 18);  // only the clipped part of the edge tiles
  EXPECT_FLOAT_EQ(b.at(19, 0).color.r, 19.0f / 255.0f);
  EXPECT_FLOAT_EQ(b.at(3, 1).color.r, 13.0f / 255.0f);  // tile rows skip the padding
  EXPECT_FLOAT_EQ(b.at(18, 17).color.r, 188.0f / 255.0f);
  // Once the render is aborted the reader stops before its first strip or row of tiles.
  imgtest::AbortedRender aborted;
  // The guard object is not passed on; its being in scope is what makes both loads return 2, so
  // successful loads must come before it.
  EXPECT_EQ(load(o, {1, 2, 3, 4, 5, 6}, 2).floatWrites, 0);
  EXPECT_EQ(load(t, rows, 2).floatWrites, 0);
}

// Every pixel of images large enough for several strips and clipped tiles, over the sample
// widths, layouts and orientations the reader converts whole rows of.
TEST_F(TiffFiles, WholeByteSamplesEveryPixel) {
  // Orientations 1 to 4 mirror the image without swapping its axes, so width and height stay as
  // written. Tiled rows of the table must be contiguous, because writeTiff tiles a single plane.
  const struct {
    int bits, samples, photometric, format, planar, tile, orientation;
  } cases[] = {
      {8, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, 1},
      {8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 16, 2},
      {16, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, PLANARCONFIG_SEPARATE, 0, 3},
      {8, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, PLANARCONFIG_SEPARATE, 0, 4},
      {24, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_INT, PLANARCONFIG_CONTIG, 0, 1},
      {32, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 16, 3},
      {32, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG, 0, 2},
      {64, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_SEPARATE, 0, 1},
      {16, 1, PHOTOMETRIC_MINISWHITE, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 16, 4},
      {8, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, 2},
      {32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG, 16, 1},
      {8, 1, PHOTOMETRIC_PALETTE, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 0, 3},
      {16, 1, PHOTOMETRIC_PALETTE, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, 16, 1},
  };
  // Neither side is a multiple of 16: tiles at the right edge are cut to 5 columns and those at
  // the bottom to 2 rows.
  const int w = 21, h = 18;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.samples << " samples, photometric "
                                    << c.photometric << ", planar " << c.planar << ", tile " << c.tile
                                    << ", orientation " << c.orientation);
    TiffSpec spec;
    spec.width = w;
    spec.height = h;
    spec.bits = c.bits;
    spec.samples = c.samples;
    spec.photometric = c.photometric;
    spec.sampleFormat = c.format;
    spec.planar = c.planar;
    spec.tile = c.tile;
    spec.orientation = c.orientation;
    spec.extraSamples = c.samples == 4 ? 1 : 0;
    bool floats = c.format == SAMPLEFORMAT_IEEEFP;
    // Largest unsigned value of the depth, for example 255 for 8 bits. The 24-bit case is tagged
    // as signed yet is also expected as a fraction of this value. Float cases don't use it.
    double top = std::ldexp(1.0, c.bits) - 1.0;
    // Sample ch of pixel (x, y) as a fraction; integers span 0 to the largest value.
    auto fraction = [&](int x, int y, int ch) { return double((x * 5 + y * 3 + ch * 7) % 11) / 10.0; };
    if (c.photometric == PHOTOMETRIC_PALETTE) {
      size_t n = size_t(1) << c.bits;
      spec.colormap.resize(3 * n);
      // Takes bits 16 to 31 of the product, which scatters the entries so that neighbouring
      // indices and the three channels differ; entry 1 is 40503.
      for (size_t i = 0; i < 3 * n; ++i) spec.colormap[i] = uint16_t(i * 2654435761u >> 16);
    }
    // Encodes one sample into bits / 8 bytes. The fractions run from 0 to 1 in tenths and change
    // with a step in x, y or channel, so a shift by one shows up: (0, 0) channel 0 gives 0, and
    // (1, 0) gives 0.5.
    auto sample = [&](int x, int y, int ch, uint8_t* out) {
      double f = fraction(x, y, ch);
      if (floats && c.bits == 32) {
        // Stretches the fraction to the range -1 to 3, so clamping in the reader would be noticed.
        float v = float(f * 4.0 - 1.0);
        std::memcpy(out, &v, 4);
      } else if (floats) {
        double v = f * 4.0 - 1.0;
        std::memcpy(out, &v, 8);
      } else {
        uint32_t v = uint32_t(std::llround(f * top));
        // Lowest byte first, which matches the file's byte order on a little-endian host. This
        // form also covers 24-bit samples, for which there is no native type.
        for (int b = 0; b < c.bits / 8; ++b) out[b] = uint8_t(v >> (8 * b));
      }
    };
    int bytes = c.bits / 8;
    Bytes rows;
    bool separate = c.planar == PLANARCONFIG_SEPARATE;
    // Separate planes make the plane the outermost loop with one channel each; contiguous data
    // takes a single pass with all channels inside each pixel. This is the row order writeTiff
    // expects.
    for (int p = 0; p < (separate ? c.samples : 1); ++p)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int ch = separate ? p : 0; ch < (separate ? p + 1 : c.samples); ++ch) {
            uint8_t b[8];
            sample(x, y, ch, b);
            rows.insert(rows.end(), b, b + bytes);
          }
    imgtest::RecordingSink sink = load(spec, rows);
    // One write per pixel is expected even when the channels come from separate planes. A mismatch
    // ends the whole test, including the remaining cases.
    ASSERT_EQ(sink.floatWrites, w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Repeats the rounding done when writing. A fraction of 0.1 at 8 bits is 25.5, which
        // cannot be stored, so the expected value is the rounded level divided by 255 rather than
        // 0.1 itself.
        auto value = [&](int ch) {
          double f = fraction(x, y, ch);
          if (floats) return float(f * 4.0 - 1.0);
          return float(double(std::llround(f * top)) / top);
        };
        NUtils::AColor want;
        if (c.photometric == PHOTOMETRIC_PALETTE) {
          // The sample is an index, and the channels lie n entries apart: index 255 of an 8-bit
          // map reads entries 255, 511 and 767.
          size_t n = size_t(1) << c.bits, v = size_t(std::llround(fraction(x, y, 0) * top));
          want = NUtils::AColor(spec.colormap[v] * 0.000015259022f, spec.colormap[n + v] * 0.000015259022f,
                                spec.colormap[2 * n + v] * 0.000015259022f, 1.0f);
        } else if (c.samples == 1) {
          float g = c.photometric == PHOTOMETRIC_MINISWHITE ? 1.0f - value(0) : value(0);
          want = NUtils::AColor(g, g, g, 1.0f);
        } else {
          want = NUtils::AColor(value(0), value(1), value(2), c.samples == 4 ? value(3) : 1.0f);
        }
        // x and y are stored positions, while the sink is addressed by displayed ones. Orientation
        // 2 flips x, 4 flips y and 3 flips both, so stored (0, 0) appears at (20, 17) for 3.
        bool mirrorX = c.orientation == 2 || c.orientation == 3, mirrorY = c.orientation == 3 || c.orientation == 4;
        NUtils::AColor got = sink.at(mirrorX ? w - 1 - x : x, mirrorY ? h - 1 - y : y);
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        EXPECT_FLOAT_EQ(got.color.r, want.color.r);
        EXPECT_FLOAT_EQ(got.color.g, want.color.g);
        EXPECT_FLOAT_EQ(got.color.b, want.color.b);
        EXPECT_FLOAT_EQ(got.alpha, want.alpha);
      }
  }
}

TEST_F(TiffFiles, LogLuminance) {
  TiffSpec l;
  l.width = 2;
  l.bits = 16;
  l.photometric = PHOTOMETRIC_LOGL;
  l.compression = COMPRESSION_SGILOG;
  // The samples are handed over as floats although the spec says 16 bits, since the codec does the
  // conversion to its log encoding. That encoding is lossy, hence the tolerance of 0.01.
  imgtest::RecordingSink s = load(l, raw(std::vector<float>{1.0f, 0.5f}));
  EXPECT_NEAR(s.at(0, 0).color.r, 1.0f, 0.01f);
  EXPECT_NEAR(s.at(0, 0).color.g, 1.0f, 0.01f);
  EXPECT_NEAR(s.at(0, 0).color.b, 1.0f, 0.01f);
  EXPECT_NEAR(s.at(1, 0).color.g, 0.5f, 0.01f);
}

TEST_F(TiffFiles, GeneralPathKeepsAllChannels) {
  // Grey with alpha is read through the library's RGBA conversion.
  TiffSpec ga;
  ga.samples = 2;
  ga.extraSamples = 1;
  imgtest::RecordingSink s = load(ga, {200, 100});
  // Grey must not come back scaled by alpha, which would give about 78 instead of 200.
  EXPECT_FLOAT_EQ(s.at(0, 0).color.b, 200.0f / 255.0f);
  EXPECT_FLOAT_EQ(s.at(0, 0).alpha, 100.0f / 255.0f);
  TiffSpec half;
  half.samples = 3;
  half.bits = 16;
  half.photometric = PHOTOMETRIC_RGB;
  half.sampleFormat = SAMPLEFORMAT_IEEEFP;
  // 0x3C00 is 1.0 as a half float. The samples are valid, but this format has to be rejected with
  // code 5.
  load(half, raw(std::vector<uint16_t>{0x3C00, 0x3C00, 0x3C00}), 5);
}

// The library's RGBA conversion reads the rows in bands of whole strips or tiles: every row lands
// in its place in each row order, across the bands. (The library misplaces grey and alpha pixels
// of tiles cut at the right edge, so the tiles here fill the width.)
TEST_F(TiffFiles, GeneralPathRowsLandInPlaceAcrossBands) {
  // With 150 rows there are 75 strips or ten rows of tiles, the last with 6 useful rows. Grey
  // stores the row and alpha 15 times the column, at most 149 and 225, so a misplaced pixel tells
  // where it came from.
  const int w = 16, h = 150;
  Bytes rows;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      rows.push_back(uint8_t(y));
      rows.push_back(uint8_t(x * 15));
    }
  for (int tile : {0, 16})
    for (int orientation : {1, 2, 3, 4}) {
      SCOPED_TRACE(testing::Message() << "tile " << tile << ", orientation " << orientation);
      TiffSpec ga;
      ga.width = w;
      ga.height = h;
      ga.samples = 2;
      ga.extraSamples = 1;
      ga.tile = tile;
      ga.orientation = orientation;
      imgtest::RecordingSink sink = load(ga, rows);
      ASSERT_EQ(sink.floatWrites, w * h);
      bool mirrorX = orientation == 2 || orientation == 3, mirrorY = orientation == 3 || orientation == 4;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          NUtils::AColor got = sink.at(mirrorX ? w - 1 - x : x, mirrorY ? h - 1 - y : y);
          // Column 0 has alpha 0, and its grey must survive all the same. The assertions are fatal
          // so that one misplaced band does not report thousands of pixels.
          ASSERT_FLOAT_EQ(got.color.g, float(y) / 255.0f) << x << ", " << y;
          ASSERT_FLOAT_EQ(got.alpha, float(x * 15) / 255.0f) << x << ", " << y;
        }
      // Once the render is aborted the reader stops before its first band.
      imgtest::AbortedRender aborted;
      // The guard ends with this loop pass, so the next combination can load normally again.
      EXPECT_EQ(load(ga, rows, 2).floatWrites, 0);
    }
}

TEST_F(TiffFiles, InformationKindsAndDamage) {
  // Formats 1 and 3 are unsigned integer and IEEE float; kind is the number expected from
  // getBitmapBufferKind.
  const struct {
    int bits, samples, format, kind;
  } cases[] = {{8, 3, 1, 0}, {16, 3, 1, 3}, {32, 1, 3, 4}, {1, 1, 1, 2}, {4, 1, 1, 2}};
  for (const auto& c : cases) {
    TiffSpec s;
    s.bits = c.bits;
    s.samples = c.samples;
    s.sampleFormat = c.format;
    s.photometric = c.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    std::string path = dir.path("k.tif");
    // Sixteen zero bytes cover the widest single-pixel row here, 6 bytes for three 16-bit samples;
    // writeTiff ignores the surplus.
    writeTiff(path, s, Bytes(16, 0));
    EXPECT_EQ(getBitmapBufferKind(path.c_str()), c.kind) << c.bits;
    ImgFileInfo info{};
    ASSERT_EQ(tiffInfo(path.c_str(), &info).getCodeAt(0), 0);
    // Counts all channels together: 16 bits with 3 samples gives 48.
    EXPECT_EQ(info.bitsPerPixel, c.bits * c.samples);
  }
  TiffSpec s;
  s.width = 64;
  s.height = 64;
  s.compression = COMPRESSION_LZW;
  std::string path = dir.path("lzw.tif");
  Bytes rows(64 * 64);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 31);
  writeTiff(path, s, rows);
  Bytes bytes = imgtest::readBytes(path);
  // libtiff appends the directory after the pixel data, so half the file has a header pointing
  // past its end. Twelve bytes leave little beyond the 8-byte header, and four cut into the header
  // itself. Each cut is taken from the full copy read beforehand, not from the file already
  // shortened.
  for (size_t cut : {bytes.size() / 2, size_t(12), size_t(4)}) {
    Bytes shortFile(bytes.begin(), bytes.begin() + long(cut));
    imgtest::writeBytes(path, shortFile);
    imgtest::RecordingSink sink;
    EXPECT_NE(tiffLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 0) << cut;
    EXPECT_EQ(sink.outside, 0);
  }
  // The file now holds the 4 bytes of the last cut. An unreadable file yields 2, the same number
  // as the 1-bit and 4-bit images above, so this kind alone does not reveal a failure.
  EXPECT_EQ(getBitmapBufferKind(path.c_str()), 2);
}

}  // namespace
