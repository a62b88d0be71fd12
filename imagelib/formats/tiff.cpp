// TIFF files through libtiff: the library decodes strips and tiles, the samples are unpacked here
// (1 to 32 bits, floats, planes, grey, palette, RGB(A), LogL and LogLuv). Other files go through
// the library's RGBA reader. Saved as 32-bit float RGB or RGBA, deflated with the floating-point
// predictor.
#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/formats/limits.h"
#include "imagelib/formats/writing.h"
#include "sdk/utils/input_file.h"

using NUtils::AColor;
using NUtils::Color;
using NUtils::ErrorCode;

// Reads samples of any width from one decoded buffer; past its end the last byte repeats.
struct TIFFSampleReader {
  // The byte that value currently holds, not the one after it. The buffer belongs to the caller
  // and must outlive the reader.
  const uint8_t* ptr = nullptr;
  const uint8_t* start = nullptr;
  uint32_t value = 0;
  // Unread low bits of value. 0 means the byte is used up but ptr has not moved on yet, which is
  // left to the next read or to alignToByte.
  int bitsLeft = 0;
  int size = 0;

  void init(const uint8_t* buffer, int bytes) {
    ptr = start = buffer;
    size = bytes;
    bitsLeft = 8;
    value = bytes > 0 ? buffer[0] : 0;
  }
  // Stops on the last byte, so a read beyond the end repeats that byte instead of leaving the
  // buffer. An empty buffer reads as zeros.
  void advance() {
    if (size > 0 && ptr < start + size - 1) ++ptr;
    value = size > 0 ? *ptr : 0;
  }
  uint32_t readBits(int n) {
    // Whole bytes are joined with the first one lowest: 0x34, 0x12 gives 0x1234. This branch
    // ignores bitsLeft, so it must start on a byte boundary. At most 32 bits fit the result.
    if (n % 8 == 0) {
      uint32_t v = 0;
      for (int i = 0; i < n / 8; ++i) {
        v |= value << (8 * i);
        advance();
      }
      return v;
    }
    uint32_t v = 0;
    // Other widths are packed with the highest bit first and may cross bytes. Reading 12 bits from
    // 0xAB, 0xCD takes all of 0xAB and then the top 4 bits of 0xCD, giving 0xABC and leaving 4
    // bits for the next sample.
    while (n > 0) {
      if (bitsLeft == 0) {
        advance();
        bitsLeft = 8;
      }
      int take = n < bitsLeft ? n : bitsLeft;
      // With 8 bits left and 3 wanted, 10110010 is shifted right by 5 and masked to 101.
      uint32_t bits = (value >> (bitsLeft - take)) & ((1u << take) - 1);
      v = (v << take) | bits;
      bitsLeft -= take;
      n -= take;
    }
    return v;
  }
  // The next n bytes when the buffer holds them all, moving past them as n byte reads would;
  // null (and nothing moved) otherwise.
  const uint8_t* takeBytes(int64_t n) {
    int64_t avail = size > 0 ? int64_t(start + size - ptr) : 0;
    if (n <= 0 || n > avail) return nullptr;
    const uint8_t* p = ptr;
    // Taking exactly what is left parks ptr on the last byte, where advance would have stopped
    // too. value is reloaded so that a later readBits continues from the new position.
    ptr = n < avail ? ptr + n : start + size - 1;
    value = *ptr;
    return p;
  }
  // Rows start on whole bytes, so the rest of a partly read byte is dropped. After 10 one-bit
  // pixels the reader is 2 bits into its second byte and moves to the third. With 8 bits left it
  // already stands at the start of a byte and must not move.
  void alignToByte() {
    if (bitsLeft != 0 && bitsLeft != 8) {
      bitsLeft = 8;
      advance();
    } else if (bitsLeft == 0) {
      bitsLeft = 8;
      advance();
    }
  }
};

// Maps positions in the file to positions in the image: it applies the orientation, and drops
// pixels that fall outside the image. Strips set row before each unpacking; tiles set the tile
// size once and the origin for each tile. The sink is borrowed.
struct TIFFPixelTarget {
  ImgBuffer* sink = nullptr;
  int row = 0;
  int width = 0, height = 0;
  int orientation = 1;
  bool tiled = false;
  int tileWidth = 0, tileHeight = 0, tileX = 0, tileY = 0, clippedWidth = 0, clippedHeight = 0;

  void init(ImgBuffer* s, int w, int h, int o) {
    sink = s;
    width = w;
    height = h;
    orientation = o;
    tiled = false;
  }
  void setTileSize(int w, int h) {
    tileWidth = w;
    tileHeight = h;
    tiled = true;
  }
  // Needs init and setTileSize first, since the clipped size comes from both. For an image 100
  // wide with 64-wide tiles, the tile at x = 64 keeps 36 columns; the rest is padding.
  void setTileOrigin(int x, int y) {
    tileX = x;
    tileY = y;
    clippedWidth = tileWidth < width - x ? tileWidth : width - x;
    clippedHeight = tileHeight < height - y ? tileHeight : height - y;
  }
  // Orientation 3 is in both lists, which makes it a half turn: in a 4 x 2 image pixel (0, 0) goes
  // to (3, 1).
  bool mirrorsX() const { return orientation == 2 || orientation == 6 || orientation == 3 || orientation == 7; }
  bool mirrorsY() const { return orientation == 3 || orientation == 7 || orientation == 4 || orientation == 8; }
  void store(int x, int y, const AColor& c) {
    if (mirrorsX()) x = width - 1 - x;
    if (mirrorsY()) y = height - 1 - y;
    if (x >= 0 && y >= 0 && x < width && y < height) sink->setPixel(x, y, c);
  }
  // Stores pixels x0 ... x0 + count - 1 of row y, colourAt(k) giving pixel x0 + k, as store would.
  template <typename ColourAt>
  void storeRow(int x0, int y, int count, ColourAt colourAt) {
    // The row is mirrored and checked once for all its pixels. colourAt is called just for the
    // pixels that are stored, so it should have no side effects that later pixels depend on.
    if (mirrorsY()) y = height - 1 - y;
    if (y < 0 || y >= height) return;
    bool mirror = mirrorsX();
    for (int k = 0; k < count; ++k) {
      int x = mirror ? width - 1 - (x0 + k) : x0 + k;
      if (x >= 0 && x < width) sink->setPixel(x, y, colourAt(k));
    }
  }
};

// The TIFF codes for white-is-zero grey, black-is-zero grey, RGB, palette, LogL and LogLuv.
// UnpackTIFFSamples has a branch for each of them, so a new code needs one there and in the
// whole-byte path.
bool IsSupportedTIFFPhotometric(int p) {
  return p == 0 || p == 1 || p == 2 || p == 3 || p == 32844 || p == 32845;
}

// 1 and 2 are integer samples and 3 is floating point. Floats of other widths, such as 16 bits,
// are refused here, which makes tiffLoad use the library's RGBA reader.
bool IsSupportedTIFFSampleFormat(int format, int bits) {
  if (format == 1 || format == 2) return bits >= 1 && bits <= 32;
  return format == 3 && (bits == 32 || bits == 64);
}

namespace {

// The factor that brings the largest integer sample to 1: 8 bits give 1 / 255 and 1 bit gives 1.
// The power is built in floating point because 2 to the 32nd would overflow a 32-bit integer.
float sampleScale(int bits) {
  float p = 2.0f;
  for (int i = 1; i < bits; ++i) p *= 2.0f;
  return 1.0f / (p - 1.0f);
}

float asFloat(uint32_t bits) {
  float f;
  // Copying the bytes reinterprets them without breaking the aliasing rules, which a pointer cast
  // would.
  std::memcpy(&f, &bits, 4);
  return f;
}

float readFloat(TIFFSampleReader& r, int bits) {
  if (bits == 64) {
    // The two reads are separate initialisers, so they run in order and the low word comes first.
    // readBits returns at most 32 bits, hence two calls.
    uint64_t lo = r.readBits(32), hi = r.readBits(32);
    uint64_t v = lo | (hi << 32);
    double d;
    std::memcpy(&d, &v, 8);
    return float(d);
  }
  return asFloat(r.readBits(32));
}

// Each row of the matrix adds up to about 1, so equal x, y and z give a nearly neutral grey; the
// LogL branches rely on that by passing the luminance three times. Results are not clamped and can
// be negative for strongly coloured input.
AColor xyzToRgb(float x, float y, float z) {
  return AColor(2.5656195f * x - 1.1669891f * y - 0.39851087f * z,
                -1.0220947f * x + 1.9782606f * y + 0.04382098f * z,
                0.07469799f * x - 0.2518506f * y + 1.1767995f * z, 1.0f);
}

// A sample of N whole bytes, the first in the lowest bits.
template <int N>
uint32_t wordAt(const uint8_t* p) {
  // The same byte order as the whole-byte branch of readBits, so that the fast path and the
  // pixel-by-pixel path give the same value.
  uint32_t v = 0;
  for (int i = 0; i < N; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

// The counterpart of readFloat for samples read in place. Doubles are narrowed to float.
float floatAt(const uint8_t* p, int bits) {
  if (bits == 64) {
    uint64_t v = uint64_t(wordAt<4>(p)) | (uint64_t(wordAt<4>(p + 4)) << 32);
    double d;
    std::memcpy(&d, &v, 8);
    return float(d);
  }
  return asFloat(wordAt<4>(p));
}

// One row of integer samples of N bytes each, read in place.
template <int N>
void unpackIntegerRow(const uint8_t* const* src, bool planes, int photometric, int channels,
                      const std::vector<Color>* table, float s, TIFFPixelTarget* target, int x0, int y, int count) {
  const uint8_t* p = src[0];
  switch (photometric) {
    case 3:
      target->storeRow(x0, y, count, [&](int k) {
        uint32_t v = wordAt<N>(p + size_t(k) * N);
        // An index beyond the palette, or a palette image without a table, gives black.
        return AColor((table && v < table->size()) ? (*table)[v] : Color(0, 0, 0), 1.0f);
      });
      break;
    case 0:
      target->storeRow(x0, y, count, [&](int k) {
        // Here 0 means white: an 8-bit 0 becomes 1 and 255 becomes 0.
        float grey = 1.0f - float(wordAt<N>(p + size_t(k) * N)) * s;
        return AColor(grey, grey, grey, 1.0f);
      });
      break;
    case 1:
      target->storeRow(x0, y, count, [&](int k) {
        float grey = float(wordAt<N>(p + size_t(k) * N)) * s;
        return AColor(grey, grey, grey, 1.0f);
      });
      break;
    case 2: {
      int n = channels == 4 ? 4 : 3;
      size_t step = planes ? N : size_t(n) * N;
      const uint8_t* c[4];
      // Each channel gets its own base pointer, and one step then serves all of them. In
      // interleaved 16-bit RGB the step is 6, so green of pixel 2 lies at 2 + 2 * 6 = 14 bytes.
      // With planes the step is one sample. With three channels the fourth pointer is a filler
      // that is not read.
      for (int ch = 0; ch < 4; ++ch) c[ch] = planes ? src[ch < n ? ch : 0] : p + size_t(ch) * N;
      if (n == 4)
        target->storeRow(x0, y, count, [&](int k) {
          size_t at = size_t(k) * step;
          return AColor(float(wordAt<N>(c[0] + at)) * s, float(wordAt<N>(c[1] + at)) * s,
                        float(wordAt<N>(c[2] + at)) * s, float(wordAt<N>(c[3] + at)) * s);
        });
      else
        target->storeRow(x0, y, count, [&](int k) {
          size_t at = size_t(k) * step;
          return AColor(float(wordAt<N>(c[0] + at)) * s, float(wordAt<N>(c[1] + at)) * s,
                        float(wordAt<N>(c[2] + at)) * s, 1.0f);
        });
      break;
    }
    default:
      break;
  }
}

// Converts one unit row of whole-byte samples straight from the readers' buffers. False, with
// no reader moved, when the samples are not whole bytes or a buffer ends inside the row.
bool unpackWholeBytes(TIFFSampleReader* readers, int sampleFormat, bool planes, int photometric,
                      const std::vector<Color>* table, int channels, int bits, float s, TIFFPixelTarget* target,
                      int x0, int y, int count) {
  // Palette samples are indices, so they are read as integers whatever the sample format says.
  bool floats = sampleFormat == 3 && photometric != 3;
  int sampleBytes;
  int perPixel = 1;  // samples per pixel in one reader
  if (photometric == 32844 || photometric == 32845) {
    // tiffLoad asks the library to deliver these two as 32-bit floats, so the file's own bit depth
    // does not count: one float a pixel for LogL, three for LogLuv.
    sampleBytes = 4;
    perPixel = photometric == 32845 ? 3 : 1;
  } else {
    // Samples such as 1, 4 or 12 bits share bytes with their neighbours and are left to the
    // caller's pixel loop.
    if (bits % 8 != 0 || bits > 64 || (!floats && bits > 32) || (floats && bits != 32 && bits != 64)) return false;
    sampleBytes = bits / 8;
    if (photometric == 2 && !planes) perPixel = channels == 4 ? 4 : 3;
  }
  int readerCount = planes ? (channels < 4 ? channels : 4) : 1;
  if (planes && (photometric != 2 || readerCount < 3)) return false;
  // The bytes each reader must still hold: 100 interleaved 16-bit RGB pixels need 100 * 3 * 2 =
  // 600. With planes it is 200 in each of the readers.
  int64_t need = int64_t(count) * perPixel * sampleBytes;
  // All readers are checked before the first one moves. The caller repeats a refused row with the
  // same readers, so a reader already advanced would shift its channel.
  for (int i = 0; i < readerCount; ++i) {
    const TIFFSampleReader& r = readers[i];
    if (r.size <= 0 || int64_t(r.start + r.size - r.ptr) < need) return false;
  }
  const uint8_t* src[4] = {};
  for (int i = 0; i < readerCount; ++i) src[i] = readers[i].takeBytes(need);
  // For an empty row takeBytes has returned null, so this must come before src is used.
  if (count <= 0) return true;
  const uint8_t* p = src[0];
  if (photometric == 32844) {
    target->storeRow(x0, y, count, [&](int k) {
      float l = asFloat(wordAt<4>(p + size_t(k) * 4));
      return xyzToRgb(l, l, l);
    });
    return true;
  }
  if (photometric == 32845) {
    target->storeRow(x0, y, count, [&](int k) {
      const uint8_t* q = p + size_t(k) * 12;
      return xyzToRgb(asFloat(wordAt<4>(q)), asFloat(wordAt<4>(q + 4)), asFloat(wordAt<4>(q + 8)));
    });
    return true;
  }
  if (floats) {
    if (photometric == 0 || photometric == 1) {
      target->storeRow(x0, y, count, [&](int k) {
        float g = floatAt(p + size_t(k) * sampleBytes, bits);
        float grey = photometric == 0 ? 1.0f - g : g;
        return AColor(grey, grey, grey, 1.0f);
      });
    } else if (photometric == 2) {
      int n = channels == 4 ? 4 : 3;
      // perPixel is 1 with planes, so the step is one sample there and a whole pixel otherwise.
      size_t step = size_t(perPixel) * size_t(sampleBytes);
      target->storeRow(x0, y, count, [&](int k) {
        // Alpha keeps its 1 unless a fourth channel overwrites it.
        float v[4] = {0, 0, 0, 1};
        for (int ch = 0; ch < n; ++ch)
          v[ch] = floatAt(planes ? src[ch] + size_t(k) * step : p + size_t(k) * step + size_t(ch) * sampleBytes, bits);
        return AColor(v[0], v[1], v[2], v[3]);
      });
    }
    return true;
  }
  switch (sampleBytes) {
    case 1:
      unpackIntegerRow<1>(src, planes, photometric, channels, table, s, target, x0, y, count);
      break;
    case 2:
      unpackIntegerRow<2>(src, planes, photometric, channels, table, s, target, x0, y, count);
      break;
    case 3:
      unpackIntegerRow<3>(src, planes, photometric, channels, table, s, target, x0, y, count);
      break;
    default:
      unpackIntegerRow<4>(src, planes, photometric, channels, table, s, target, x0, y, count);
      break;
  }
  return true;
}

}  // namespace

// Converts and stores one row (strips) or the rows of one tile. readers[i] start at the unit's
// first row; rowBytes is the stride between rows of the unit in each reader's buffer.
void UnpackTIFFSamples(TIFFSampleReader* readers, int sampleFormat, int planarConfig, int photometric,
                       const std::vector<Color>* table, const ImgFileInfo* info, TIFFPixelTarget* target,
                       int rowBytes) {
  // Undoes the product made by ReadTIFFInfo: 48 bits in 3 channels are 16 each. channels must not
  // be 0; tiffLoad comes here with 1, 3 or 4.
  int bits = int(unsigned(info->bitsPerPixel) / unsigned(info->channels));
  float s = sampleScale(bits);
  bool planes = planarConfig == 2;
  // A unit is one image row for strips, or the part of a tile inside the image.
  int unitWidth = target->tiled ? target->clippedWidth : target->width;
  int unitRows = target->tiled ? target->clippedHeight : 1;
  int readerCount = planes ? (info->channels < 4 ? info->channels : 4) : 1;
  // Kept aside because init overwrites each reader's start and size for every further row.
  const uint8_t* rowStarts[4] = {};
  int sizes[4] = {};
  for (int i = 0; i < readerCount; ++i) {
    rowStarts[i] = readers[i].start;
    sizes[i] = readers[i].size;
  }
  for (int r = 0; r < unitRows; ++r) {
    if (r > 0) {
      for (int i = 0; i < readerCount; ++i) {
        // Rows are found by their stride, not by where the last one ended, because a clipped tile
        // leaves padding unread. A 64-wide 8-bit RGB tile has a stride of 192 bytes even when 36
        // pixels, 108 bytes, are used.
        int offset = r * rowBytes;
        int left = sizes[i] - offset;
        // A row beyond the end of the buffer gets a one-byte reader on the last byte, which then
        // repeats for the whole row.
        readers[i].init(rowStarts[i] + (left > 0 ? offset : sizes[i] - 1), left > 0 ? left : 1);
      }
    }
    int x0 = target->tiled ? target->tileX : 0;
    int y0 = target->tiled ? target->tileY + r : target->row;
    // The fast path returns true without storing anything for a photometric it has no branch for,
    // so the code is checked first. When it returns false no reader has moved, and the loop below
    // converts the row from its start.
    if (IsSupportedTIFFPhotometric(photometric) &&
        unpackWholeBytes(readers, sampleFormat, planes, photometric, table, info->channels, bits, s, target, x0, y0,
                         unitWidth)) {
      for (int i = 0; i < readerCount; ++i) readers[i].alignToByte();
      continue;
    }
    for (int k = 0; k < unitWidth; ++k) {
      int x = target->tiled ? target->tileX + k : k;
      int y = target->tiled ? target->tileY + r : target->row;
      TIFFSampleReader& r0 = readers[0];
      // With planes each channel has its own reader; otherwise the samples of a pixel follow each
      // other in the first.
      auto reader = [&](int channel) -> TIFFSampleReader& { return planes ? readers[channel] : r0; };
      AColor c;
      switch (photometric) {
        case 3: {
          uint32_t v = r0.readBits(bits);
          Color t = (table && v < table->size()) ? (*table)[v] : Color(0, 0, 0);
          c = AColor(t, 1.0f);
          break;
        }
        case 0:
        case 1: {
          float g = sampleFormat == 3 ? readFloat(r0, bits) : float(r0.readBits(bits)) * s;
          float grey = photometric == 0 ? 1.0f - g : g;
          c = AColor(grey, grey, grey, 1.0f);
          break;
        }
        case 2: {
          float v[4] = {0, 0, 0, 1};
          int n = info->channels == 4 ? 4 : 3;
          for (int ch = 0; ch < n; ++ch)
            v[ch] = sampleFormat == 3 ? readFloat(reader(ch), bits) : float(reader(ch).readBits(bits)) * s;
          c = AColor(v[0], v[1], v[2], v[3]);
          break;
        }
        case 32844: {
          float l = asFloat(r0.readBits(32));
          c = xyzToRgb(l, l, l);
          break;
        }
        case 32845: {
          // The initialisers run from left to right, which keeps X, Y and Z in file order. As
          // arguments of one call their order would be unspecified.
          float x3 = asFloat(r0.readBits(32)), y3 = asFloat(r0.readBits(32)), z3 = asFloat(r0.readBits(32));
          c = xyzToRgb(x3, y3, z3);
          break;
        }
        default:
          return;
      }
      target->store(x, y, c);
    }
    // Skips the padding bits at the end of a row whose samples do not fill its last byte.
    for (int i = 0; i < readerCount; ++i) readers[i].alignToByte();
  }
}

// The library's global handlers serve the whole process, so they are cleared once, whichever
// thread comes first. tiffSave still gets its messages, because it installs handlers for its own
// file.
void SilenceTIFFMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandlerExt(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
  });
}

// The retry covers the system's open; a file the library then refuses is not retried.
TIFF* OpenTiffRetry(const char* path, const char* mode) {
  FILE* f = OpenFileRetry(path, "rb");
  if (!f) return nullptr;
  // The duplicate survives the fclose below, so the library gets a descriptor of its own and
  // TIFFClose closes it later.
  int fd = dup(fileno(f));
  std::fclose(f);
  if (fd < 0) return nullptr;
  TIFF* tif = TIFFFdOpen(fd, path, mode);
  if (!tif) {
    // When the open fails the library has not taken the descriptor, so it is closed here. errno is
    // set after that because close may change it.
    close(fd);
    errno = EINVAL;
  }
  return tif;
}

// Needs both dimensions; info is untouched when one is absent. Three 16-bit samples give 48 bits
// and 6 bytes a pixel. The bytes are rounded down, so a one-bit grey image reports 0.
ErrorCode ReadTIFFInfo(TIFF* tif, ImgFileInfo* info) {
  uint32_t width = 0, height = 0;
  uint16_t bits = 8, samples = 4;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
    return MakeImgError(3);
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits)) bits = 8;
  if (!TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples)) samples = 4;
  info->width = int(width);
  info->height = int(height);
  info->bitsPerPixel = int(samples) * int(bits);
  info->channels = samples;
  info->bytesPerPixel = int(unsigned(samples) * unsigned(bits) / 8u);
  return ErrorCode();
}

// Takes the files the unpacker does not handle, and gives 5 when the library cannot convert them
// either. The library delivers 8 bits a channel, so deeper samples lose precision here.
ErrorCode LoadTIFFAsRGBA(TIFF* tif, ImgBuffer* sink, const ImgFileInfo* info) {
  int w = info->width, h = info->height;
  if (!imageSizeAcceptable(w, h)) return MakeImgError(4);
  char message[1024] = {};
  TIFFRGBAImage image{};
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 0, message)) return MakeImgError(5);
  // Releases the library's image state on every return below.
  struct ImageEnd {
    TIFFRGBAImage& image;
    ~ImageEnd() { TIFFRGBAImageEnd(&image); }
  } end{image};
  // The rows are read in bands of whole strips or tiles (each band decodes every piece it touches),
  // so that an aborted render stops between them. The library fills each band bottom row first,
  // turning the rows over unless the file stores them bottom up.
  uint32_t piece = 0;
  if (TIFFIsTiled(tif))
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &piece);
  else
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &piece);
  // The default for rows per strip is a huge number meaning one strip, so it is cut to the image
  // height.
  if (piece == 0 || piece > uint32_t(h)) piece = uint32_t(h);
  // As many whole pieces as fit in 64 rows, but at least one: strips of 10 rows give bands of 60,
  // strips of 100 rows give bands of 100. A band that split a piece would have it decoded twice.
  const uint32_t band = std::min(uint32_t(h), std::max<uint32_t>(1, 64 / piece) * piece);
  const uint16_t o = image.orientation;
  const bool turned = o == ORIENTATION_TOPLEFT || o == ORIENTATION_TOPRIGHT || o == ORIENTATION_LEFTTOP ||
                      o == ORIENTATION_RIGHTTOP;
  // The size is computed in size_t, since width * rows * 4 may exceed an int. Memory from
  // _TIFFmalloc goes back through _TIFFfree, which the guard below does.
  auto* raster = static_cast<uint32_t*>(_TIFFmalloc(tmsize_t(size_t(w) * size_t(band) * 4)));
  if (!raster) return MakeImgError(4);
  struct RasterFree {
    uint32_t* raster;
    ~RasterFree() { _TIFFfree(raster); }
  } freeRaster{raster};
  for (uint32_t first = 0; first < uint32_t(h); first += band) {
    if (NUtils::readAborted()) return MakeImgError(2);
    const uint32_t rows = std::min(band, uint32_t(h) - first);
    image.row_offset = int(first);
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, raster, uint32_t(w), rows)) return MakeImgError(5);
    // The sink is allocated after the first band has decoded, so a file that fails at once costs
    // no image memory.
    if (first == 0) {
      sink->setSize(w, h);
      if (!sink->allocate()) return MakeImgError(4);
    }
    for (uint32_t r = 0; r < rows; ++r) {
      // Take 100 rows and a last band with first = 60 and rows = 40. When turned, raster row 0 is
      // file row 60 + 40 - 1 - 0 = 99 and lands on y = 99. Otherwise raster row 0 is file row 60,
      // counted from the bottom, and lands on y = 39.
      const uint32_t fileRow = turned ? first + rows - 1 - r : first + r;
      const int y = turned ? int(fileRow) : h - 1 - int(fileRow);
      for (int x = 0; x < w; ++x) {
        uint32_t p = raster[size_t(r) * size_t(w) + size_t(x)];
        sink->setPixel(x, y,
                       AColor(float(TIFFGetR(p)) / 255.0f, float(TIFFGetG(p)) / 255.0f, float(TIFFGetB(p)) / 255.0f,
                              float(TIFFGetA(p)) / 255.0f));
      }
    }
  }
  return ErrorCode();
}

namespace {

// Closes the file on every return. A caller that closes it itself must set tif to null, as
// tiffSave does, or it would be closed twice.
struct TiffCloser {
  TIFF* tif;
  ~TiffCloser() {
    if (tif) TIFFClose(tif);
  }
};

// One mutex shared by all loads; the language makes its first initialisation thread-safe.
std::mutex& paletteLock() {
  static std::mutex m;
  return m;
}

// Reads the pixel data through the unpacker; returns an image error code.
int readUnpacked(TIFF* tif, ImgBuffer* sink, const ImgFileInfo& info, int orientation, int sampleFormat,
                 int planar, int photometric, const std::vector<Color>* table) {
  int w = info.width, h = info.height;
  int bits = int(unsigned(info.bitsPerPixel) / unsigned(info.channels));
  // Each separate plane is decoded into its own piece of memory and has its own reader, up to the
  // four that readers holds.
  int planesRead = planar == 2 ? (info.channels < 4 ? info.channels : 4) : 1;
  TIFFPixelTarget target;
  target.init(sink, w, h, orientation);
  TIFFSampleReader readers[4] = {};
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) || tw == 0 ||
        th == 0)
      return 2;
    tmsize_t tileSize = TIFFTileSize(tif);
    tmsize_t rowSize = TIFFTileRowSize(tif);
    if (tileSize <= 0 || rowSize <= 0) return 2;
    // One allocation holds a tile of every plane, one after another: plane 2 starts at 2 *
    // tileSize. It is reused for all tiles.
    std::vector<uint8_t> buffer(size_t(tileSize) * size_t(planesRead));
    target.setTileSize(int(tw), int(th));
    for (uint32_t ty = 0; ty < uint32_t(h); ty += th) {
      // Checked once for each row of tiles, so an aborted render stops before the next row is
      // decoded.
      if (NUtils::readAborted()) return 2;
      for (uint32_t tx = 0; tx < uint32_t(w); tx += tw) {
        for (int s = 0; s < planesRead; ++s) {
          uint8_t* piece = buffer.data() + size_t(tileSize) * size_t(s);
          if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, tx, ty, 0, uint16_t(s)), piece, tileSize) < 0) return 2;
          readers[s].init(piece, int(tileSize));
        }
        // Must follow setTileSize and come before the unpacking, which takes the clipped width and
        // height from it.
        target.setTileOrigin(int(tx), int(ty));
        UnpackTIFFSamples(readers, sampleFormat, planar, photometric, table, &info, &target, int(rowSize));
      }
    }
    return 0;
  }
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (rowsPerStrip == 0 || rowsPerStrip > uint32_t(h)) rowsPerStrip = uint32_t(h);
  tmsize_t stripSize = TIFFStripSize(tif);
  tmsize_t scanline = TIFFScanlineSize(tif);
  if (stripSize <= 0 || scanline <= 0) return 2;
  std::vector<std::vector<uint8_t>> strips(static_cast<size_t>(planesRead));
  for (std::vector<uint8_t>& strip : strips) strip.resize(static_cast<size_t>(stripSize));
  // The bytes each plane's current strip really decoded to, which may be fewer than stripSize.
  tmsize_t got[4] = {};
  // Bytes in one row of a single channel, rounded up: 10 pixels of 12 bits are 120 bits, or 15
  // bytes, and 10 pixels of 1 bit take 2.
  int64_t planeRow = (int64_t(bits) * w + 7) / 8;
  for (int y = 0; y < h; ++y) {
    // A strip is decoded when its first row comes up, and its other rows reuse the buffers. With
    // 32 rows a strip, row 70 is row 6 of the strip decoded at row 64.
    int inStrip = int(uint32_t(y) % rowsPerStrip);
    if (inStrip == 0) {
      if (NUtils::readAborted()) return 2;
      for (int s = 0; s < planesRead; ++s) {
        got[s] = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, uint32_t(y), uint16_t(s)), strips[size_t(s)].data(),
                                      stripSize);
        // The planes of one strip must decode to the same length; a difference counts as damaged
        // data.
        if (got[s] < 0 || got[s] != got[0]) return 2;
      }
      // The last strip may be shorter: of 100 rows in strips of 32 it holds 100 - 96 = 4.
      int64_t rows = std::min<int64_t>(rowsPerStrip, h - y);
      // A strip that lacks some of its rows ends the load. Strips of 65536 rows or more skip this
      // test and rely on the check of each row below.
      if (rowsPerStrip < 65536 && got[0] < rows * (planar == 2 ? planeRow : int64_t(scanline))) return 2;
    }
    for (int s = 0; s < planesRead; ++s) {
      int64_t offset = int64_t(inStrip) * scanline;
      int64_t left = got[s] - offset;
      // At least one byte of the row must have been decoded; when just a part is there, the reader
      // repeats its last byte for the rest.
      if (left <= 0) return 2;
      readers[s].init(strips[size_t(s)].data() + offset, int(left));
    }
    target.row = y;
    UnpackTIFFSamples(readers, sampleFormat, planar, photometric, table, &info, &target, int(scanline));
  }
  return 0;
}

}  // namespace

namespace {

// The most bytes a strip or tile of `stored` bytes can decode to with the compression, for
// `rows` rows of rowBytes bytes each: each codec's worst case, read off its coding (deflate and
// LZW at most 4096 times, as old and new JPEG and PixarLog's deflated 16-bit samples; PackBits a
// run of 128 from two bytes; ThunderScan 63 4-bit pixels from a byte; CCITT codings at least a bit
// a row and NeXT a byte; SGI's LogLuv runs of 129 from two bytes of a plane, to three floats a
// pixel; LZMA's least coded matches, 273 bytes in about a third of a bit; a zstd block of 128 KiB
// from its three-byte header and one byte). 0 for the compressions whose data bounds nothing
// (JBIG, WebP and LERC code a flat image in a few bytes whatever its size) or that are unknown.
uint64_t mostDecoded(uint16_t compression, uint64_t stored, uint64_t rows, uint64_t rowBytes) {
  switch (compression) {
    case COMPRESSION_NONE: return stored;
    case COMPRESSION_SGILOG24: return stored * 4;
    case COMPRESSION_THUNDERSCAN: return stored * 32;
    case COMPRESSION_PACKBITS: return stored * 64;
    case COMPRESSION_SGILOG: return stored * 256;
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PIXARLOG:
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return stored * 4096;
    case COMPRESSION_LZMA: return stored * 8192;
    case COMPRESSION_ZSTD: return stored * 32768;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    // These codings are bounded by rows, not bytes: 2 stored bytes hold at most 16 coded rows, so
    // a strip of 32 rows cannot come from them.
    case COMPRESSION_CCITTFAX4: return std::min(rows, stored * 8) * rowBytes;
    case COMPRESSION_NEXT: return std::min(rows, stored) * rowBytes;
    default: return 0;
  }
}

// Whether the strips or tiles the file lists can hold the image its header announces: every one
// lies within the file, and can decode to its share of the image with the file's compression
// (mostDecoded). 0 when they can; 2 (a cut file) when one cannot; 5 for a compression this reader
// does not read (unknown, not built into the library, or one whose data bounds nothing). Answered
// before anything is allocated or decoded.
int checkPieces(TIFF* tif, int height, uint16_t compression) {
  // Asking for one byte and one row gives a nonzero bound for every compression listed in
  // mostDecoded, so 0 means it is not listed.
  if (!TIFFIsCODECConfigured(compression) || mostDecoded(compression, 1, 1, 1) == 0) return 5;
  struct stat st {};
  if (::fstat(TIFFFileno(tif), &st) != 0) return 2;
  const uint64_t fileSize = uint64_t(st.st_size);
  const bool tiled = TIFFIsTiled(tif) != 0;
  const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  // Each piece takes its entry in the file and at least one byte of data.
  if (pieces == 0 || pieces > fileSize) return 2;
  uint32_t rowsPerStrip = uint32_t(height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (rowsPerStrip == 0 || rowsPerStrip > uint32_t(height)) rowsPerStrip = uint32_t(height);
  // Rounded up: 100 rows in strips of 32 make 131 / 32 = 4 strips.
  const uint32_t stripsPerPlane = (uint32_t(height) + rowsPerStrip - 1) / rowsPerStrip;
  uint32_t tileRows = 0;
  if (tiled) TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileRows);
  const uint64_t rowBytes = tiled ? uint64_t(TIFFTileRowSize64(tif)) : uint64_t(TIFFScanlineSize64(tif));
  for (uint32_t i = 0; i < pieces; ++i) {
    int err = 0;
    // These calls report failure apart from the value, so an unreadable entry is not mistaken for
    // an offset of 0.
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
    if (err) return 2;
    const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &err);
    // Comparing with fileSize - offset avoids the sum offset + bytes, which could wrap around. It
    // relies on offset having been compared with fileSize just before.
    if (err || bytes == 0 || offset > fileSize || bytes > fileSize - offset) return 2;
    uint64_t rows, decoded;
    if (tiled) {
      // Tiles at the edges are stored at full size, so each one must decode to a whole tile.
      rows = tileRows;
      decoded = uint64_t(TIFFTileSize64(tif));
    } else {
      // Separate planes list their strips one plane after another. With 4 strips a plane, strip 5
      // is the second of the second plane and starts at row 32.
      const uint32_t row = (i % stripsPerPlane) * rowsPerStrip;
      rows = std::min(rowsPerStrip, uint32_t(height) - row);
      decoded = uint64_t(TIFFVStripSize64(tif, uint32_t(rows)));
    }
    // A strip of 32 rows of 100 8-bit RGB pixels decodes to 9600 bytes, so with PackBits it needs
    // at least 9600 / 64 = 150 stored bytes.
    if (decoded > mostDecoded(compression, bytes, rows, rowBytes)) return 2;
  }
  return 0;
}

}  // namespace

ErrorCode tiffInfo(const char* path, ImgFileInfo* info) {
  SilenceTIFFMessages();
  TiffCloser tif{OpenTiffRetry(path, "r")};
  if (!tif.tif) return makeOpenError();
  ImgFileInfo local{};
  // Reads just the tags, no pixels. A caller that passes no info still learns whether the file
  // opens and has its dimensions.
  return ReadTIFFInfo(tif.tif, info ? info : &local);
}

// Reads the tags, settles which of the two readers fits, and checks the size and the file's pieces
// before either runs. info is filled as soon as the dimensions are known, so it can hold values
// even when a later step fails.
ErrorCode tiffLoad(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  if (!sink) return MakeImgError(6);
  SilenceTIFFMessages();
  TiffCloser tif{OpenTiffRetry(path, "r")};
  if (!tif.tif) return makeOpenError();
  ImgFileInfo local{};
  ImgFileInfo& in = info ? *info : local;
  ErrorCode r = ReadTIFFInfo(tif.tif, &in);
  if (r.getCodeAt(0) != 0) return r;
  uint16_t orientation = 1, sampleFormat = 1, planar = 1, compression = 1, photometric = 0;
  if (!TIFFGetField(tif.tif, TIFFTAG_ORIENTATION, &orientation)) orientation = 1;
  // Format 4 means the file leaves it undefined; such samples are read as unsigned integers.
  if (!TIFFGetField(tif.tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat) || sampleFormat == 4) sampleFormat = 1;
  TIFFGetFieldDefaulted(tif.tif, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif.tif, TIFFTAG_COMPRESSION, &compression)) compression = 1;
  bool hasPhotometric = TIFFGetField(tif.tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  int channels = in.channels;
  // A channel count of 0 must not reach the division; it then fails the test for own below.
  int bits = channels > 0 ? int(unsigned(in.bitsPerPixel) / unsigned(channels)) : 0;
  bool logLuv = photometric == 32844 || photometric == 32845;
  // What the unpacker can convert: 1, 3 or 4 channels, separate planes for RGB alone, palettes of
  // at most 65536 entries, and the two logarithmic kinds with the SGI codecs, which can deliver
  // floats. The rest goes to LoadTIFFAsRGBA.
  bool own = (channels == 1 || channels == 3 || channels == 4) && hasPhotometric &&
             IsSupportedTIFFPhotometric(photometric) && (planar != 2 || photometric == 2) &&
             IsSupportedTIFFSampleFormat(sampleFormat, bits) && (!logLuv || compression == 34676 || compression == 34677) &&
             (photometric != 3 || bits <= 16) && (photometric != 2 || channels >= 3) &&
             (photometric != 32845 || channels == 3);
  // A zero or negative dimension is a bad header, 3; otherwise the image is too large, 4.
  if (!imageSizeAcceptable(in.width, in.height)) return MakeImgError(in.width > 0 && in.height > 0 ? 4 : 3);
  if (const int code = checkPieces(tif.tif, in.height, compression)) return MakeImgError(code);
  if (!own) return LoadTIFFAsRGBA(tif.tif, sink, &in);
  // Must come before readUnpacked asks for strip and tile sizes, since the library's sizes depend
  // on this format. The bit depth in info stays the file's own.
  if (logLuv) TIFFSetField(tif.tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
  std::vector<Color> table;
  bool hasTable = false;
  if (bits <= 16 && !logLuv) {
    size_t n = size_t(1) << bits;
    if (bits == 1 && channels == 1 && photometric != 3) {
      table = {Color(0, 0, 0), Color(1, 1, 1)};
      if (photometric == 0) std::swap(table[0], table[1]);
      hasTable = true;
    } else if (photometric == 0 || photometric == 1) {
      table.resize(n);
      for (size_t i = 0; i < n; ++i) {
        float v = float(i) / float(n - 1);
        if (photometric == 0) v = 1.0f - v;
        table[i] = Color(v, v, v);
      }
      hasTable = true;
    } else if (photometric == 3) {
      uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
      // Held until the entries are copied, because the three arrays belong to the library.
      std::lock_guard<std::mutex> lock(paletteLock());
      if (!TIFFGetField(tif.tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return MakeImgError(2);
      // The map has 2 to the power of bits entries for each colour, 256 for 8 bits. Entries are
      // 16-bit, and the factor is 1 / 65535, so 65535 becomes 1.
      table.resize(n);
      for (size_t i = 0; i < n; ++i)
        table[i] = Color(red[i] * 0.000015259022f, green[i] * 0.000015259022f, blue[i] * 0.000015259022f);
      hasTable = true;
    }
  }
  sink->setSize(in.width, in.height);
  if (!sink->allocate()) return MakeImgError(4);
  int code;
  // Tile and strip buffers are sized from the file's tags; running out of memory for them becomes
  // error 4 instead of an exception to the caller.
  try {
    code = readUnpacked(tif.tif, sink, in, orientation, sampleFormat, planar, photometric,
                        hasTable ? &table : nullptr);
  } catch (const std::bad_alloc&) {
    code = 4;
  }
  if (code) {
    // Drops the partly filled image, so a failed read leaves no half picture in the sink.
    sink->freeData();
    return MakeImgError(code);
  }
  return ErrorCode();
}

namespace {

// The first message the library reports for one file being written; warnings are dropped.
struct TiffWriteMessages {
  char text[256] = {};

  static int error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* self = static_cast<TiffWriteMessages*>(user);
    // The first message names the cause; later ones tend to be its consequences. Returning 1 tells
    // the library the message is handled, so it does not go on to the global handler.
    if (self->text[0]) return 1;
    int n = module ? std::snprintf(self->text, sizeof(self->text), "%s: ", module) : 0;
    // A module name that does not fit is dropped, and the message is written from the start of the
    // buffer.
    if (n < 0 || size_t(n) >= sizeof(self->text)) n = 0;
    std::vsnprintf(self->text + n, sizeof(self->text) - size_t(n), format, args);
    return 1;
  }
  static int warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

}  // namespace

namespace {

// The file a TIFF is written to, through procedures that keep the system's reason for the first
// read, write, seek or close that fails.
struct TiffOutput {
  // Set to -1 once closed, which makes a second close harmless.
  int fd = -1;
  int failure = 0;

  // The handle is the address tiffSave passes to the library, so the object must outlive the TIFF.
  static TiffOutput& of(thandle_t h) { return *static_cast<TiffOutput*>(h); }
  void fail(int error) {
    // Keeps the first error. A reason of 0 is stored as EIO, since 0 here means that nothing
    // failed.
    if (!failure) failure = error ? error : EIO;
  }
  static tmsize_t read(thandle_t h, void* buffer, tmsize_t n) {
    const ssize_t got = ::read(of(h).fd, buffer, size_t(n));
    if (got < 0) of(h).fail(errno);
    return tmsize_t(got);
  }
  static tmsize_t write(thandle_t h, void* buffer, tmsize_t n) {
    const char* at = static_cast<const char*>(buffer);
    // The system may write fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and a result of 0 counts as an error, or the loop might not
    // end.
    for (tmsize_t left = n; left > 0;) {
      const ssize_t put = ::write(of(h).fd, at, size_t(left));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        of(h).fail(put < 0 ? errno : EIO);
        return -1;
      }
      at += put;
      left -= tmsize_t(put);
    }
    return n;
  }
  static toff_t seek(thandle_t h, toff_t offset, int whence) {
    const off_t at = ::lseek(of(h).fd, off_t(offset), whence);
    if (at < 0) {
      of(h).fail(errno);
      return toff_t(-1);
    }
    return toff_t(at);
  }
  static int close(thandle_t h) {
    TiffOutput& out = of(h);
    const int fd = out.fd;
    out.fd = -1;
    // Some systems report a delayed write error at close, so it is recorded here; tiffSave reads
    // failure after closing.
    if (fd >= 0 && ::close(fd) != 0) out.fail(errno);
    return 0;
  }
  static toff_t size(thandle_t h) {
    struct stat st {};
    return ::fstat(of(h).fd, &st) == 0 ? toff_t(st.st_size) : 0;
  }
  // Returning 0 declines memory mapping, so the library goes through the procedures above.
  static int map(thandle_t, void**, toff_t*) { return 0; }
  static void unmap(thandle_t, void*, toff_t) {}
};

}  // namespace

// Opens the file itself so that the system's error can be reported, sets the tags, writes row
// after row, then flushes and closes before judging success. output and messages are declared
// before the TIFF handle because the library calls into them until it is closed.
ErrorCode tiffSave(const char* path, const ImgFloatImage& image) {
  // The predictor works in the row it is given: each row is a copy.
  const size_t rowFloats = size_t(image.width) * size_t(image.channels);
  std::vector<float> row(rowFloats);
  ImgRows rows(image);
  TiffWriteMessages messages;
  TiffOutput output;
  errno = 0;
  output.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (output.fd < 0)
    return MakeError("tiffSave", NUtils::IMG_ERROR_CANNOT_OPEN_FILE, "Cannot create the file \"%s\": %s", path,
                     std::strerror(errno));
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) {
    // No TIFF owns the descriptor yet, so it is closed by hand.
    TiffOutput::close(&output);
    return MakeImgError(NUtils::IMG_ERROR_NO_MEMORY);
  }
  // Handlers tied to this one file keep the messages of saves running at the same time apart.
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffWriteMessages::error, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWriteMessages::warning, nullptr);
  TiffCloser tif{TIFFClientOpenExt(path, "w", &output, TiffOutput::read, TiffOutput::write, TiffOutput::seek,
                                   TiffOutput::close, TiffOutput::size, TiffOutput::map, TiffOutput::unmap, options)};
  // The library copies what it needs from the options as it opens the file, so they can go whether
  // or not that worked.
  TIFFOpenOptionsFree(options);
  if (!tif.tif) {
    // The library writes the file's header as it opens it.
    TiffOutput::close(&output);
    // A recorded system error means that writing failed; without one the library itself refused,
    // and its message is the reason.
    if (output.failure)
      return MakeError("tiffSave", NUtils::IMG_ERROR_WRITING_FILE, "Cannot write the file \"%s\": %s", path,
                       std::strerror(output.failure));
    return MakeError("tiffSave", NUtils::IMG_ERROR_CANNOT_OPEN_FILE, "Cannot create the file \"%s\": %s", path,
                     messages.text);
  }
  const uint16_t channels = uint16_t(image.channels);
  TIFFSetField(tif.tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
  TIFFSetField(tif.tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
  TIFFSetField(tif.tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif.tif, TIFFTAG_BITSPERSAMPLE, uint16_t(32));
  TIFFSetField(tif.tif, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP));
  TIFFSetField(tif.tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
  TIFFSetField(tif.tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tif.tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
  TIFFSetField(tif.tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
  // The predictor tag belongs to the deflate codec, so the library knows it only once the
  // compression is set.
  TIFFSetField(tif.tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_FLOATINGPOINT));
  TIFFSetField(tif.tif, TIFFTAG_ROWSPERSTRIP, uint32_t(32));
  if (image.hasAlpha()) {
    // Marks the fourth channel as alpha that has not been multiplied into the colours.
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif.tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
  }
  bool written = true;
  for (int y = 0; y < image.height && written; ++y) {
    std::memcpy(row.data(), rows.row(y), rowFloats * sizeof(float));
    written = TIFFWriteScanline(tif.tif, row.data(), uint32_t(y), 0) == 1;
  }
  // TIFFClose returns nothing, so the last strip and the directory are flushed first to learn
  // whether they could be written.
  if (written) written = TIFFFlush(tif.tif) == 1;
  TIFFClose(tif.tif);  // closes the file through output
  // Keeps TiffCloser from closing the file a second time.
  tif.tif = nullptr;
  // Tested after the close, so an error from closing counts as well. The system's reason is
  // preferred, then the library's first message, then a fixed text.
  if (!written || output.failure)
    return MakeError("tiffSave", NUtils::IMG_ERROR_WRITING_FILE, "Cannot write the file \"%s\": %s", path,
                     output.failure ? std::strerror(output.failure)
                                    : messages.text[0] ? messages.text : "the library failed");
  return ErrorCode();
}
