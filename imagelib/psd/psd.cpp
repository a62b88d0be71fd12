/*
 * Reads a PSD file and turns it into four 8-bit planes (red, green, blue, alpha) that LoadPSDImage
 * copies into an ImgBuffer. PsdDocument::load walks the sections in file order: header, palette,
 * resources, layers, merged image. It then composites either the merged image or, when both a
 * layer and an alpha name are given, a layer group. The file position is shared state: each
 * section reader must leave it at the start of the next section, so lengths are turned into end
 * positions and sought to. Errors inside the readers are thrown as PsdError and become return
 * codes in load, which the public functions map to image error codes.
 */
#include "imagelib/psd/psd.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imagelib/formats.h"
#include "imagelib/formats/limits.h"
#include "sdk/utils/input_file.h"

using NUtils::AColor;
using NUtils::ErrorCode;

namespace {

// The code thrown is what load returns. The readers use 2 for data that is cut or unreadable, 4
// for malformed content and 5 for an unsupported kind.
[[noreturn]] void fail(int code) { throw PsdError{code}; }

// A layer name equal to this asks for the merged image, the same as an empty layer name.
const char32_t kComposite[] = U"Composite";
// With this alpha name, as with an empty one, compositeMerged leaves the image opaque.
const char32_t kDefault[] = U"Default";

// Largest layer side accepted (layers may reach past the document, but not arbitrarily).
constexpr int64_t kMaxLayerSide = 300000;

// PackBits into out (at most size bytes); returns the bytes produced.
size_t unpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t size) {
  size_t i = 0, o = 0;
  while (i < inSize && o < size) {
    // The control byte is signed: 2 copies the next 3 bytes, -3 repeats the next byte 4 times, and
    // -128 does nothing.
    int n = int8_t(in[i++]);
    if (n >= 0) {
      // The run is cut to the space left in out and to the input left, so a damaged run can
      // overrun neither. The input index still moves by the full run and may pass inSize, which
      // ends the loop.
      size_t count = std::min(size_t(n) + 1, size - o);
      count = std::min(count, inSize - i);
      std::memcpy(out + o, in + i, count);
      i += size_t(n) + 1;
      o += count;
    } else if (n != -128) {
      if (i >= inSize) break;
      size_t count = std::min(size_t(1 - n), size - o);
      std::memset(out + o, in[i++], count);
      o += count;
    }
  }
  // May be less than size. The callers hand in zeroed rows and ignore the result, so the missing
  // tail of a row stays 0.
  return o;
}

PsdText utf16Text(const std::vector<uint16_t>& units) {
  PsdText t;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    // A high unit followed by a low one is joined into one character: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. A unit without its partner is kept as it is.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    t.push_back(char32_t(u));
  }
  return t;
}

// Inverse of the CIE Lab curve: a cube for larger values and a straight line near black. For f =
// 0.2 the cube is 0.008, below the limit, so the line is used and gives about 0.00797; the two
// parts nearly meet there.
float labChannel(float f) {
  float c = f * f * f;
  return c > 0.008856f ? c : (f - 0.137931f) / 7.787f;
}

// Goes from Lab through XYZ to gamma-coded sRGB. It expects l in 0 to 100 and a and b centred on
// 0, so callers scale and shift their stored bytes first. With l = 100 and a = b = 0, fy is 1 and
// all three linear channels come out near 1, which is white.
void labToRgb(float l, float a, float b, uint8_t out[3]) {
  float fy = (l + 16.0f) / 116.0f;
  float y = labChannel(fy);
  float x = 0.95047f * labChannel(a / 500.0f + fy);
  float z = 1.08883f * labChannel(fy - b / 200.0f);
  float rgb[3] = {3.24079f * x - 1.53715f * y - 0.498535f * z, -0.969256f * x + 1.875992f * y + 0.041556f * z,
                  0.055648f * x - 0.204043f * y + 1.057311f * z};
  for (int i = 0; i < 3; ++i) {
    float v = rgb[i];
    // Colours outside the sRGB range can be negative here. They take the linear branch, so pow
    // does not see a negative base, and the clamp then brings them to 0.
    v = v > 0.0031308f ? 1.055f * std::pow(v, 0.416667f) - 0.055f : 12.92f * v;
    v = std::clamp(v, 0.0f, 1.0f);
    out[i] = uint8_t(v * 255.0f);
  }
}

}  // namespace

// Compares four bytes without a terminator, so key must point to at least four characters.
bool PsdLayerRecord::isKey(const char* key) const { return std::memcmp(blend, key, 4) == 0; }

// Swapping with an empty vector gives the memory back, where clear would keep the capacity. The
// plane records, rectangles and flags stay, but the pixels are gone until the layer is converted
// again.
void PsdLayerRecord::freePlanes() {
  for (PsdPlane& p : planes) std::vector<uint8_t>().swap(p.data);
  for (auto& c : rgba) std::vector<uint8_t>().swap(c);
  std::vector<uint8_t>().swap(mask.plane);
}

// Null gives an empty text. Input is not validated: a byte below 192 stands for itself, and longer
// sequences take their low bits from the following bytes, so C3 A9 gives (3 << 6) | 0x29 = 0xE9.
PsdText psdDecodeUtf8(const char* text) {
  PsdText t;
  if (!text) return t;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p;
    int extra = c < 192 ? 0 : c < 224 ? 1 : c < 240 ? 2 : 3;
    uint32_t v = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    ++p;
    // Testing *p on each step stops a sequence that is cut by the end of the string, so the
    // terminator is not skipped.
    for (int i = 0; i < extra && *p; ++i, ++p) v = (v << 6) | (*p & 0x3F);
    t.push_back(char32_t(v));
  }
  return t;
}

// load returns early from many places without closing the file and relies on this.
PsdDocument::~PsdDocument() {
  if (file_) std::fclose(file_);
}

// A short read throws 2, so the number readers below need no error result. A count of 0 does
// nothing, which lets callers pass the data pointer of an empty vector.
void PsdDocument::readExact(void* buffer, size_t n) {
  if (n && std::fread(buffer, 1, n, file_) != n) fail(2);
}
uint8_t PsdDocument::u8() {
  uint8_t b;
  readExact(&b, 1);
  return b;
}
// PSD numbers are big-endian; putting them together from bytes gives the same value on every host,
// so 01 02 is 258.
uint16_t PsdDocument::u16() {
  uint8_t b[2];
  readExact(b, 2);
  return uint16_t((b[0] << 8) | b[1]);
}
uint32_t PsdDocument::u32() {
  uint8_t b[4];
  readExact(b, 4);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
int32_t PsdDocument::i32() { return int32_t(u32()); }
// The position just past the last byte is allowed, since a section may end exactly there; a read
// from it then fails. Positions beyond that throw, because fseek alone would accept them.
void PsdDocument::seek(long position) {
  if (position < 0 || position > fileSize_ || std::fseek(file_, position, SEEK_SET) != 0) fail(2);
}
long PsdDocument::tell() { return std::ftell(file_); }

// Needs nothing but the 26 header bytes, so psdInfo can use it without a document. Returns 0 or 4.
// The side limits of 1 to 30000 keep the size arithmetic of the later steps small.
int PsdDocument::checkHeader(const uint8_t h[26]) {
  auto be16 = [&](int at) { return (h[at] << 8) | h[at + 1]; };
  auto be32 = [&](int at) {
    return (uint32_t(h[at]) << 24) | (uint32_t(h[at + 1]) << 16) | (uint32_t(h[at + 2]) << 8) | h[at + 3];
  };
  if (std::memcmp(h, "8BPS", 4) != 0 || be16(4) != 1) return 4;
  int channels = be16(12), depth = be16(22), mode = be16(24);
  uint32_t height = be32(14), width = be32(18);
  if (channels < 1 || channels > 56 || height < 1 || height > 30000 || width < 1 || width > 30000) return 4;
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return 4;
  // Leaves out modes 5 and 6 and those above 9. Mode 7 passes here, and load then answers it with
  // 5.
  if (!(mode <= 4 || (mode >= 7 && mode <= 9))) return 4;
  return 0;
}

// Number of leading planes that make up the colour. Extra alpha planes start at this index in the
// merged image, which is how matchedAlpha results are turned into plane numbers.
int PsdDocument::colourChannels() const {
  switch (mode_) {
    case 3:
    case 9:
      return 3;
    case 4:
      return 4;
    default:
      return 1;
  }
}

// Gives the position of the wanted name among the alpha names, or -1. An empty wanted name matches
// nothing, even if the file has an unnamed channel. The first of several equal names wins.
int PsdDocument::matchedAlpha() const {
  for (size_t i = 0; i < alphaNames_.size(); ++i)
    if (!alphaName_.empty() && alphaNames_[i] == alphaName_) return int(i);
  return -1;
}

// Keeps two kinds of resource, the alpha names and a Lab swatch palette, and steps over the
// others. It has to run before the merged image is read, because matchedAlpha depends on the
// names.
void PsdDocument::readResources() {
  uint32_t length = u32();
  long start = tell(), end = start + long(length);
  if (end > fileSize_) fail(2);
  while (tell() < end - 4) {
    char sig[4];
    readExact(sig, 4);
    if (std::memcmp(sig, "8BIM", 4) != 0) fail(2);
    uint16_t id = u16();
    uint8_t nameLength = u8();
    // The name's length byte and text together are padded to an even size: length 0 skips 1 more
    // byte, length 3 skips 3, and length 4 skips 5.
    seek(tell() + long(nameLength + ((nameLength + 1) % 2)));
    uint32_t size = u32();
    long dataStart = tell(), dataEnd = dataStart + long(size) + long(size % 2);
    // One byte of slack, for a last block of odd size whose padding byte is not counted in the
    // section length.
    if (dataEnd > end + 1) fail(2);
    if (id == 1045) {
      std::vector<PsdText> names;
      while (tell() + 4 <= dataStart + long(size)) {
        uint32_t n = u32();
        // Checked before the vector is made, so a damaged count cannot ask for gigabytes; the
        // names read up to then are kept.
        if (int64_t(n) * 2 > dataStart + long(size) - tell()) break;
        std::vector<uint16_t> units(n);
        for (auto& u : units) u = u16();
        if (!units.empty()) units.pop_back();  // the terminating 0; a count of 0 is an empty name
        names.push_back(utf16Text(units));
      }
      alphaNames_ = std::move(names);
    } else if (id == 1066) {
      if (u16() != 1) fail(2);
      uint16_t colours = u16();
      seek(tell() + 10L * colours);
      uint16_t entries = u16();
      // Laid out as 256 reds, 256 greens and 256 blues. A palette already read from the mode
      // section keeps its size, and the entries here overwrite it from the start.
      if (palette_.empty()) palette_.assign(768, 0);
      for (int k = 0; k < entries && k < 256; ++k) {
        uint8_t lab[3];
        readExact(lab, 3);
        uint8_t rgb[3];
        // Lightness bytes are scaled to 0 to 99 (255 * 100 >> 8 is 99), and the other two are
        // shifted so that 128 means 0.
        labToRgb(float((lab[0] * 100) >> 8), float(lab[1]) - 128.0f, float(lab[2]) - 128.0f, rgb);
        palette_[size_t(k)] = rgb[0];
        palette_[256 + size_t(k)] = rgb[1];
        palette_[512 + size_t(k)] = rgb[2];
      }
    }
    // Goes to the end of the block however much of it was used. The limit to the file size is for
    // the slack byte allowed above, which seek would refuse.
    seek(std::min(dataEnd, fileSize_));
  }
  seek(end);
}

// Reads in two passes, as the file is laid out: first the records of all layers, then the pixel
// data of all their channels. Pixels are not decoded here; each plane just gets its position,
// length and compression for decodePlane. With replace set, a block that is not empty takes the
// place of the layers read before.
void PsdDocument::readLayerInfo(bool replace) {
  uint32_t length = u32();
  long start = tell();
  if (length == 0) return;
  if (start + long(length) > fileSize_) fail(2);
  if (replace) layers_.clear();
  // The count is signed in the file and its size is what matters here: -3 means three layers. It
  // is held in an int, so that even -32768 can be negated.
  int count = int16_t(u16());
  if (count < 0) count = -count;
  std::vector<PsdLayerRecord> layers(static_cast<size_t>(count));
  // The lengths are in the layer records but are needed in the second pass, once all records have
  // been read.
  std::vector<std::vector<uint32_t>> channelLengths(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    PsdLayerRecord& l = layers[size_t(i)];
    l.rect.top = i32();
    l.rect.left = i32();
    l.rect.bottom = i32();
    l.rect.right = i32();
    if (l.rect.width() < 0 || l.rect.height() < 0 || l.rect.width() > kMaxLayerSide ||
        l.rect.height() > kMaxLayerSide)
      l.rect = PsdRect{};  // nonsense rectangles hold nothing
    uint16_t channels = u16();
    l.planes.resize(channels);
    channelLengths[size_t(i)].resize(channels);
    for (uint16_t c = 0; c < channels; ++c) {
      // Ids are signed: 0 and up are colour planes, -1 is transparency and -2 the layer mask.
      // convertLayer ignores -3.
      l.planes[c].id = int16_t(u16());
      channelLengths[size_t(i)][c] = u32();
    }
    char sig[4];
    readExact(sig, 4);
    if (std::memcmp(sig, "8BIM", 4) != 0) fail(4);
    readExact(l.blend, 4);
    l.opacity = u8();
    l.clipping = u8();
    uint8_t flags = u8();
    // A set bit means hidden, hence the comparison with 0.
    l.visible = (flags & 2) == 0;
    u8();
    uint32_t extra = u32();
    long extraStart = tell(), extraEnd = extraStart + long(extra);
    if (extraEnd > fileSize_) fail(2);
    uint32_t maskLength = u32();
    // The two accepted sizes begin with the same 18 bytes of rectangle, colour and flags. The rest
    // of either is passed over by the seek to maskEnd.
    if (maskLength == 20 || maskLength == 36) {
      long maskEnd = tell() + long(maskLength);
      l.mask.present = true;
      l.mask.rect.top = i32();
      l.mask.rect.left = i32();
      l.mask.rect.bottom = i32();
      l.mask.rect.right = i32();
      if (l.mask.rect.width() < 0 || l.mask.rect.height() < 0 || l.mask.rect.width() > kMaxLayerSide ||
          l.mask.rect.height() > kMaxLayerSide)
        l.mask.rect = PsdRect{};
      l.mask.defaultColour = u8();
      if (l.mask.defaultColour != 0 && l.mask.defaultColour != 255) fail(4);
      uint8_t maskFlags = u8();
      l.mask.disabled = (maskFlags & 2) != 0;
      l.mask.inverted = (maskFlags & 4) != 0;
      seek(maskEnd);
    } else if (maskLength != 0) {
      fail(4);
    }
    uint32_t ranges = u32();
    seek(tell() + long(ranges));
    uint8_t nameLength = u8();
    // Length byte and name are padded to a multiple of 4: a name of 5 takes 8 bytes, so 7 remain
    // to be skipped after the length byte.
    seek(tell() + long(((nameLength + 1 + 3) / 4) * 4 - 1));
    // Signature, key and length take 12 bytes, so a shorter rest cannot hold a block. A wrong
    // signature or an overlong block ends the loop quietly, and the seek to extraEnd finds the
    // next layer again.
    while (extraEnd - tell() > 12) {
      char bsig[4], key[4];
      readExact(bsig, 4);
      if (std::memcmp(bsig, "8BIM", 4) != 0) break;
      readExact(key, 4);
      uint32_t blockLength = u32();
      long blockEnd = tell() + long(blockLength);
      if (blockEnd > extraEnd) break;
      if (std::memcmp(key, "luni", 4) == 0) {
        uint32_t n = u32();
        if (int64_t(n) * 2 <= blockEnd - tell()) {
          std::vector<uint16_t> units(n);
          for (auto& u : units) u = u16();
          // This block is the source of the layer's name; the short one in the record was skipped
          // above.
          l.name = utf16Text(units);
        }
      } else if (std::memcmp(key, "iOpa", 4) == 0) {
        uint8_t fill = u8();
        // Fill opacity is folded into the layer opacity, since one value is kept: opacity 200 with
        // fill 51 gives 200 * 0.2 = 40.
        l.opacity = uint8_t(int(float(fill) / 255.0f * float(l.opacity)));
      } else if (std::memcmp(key, "lsct", 4) == 0) {
        uint32_t type = u32();
        if (type == 1 || type == 2) l.section = 1;
        if (type == 3) l.section = 2;
        // At this length a blend key follows the type, and it replaces the one from the layer
        // record.
        if (blockLength == 12) {
          char s2[4];
          readExact(s2, 4);
          if (std::memcmp(s2, "8BIM", 4) != 0) fail(4);
          readExact(l.blend, 4);
        }
      }
      seek(blockEnd);
    }
    seek(extraEnd);
  }
  for (int i = 0; i < count; ++i) {
    PsdLayerRecord& l = layers[size_t(i)];
    for (size_t c = 0; c < l.planes.size(); ++c) {
      PsdPlane& p = l.planes[c];
      // Decides how many pixels decodePlane must produce. Colour and transparency planes cover the
      // layer, and the mask has a rectangle of its own. Other ids keep the default rectangle.
      if (p.id >= -1)
        p.rect = l.rect;
      else if (p.id == -2)
        p.rect = l.mask.rect;
      uint32_t len = channelLengths[size_t(i)][c];
      long at = tell();
      // The length includes the 2-byte compression word, so anything shorter has no data. One bad
      // channel does not fail the document: its mark is above 3, which decodePlane turns into an
      // empty plane.
      if (len < 2 || at + long(len) > fileSize_) {
        p.compression = 0xFFFF;  // unreadable: decodes to nothing
        p.length = 0;
        if (len >= 2) seek(std::min(at + long(len), fileSize_));
        continue;
      }
      p.compression = u16();
      p.position = tell();
      p.length = int64_t(len) - 2;
      seek(p.position + long(p.length));
    }
  }
  // Stored after both passes, so layers_ does not hold half-read records if something above
  // throws.
  layers_ = std::move(layers);
  // The block length is rounded up to a multiple of 4, so 10 moves on by 12.
  seek(std::min(start + long((length + 3) / 4 * 4), fileSize_));
}

// When the merged image is wanted, the whole section is stepped over and layers_ stays empty, so
// damage inside it cannot fail such a load.
void PsdDocument::readLayerSection(bool wanted) {
  uint32_t length = u32();
  long start = tell(), end = start + long(length);
  if (end > fileSize_) fail(2);
  if (!wanted) {
    seek(end);
    return;
  }
  if (length > 0) {
    readLayerInfo(false);
    uint32_t global = u32();
    seek(std::min(tell() + long(global), end));
    while (end - tell() > 12) {
      char sig[4], key[4];
      readExact(sig, 4);
      if (std::memcmp(sig, "8BIM", 4) != 0) break;
      readExact(key, 4);
      // Files with deeper channels keep their layers in one of these blocks. readLayerInfo reads
      // the length word itself, so this test has to come before the u32 below.
      if (std::memcmp(key, "Lr16", 4) == 0 || std::memcmp(key, "Lr32", 4) == 0) {
        readLayerInfo(true);
        continue;
      }
      uint32_t n = u32();
      bool four = std::memcmp(key, "LMsk", 4) == 0 || std::memcmp(key, "Layr", 4) == 0 ||
                  std::memcmp(key, "Mt16", 4) == 0 || std::memcmp(key, "Mtrn", 4) == 0 ||
                  std::memcmp(key, "Alph", 4) == 0;
      // Padding depends on the key: a length of 5 takes 8 bytes for the keys listed above and 6
      // for others. The wrong rounding would lose the next signature and end the loop early.
      uint32_t skip = four ? (n + 3) / 4 * 4 : (n + 1) / 2 * 2;
      if (tell() + long(skip) > end) break;
      seek(tell() + long(skip));
    }
  }
  seek(end);
}

// With decode false this checks that the file holds enough data for the document size and leaves
// the planes empty. load does that before drawing a group when no alpha plane is matched.
void PsdDocument::readMergedImage(bool decode) {
  uint16_t compression = u16();
  merged_.rect = PsdRect{0, 0, int32_t(height_), int32_t(width_)};
  merged_.planes.resize(channels_);
  // Bitmap rows are packed 8 pixels to a byte and rounded up, so a width of 10 takes 2 bytes.
  int64_t rowBytes = mode_ == 0 ? (int64_t(width_) + 7) / 8 : int64_t(depth_ / 8) * width_;
  int64_t planeBytes = rowBytes * height_;
  for (int c = 0; c < channels_; ++c) {
    merged_.planes[size_t(c)].id = int16_t(c < 3 ? c : -1);
    merged_.planes[size_t(c)].rect = merged_.rect;
  }
  // Only the colour planes and a matched alpha plane are kept.
  int alpha = matchedAlpha();
  // In an RGB file the second named alpha has index 1 and is plane 3 + 1 = 4.
  auto wanted = [&](int c) { return c < colourChannels() || (alpha >= 0 && c == colourChannels() + alpha); };
  long remaining = fileSize_ - tell();
  // The file must hold the kept planes (raw, up to the last of them), or PackBits rows that lie in
  // the file and can fill every plane (a byte makes at most 128); else it is cut, and is refused
  // before the planes are allocated. Every pixel takes at least a bit of a plane here, also where
  // a 1-bit plane of a colour mode has no bytes.
  const int64_t leastPlaneBytes = std::max(planeBytes, (int64_t(width_) + 7) / 8 * height_);
  if (compression == 0) {
    // Raw planes follow one another, so the unwanted ones before the last kept plane must be
    // present too. Planes after it may be missing.
    int last = 0;
    for (int c = 0; c < channels_; ++c)
      if (wanted(c)) last = c;
    if (leastPlaneBytes * (last + 1) > remaining) fail(2);
    if (!decode) return;
    for (int c = 0; c < channels_; ++c) {
      if (!wanted(c)) {
        seek(std::min(tell() + long(planeBytes), fileSize_));
        continue;
      }
      merged_.planes[size_t(c)].data.resize(size_t(planeBytes));
      readExact(merged_.planes[size_t(c)].data.data(), size_t(planeBytes));
    }
  } else if (compression == 1) {
    size_t rows = size_t(channels_) * height_;
    if (int64_t(rows) * 2 > remaining) fail(2);
    std::vector<uint16_t> counts(rows);
    int64_t packedBytes = 0;
    // Stores the row length and adds it to the total in one step. The table for the rows of all
    // planes comes before any packed data, and its entry for row y of plane c is c * height_ + y.
    for (auto& n : counts) packedBytes += n = u16();
    if (packedBytes > remaining - int64_t(rows) * 2 || leastPlaneBytes * channels_ > packedBytes * 128 + 64) fail(2);
    if (!decode) return;
    std::vector<uint8_t> packed;
    for (int c = 0; c < channels_; ++c) {
      bool keep = wanted(c);
      if (keep) merged_.planes[size_t(c)].data.assign(size_t(planeBytes), 0);
      for (uint32_t y = 0; y < height_; ++y) {
        if (NUtils::readAborted()) fail(2);
        uint16_t n = counts[size_t(c) * height_ + y];
        packed.resize(n);
        // Rows of unwanted planes are read as well, because that is what moves the file on to the
        // next plane.
        readExact(packed.data(), n);
        if (keep) unpackBits(packed.data(), n, merged_.planes[size_t(c)].data.data() + size_t(rowBytes) * y, size_t(rowBytes));
      }
    }
  } else {
    fail(5);
  }
}

// Fills plane.data with rows * bytesPerRow bytes, or leaves it empty if the plane cannot be
// decoded at all. Damage part way keeps what was read, with zeros after it, so callers must accept
// an empty or partly blank plane. Compression 0 is raw, 1 PackBits, 2 zlib and 3 zlib with stored
// differences.
void PsdDocument::decodePlane(PsdPlane& plane, int64_t rows, int64_t bytesPerRow) {
  plane.data.clear();
  if (rows <= 0 || bytesPerRow <= 0 || plane.length <= 0 || plane.compression > 3) return;
  int64_t size = rows * bytesPerRow;
  // Data cannot expand beyond what its compression allows; a larger plane is damaged.
  int64_t limit = plane.compression == 0 ? plane.length : plane.length * (plane.compression == 1 ? 128 : 1032) + 64;
  // Raw planes are exempt: a short one is read as far as it goes and the rest stays 0.
  if (size > limit && plane.compression != 0) return;
  plane.data.assign(size_t(size), 0);
  seek(plane.position);
  if (plane.compression == 0) {
    size_t n = std::fread(plane.data.data(), 1, size_t(std::min(size, plane.length)), file_);
    (void)n;
    return;
  }
  if (plane.compression == 1) {
    // The table of row lengths, 2 bytes per row, has to fit into the plane before it is read.
    if (rows * 2 > plane.length) return;
    std::vector<uint16_t> counts(static_cast<size_t>(rows));
    for (auto& n : counts) n = u16();
    std::vector<uint8_t> packed;
    for (int64_t y = 0; y < rows; ++y) {
      if (NUtils::readAborted()) fail(2);
      packed.resize(counts[size_t(y)]);
      if (std::fread(packed.data(), 1, packed.size(), file_) != packed.size()) return;  // a short row ends it
      unpackBits(packed.data(), packed.size(), plane.data.data() + size_t(y * bytesPerRow), size_t(bytesPerRow));
    }
    return;
  }
  std::vector<uint8_t> z(static_cast<size_t>(plane.length));
  size_t got = std::fread(z.data(), 1, z.size(), file_);
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return;
  s.next_in = z.data();
  s.avail_in = uInt(got);
  s.next_out = plane.data.data();
  s.avail_out = uInt(plane.data.size());
  inflate(&s, Z_FINISH);  // what was inflated stays
  inflateEnd(&s);
  // Each value was stored as the difference from its left neighbour, so adding along the row
  // restores it. Every row starts anew with its first value.
  if (plane.compression == 3) {
    for (int64_t y = 0; y < rows; ++y) {
      uint8_t* row = plane.data.data() + size_t(y * bytesPerRow);
      if (depth_ == 16) {
        for (int64_t x = 2; x + 1 < bytesPerRow; x += 2) {
          // Samples are big-endian pairs and are added as whole numbers, so that the carry reaches
          // the high byte: 00FF followed by the difference 0001 gives 0100.
          unsigned v = ((row[x] << 8) | row[x + 1]) + ((row[x - 2] << 8) | row[x - 1]);
          row[x] = uint8_t(v >> 8);
          row[x + 1] = uint8_t(v);
        }
      } else {
        // The sum wraps at 256 by design: 10, 5, 251 becomes 10, 15, 10.
        for (int64_t x = 1; x < bytesPerRow; ++x) row[x] = uint8_t(row[x] + row[x - 1]);
      }
    }
  }
}

// 16-bit samples keep their high byte, so 80FF becomes 80. 32-bit ones are big-endian floats
// scaled by 255 and limited. Other depths are copied unchanged. The result has one byte per whole
// sample, so an empty plane stays empty.
std::vector<uint8_t> PsdDocument::toEightBits(const std::vector<uint8_t>& data) const {
  if (depth_ == 16) {
    std::vector<uint8_t> out(data.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = data[2 * i];
    return out;
  }
  if (depth_ == 32) {
    std::vector<uint8_t> out(data.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
      uint32_t bits = (uint32_t(data[4 * i]) << 24) | (uint32_t(data[4 * i + 1]) << 16) |
                      (uint32_t(data[4 * i + 2]) << 8) | data[4 * i + 3];
      float f;
      std::memcpy(&f, &bits, 4);
      float v = f * 255.0f;
      // Both comparisons are false for NaN, so it ends up as 0 and is not cast to a byte.
      out[i] = uint8_t(v > 255.0f ? 255.0f : (v > 0.0f ? v : 0.0f));
    }
    return out;
  }
  return data;
}

// Makes one pixel from the colour planes. Nothing is checked here: ch needs a valid pointer for
// each colour channel of the mode, and i must lie inside those planes, which both callers ensure
// by resizing them. Bitmap images are expanded in compositeMerged without this call.
void PsdDocument::toRgb(const std::vector<const uint8_t*>& ch, size_t i, uint8_t rgb[3]) const {
  switch (mode_) {
    case 1:
      rgb[0] = rgb[1] = rgb[2] = ch[0][i];
      break;
    case 2:
    case 8:
      if (!palette_.empty()) {
        // The three colours of an index lie 256 apart: index 5 uses entries 5, 261 and 517.
        rgb[0] = palette_[ch[0][i]];
        rgb[1] = palette_[256 + size_t(ch[0][i])];
        rgb[2] = palette_[512 + size_t(ch[0][i])];
      } else {
        rgb[0] = rgb[1] = rgb[2] = ch[0][i];
      }
      break;
    case 3:
      rgb[0] = ch[0][i];
      rgb[1] = ch[1][i];
      rgb[2] = ch[2][i];
      break;
    case 4: {
      // The bytes work as light and not as ink, 255 meaning none. The colour is therefore a plain
      // product: 255 with black at 255 stays full, and either one at 0 gives 0.
      float k = ch[3][i] / 255.0f;
      for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(std::clamp(ch[size_t(c)][i] / 255.0f * k, 0.0f, 1.0f) * 255.0f);
      break;
    }
    case 9:
      labToRgb(float(ch[0][i]) * 100.0f / 255.0f, float(ch[1][i]) - 128.0f, float(ch[2][i]) - 128.0f, rgb);
      break;
    default:
      rgb[0] = rgb[1] = rgb[2] = 0;
  }
}

// Decodes a layer's planes and makes its red, green, blue and alpha planes (and its mask plane).
void PsdDocument::convertLayer(PsdLayerRecord& layer) {
  if (NUtils::readAborted()) fail(2);
  int64_t w = layer.rect.width(), h = layer.rect.height();
  // An empty layer has no pixels of its own but can still have a mask, so the loop below runs in
  // that case too.
  size_t n = layer.rect.empty() ? 0 : size_t(w * h);
  for (auto& c : layer.rgba) c.assign(n, 0);
  const PsdPlane* colour[4] = {};
  const PsdPlane* alpha = nullptr;
  for (PsdPlane& p : layer.planes) {
    if (p.id == -3) continue;
    int64_t pw = p.rect.width(), ph = p.rect.height();
    if (p.rect.empty()) continue;
    decodePlane(p, ph, pw * (depth_ / 8 ? depth_ / 8 : 1));
    p.data = toEightBits(p.data);
    // Brings the plane to exactly one byte per pixel. A damaged plane that decoded to nothing
    // becomes zeros, and the pixel loop can index without a check.
    p.data.resize(size_t(pw * ph), 0);
    if (p.id == -1) alpha = &p;
    // Points into layer.planes, which must not be resized before the pixel loop is done. If an id
    // occurs twice, the later plane is used.
    if (p.id >= 0 && p.id < 4) colour[p.id] = &p;
    if (p.id == -2) layer.mask.plane = p.data;
  }
  // Reached when the file describes a mask but has no pixel plane for it; the mask then has its
  // default colour everywhere.
  if (layer.mask.present && layer.mask.plane.size() != size_t(std::max<int64_t>(0, layer.mask.rect.width() * layer.mask.rect.height())))
    layer.mask.plane.assign(size_t(std::max<int64_t>(0, layer.mask.rect.width() * layer.mask.rect.height())),
                            layer.mask.defaultColour);
  if (n == 0) return;
  static const uint8_t zero = 0;
  std::vector<std::vector<uint8_t>> zeros;
  std::vector<const uint8_t*> ch(4);
  int cc = colourChannels();
  std::vector<uint8_t> blank(n, 0);
  // A colour plane that the layer lacks reads as zeros.
  for (int c = 0; c < 4; ++c) ch[size_t(c)] = (c < cc && colour[c]) ? colour[c]->data.data() : blank.data();
  (void)zero;
  for (size_t i = 0; i < n; ++i) {
    uint8_t rgb[3];
    toRgb(ch, i, rgb);
    layer.rgba[0][i] = rgb[0];
    layer.rgba[1][i] = rgb[1];
    layer.rgba[2][i] = rgb[2];
    // Without a transparency plane the layer is opaque inside its rectangle.
    layer.rgba[3][i] = alpha ? alpha->data[i] : 255;
  }
}

// Needs the planes that readMergedImage decoded, and writes output_ at document size with one byte
// per pixel in each plane.
void PsdDocument::compositeMerged() {
  outRect_ = PsdRect{0, 0, int32_t(height_), int32_t(width_)};
  size_t n = size_t(width_) * height_;
  for (auto& o : output_) o.assign(n, 0);
  int cc = colourChannels();
  int alpha = matchedAlpha();
  std::vector<std::vector<uint8_t>> planes;
  for (int c = 0; c < cc; ++c) planes.push_back(toEightBits(merged_.planes[size_t(c)].data));
  std::vector<uint8_t> alphaPlane;
  if (alpha >= 0 && size_t(cc + alpha) < merged_.planes.size())
    alphaPlane = toEightBits(merged_.planes[size_t(cc + alpha)].data);
  if (mode_ == 0) {
    const std::vector<uint8_t>& bits = merged_.planes[0].data;
    size_t rowBytes = (size_t(width_) + 7) / 8;
    for (uint32_t y = 0; y < height_; ++y)
      for (uint32_t x = 0; x < width_; ++x) {
        size_t at = rowBytes * y + x / 8;
        // The leftmost pixel is the highest bit: x = 10 is bit 7 - 2 = 5 of the second byte. A set
        // bit is black, and pixels past the end of the data come out white.
        bool set = at < bits.size() && (bits[at] >> (7 - x % 8)) & 1;
        size_t i = size_t(y) * width_ + x;
        output_[0][i] = output_[1][i] = output_[2][i] = set ? 0 : 255;
        output_[3][i] = 255;
      }
  } else {
    for (auto& p : planes) p.resize(n, 0);
    std::vector<const uint8_t*> ch(4, nullptr);
    for (int c = 0; c < cc; ++c) ch[size_t(c)] = planes[size_t(c)].data();
    for (size_t i = 0; i < n; ++i) {
      uint8_t rgb[3];
      toRgb(ch, i, rgb);
      output_[0][i] = rgb[0];
      output_[1][i] = rgb[1];
      output_[2][i] = rgb[2];
      output_[3][i] = 255;
    }
  }
  bool keepDefault = alphaName_.empty() || alphaName_ == kDefault;
  // A name that matches no alpha channel leaves alphaPlane empty, and the image then stays opaque
  // instead of failing.
  if (!keepDefault && !alphaPlane.empty()) {
    alphaPlane.resize(n, 0);
    // output_[3] is 255 at this point, so the result is the alpha byte itself: 255 * 128 / 255 =
    // 128.
    for (size_t i = 0; i < n; ++i) output_[3][i] = uint8_t(output_[3][i] * alphaPlane[i] / 255);
  }
}

// Returns 0 or one of the internal codes that mapPsdCode translates. Exceptions from the readers
// end here, and a failed allocation becomes 6. The output planes are meaningful after a 0 only.
int PsdDocument::load(const char* path, const char* layerName, const char* alphaName) {
  try {
    int64_t size = 0;
    file_ = NUtils::openInputStream(path, &size);
    if (!file_) return 1;
    fileSize_ = long(size);
    layerName_ = psdDecodeUtf8(layerName);
    alphaName_ = psdDecodeUtf8(alphaName);
    // A layer group is drawn only if both names are given and the layer name is not the composite
    // one.
    composite_ = layerName_.empty() || alphaName_.empty() || layerName_ == kComposite;
    uint8_t h[26];
    readExact(h, 26);
    if (int code = checkHeader(h)) return code;
    channels_ = uint16_t((h[12] << 8) | h[13]);
    height_ = (uint32_t(h[14]) << 24) | (uint32_t(h[15]) << 16) | (uint32_t(h[16]) << 8) | h[17];
    width_ = (uint32_t(h[18]) << 24) | (uint32_t(h[19]) << 16) | (uint32_t(h[20]) << 8) | h[21];
    depth_ = uint16_t((h[22] << 8) | h[23]);
    mode_ = uint16_t((h[24] << 8) | h[25]);
    if (mode_ == 7) return 5;
    // The merged planes are indexed up to this number later without another check.
    if (channels_ < colourChannels()) return 4;  // fewer planes than the mode's colours
    if (mode_ == 8 && !composite_) return 5;
    if (depth_ == 32 && !composite_) return 5;
    // Comes before the sections are read, so an oversized image is refused before planes are
    // allocated for it.
    if (!imageSizeAcceptable(width_, height_)) return 4;
    uint32_t modeLength = u32();
    if (mode_ == 2) {
      // 768 is 3 x 256, the layout toRgb expects.
      if (modeLength != 768) return 4;
      palette_.resize(768);
      readExact(palette_.data(), 768);
    } else {
      seek(tell() + long(modeLength));
    }
    readResources();
    readLayerSection(!composite_);
    if (composite_) {
      readMergedImage();
      compositeMerged();
    } else {
      // A group is drawn over the whole document, which the merged image must be able to fill.
      readMergedImage(matchedAlpha() >= 0);
      compositeGroup();
    }
    return 0;
  } catch (const PsdError& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return 6;
  }
}

// Row and column are document coordinates, and outRect_ gives the place of output_ in them. With
// top 10, left 20 and width 100, row 12 and column 25 is index 2 * 100 + 5 = 205. An index outside
// the planes gives 0 in all four values.
void PsdDocument::pixel(int row, int column, float out[4]) const {
  int64_t w = outRect_.width();
  int64_t i = (int64_t(row) - outRect_.top) * w + (int64_t(column) - outRect_.left);
  for (int c = 0; c < 4; ++c)
    out[c] = (i >= 0 && size_t(i) < output_[c].size()) ? float(output_[c][size_t(i)]) / 255.0f : 0.0f;
}

namespace {

// The numbers of the two code sets overlap but differ in meaning: 4 here becomes 3, and 3 becomes
// 7. A code must therefore go through this once and not be given to MakeImgError directly.
int mapPsdCode(int code) {
  switch (code) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 7;
    case 4:
      return 3;
    case 5:
      return 5;
    default:
      return 6;
  }
}

}  // namespace

// Reads the header and nothing else, so success does not promise that load will accept the file.
// The format reported is that of the loaded result, 8-bit with four channels, whatever depth the
// file has. info may be null.
ErrorCode psdInfo(const char* path, ImgFileInfo* info) {
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return MakeImgError(1);
  uint8_t h[26];
  if (std::fread(h, 1, 26, file) != 26) return MakeImgError(mapPsdCode(2));
  int code = PsdDocument::checkHeader(h);
  if (code) return MakeImgError(mapPsdCode(code));
  if (info) {
    info->height = int((uint32_t(h[14]) << 24) | (uint32_t(h[15]) << 16) | (uint32_t(h[16]) << 8) | h[17]);
    info->width = int((uint32_t(h[18]) << 24) | (uint32_t(h[19]) << 16) | (uint32_t(h[20]) << 8) | h[21]);
    info->bitsPerPixel = 32;
    info->channels = 4;
    info->bytesPerPixel = 4;
  }
  return ErrorCode();
}

// info may be null and is filled after everything else has succeeded. The sink is sized after the
// document has loaded, so a file that cannot be read leaves it untouched.
ErrorCode LoadPSDImage(const char* path, const char* layerName, const char* alphaName, ImgBuffer* sink,
                       ImgFileInfo* info) {
  if (!sink) return MakeImgError(6);
  PsdDocument doc;
  int code = doc.load(path, layerName, alphaName);
  if (code) return MakeImgError(mapPsdCode(code));
  sink->setSize(doc.width(), doc.height());
  if (!sink->allocate()) return MakeImgError(4);
  float c[4];
  for (int y = 0; y < doc.height(); ++y) {
    // Asked once per row. Stopping here leaves the sink allocated and partly filled.
    if (NUtils::readAborted()) return MakeImgError(2);
    for (int x = 0; x < doc.width(); ++x) {
      doc.pixel(y, x, c);
      sink->setPixel(x, y, AColor(c[0], c[1], c[2], c[3]));
    }
  }
  if (info) {
    info->width = doc.width();
    info->height = doc.height();
    info->bitsPerPixel = 32;
    info->channels = 4;
    info->bytesPerPixel = 4;
  }
  return ErrorCode();
}
