#include "imagelib/psd/psd.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

void be16(Bytes& b, int v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void be32(Bytes& b, int64_t v) {
  be16(b, int((v >> 16) & 0xffff));
  be16(b, int(v & 0xffff));
}
void add(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void addText(Bytes& b, const char* t) {
  for (; *t; ++t) b.push_back(uint8_t(*t));
}

struct Layer {
  std::string name;
  int top = 0, left = 0, bottom = 0, right = 0;
  uint8_t rgba[4] = {0, 0, 0, 255};  // one flat colour
  const char* blend = "norm";
  uint8_t opacity = 255;
  bool hidden = false;
  bool clipped = false;
  int section = 0;  // lsct type: 0 none, 1 open folder, 3 group end
  int compression = 0;  // of the channel data: 0 raw, 1 PackBits, 2 ZIP
  bool mask = false;    // a layer mask over maskRect, 0 inside, default colour 255 outside
  int maskRect[4] = {0, 0, 0, 0};
};

// One plane of a flat value in the layer's compression; depth 8 or 16 (big-endian samples).
Bytes planeData(const Layer& l, size_t rows, size_t columns, uint8_t value, int depth) {
  size_t rowBytes = columns * size_t(depth / 8);
  Bytes raw;
  for (size_t i = 0; i < rows * columns; ++i) {
    raw.push_back(value);
    if (depth == 16) raw.push_back(0x5A);  // the low byte is dropped
  }
  Bytes out;
  be16(out, l.compression);
  if (l.compression == 0) {
    add(out, raw);
  } else if (l.compression == 1) {
    Bytes rowsPacked;
    for (size_t y = 0; y < rows; ++y) {
      Bytes row;
      for (size_t x = 0; x < rowBytes; x += 128) {
        size_t n = std::min<size_t>(128, rowBytes - x);
        row.push_back(uint8_t(n - 1));
        row.insert(row.end(), raw.begin() + long(y * rowBytes + x), raw.begin() + long(y * rowBytes + x + n));
      }
      be16(out, int(row.size()));
      add(rowsPacked, row);
    }
    add(out, rowsPacked);
  } else {
    uLongf n = compressBound(uLong(raw.size()));
    Bytes z(n);
    compress2(z.data(), &n, raw.data(), uLong(raw.size()), 6);
    z.resize(n);
    add(out, z);
  }
  return out;
}

Bytes unicodeBlock(const char* key, const Bytes& data) {
  Bytes b;
  addText(b, "8BIM");
  addText(b, key);
  be32(b, int64_t(data.size()));
  add(b, data);
  return b;
}

// A PSD in RGB mode, 8 bits: the layers (bottom first), then a merged image of one flat colour;
// alphaNames name extra merged channels filled with alphaValue.
Bytes psd(int w, int h, const std::vector<Layer>& layers, const uint8_t merged[3],
          const std::vector<std::string>& alphaNames = {}, uint8_t alphaValue = 0, int depth = 8) {
  Bytes b;
  addText(b, "8BPS");
  be16(b, 1);
  b.insert(b.end(), 6, 0);
  be16(b, int(3 + alphaNames.size()));
  be32(b, h);
  be32(b, w);
  be16(b, depth);
  be16(b, 3);
  be32(b, 0);  // colour mode data
  Bytes res;
  if (!alphaNames.empty()) {
    Bytes names;
    for (const std::string& n : alphaNames) {
      be32(names, int64_t(n.size() + 1));
      for (char c : n) be16(names, c);
      be16(names, 0);
    }
    addText(res, "8BIM");
    be16(res, 1045);
    be16(res, 0);  // empty Pascal name, padded
    be32(res, int64_t(names.size()));
    add(res, names);
    if (names.size() % 2) res.push_back(0);
  }
  be32(b, int64_t(res.size()));
  add(b, res);
  Bytes info;
  be16(info, int(layers.size()));
  Bytes data;
  for (const Layer& l : layers) {
    be32(info, l.top);
    be32(info, l.left);
    be32(info, l.bottom);
    be32(info, l.right);
    be16(info, l.mask ? 5 : 4);
    size_t rows = size_t(std::max(0, l.bottom - l.top)), columns = size_t(std::max(0, l.right - l.left));
    const int ids[5] = {-1, 0, 1, 2, -2};
    for (int k = 0; k < (l.mask ? 5 : 4); ++k) {
      int id = ids[k];
      Bytes plane;
      if (id == -2) {
        Layer m = l;
        m.compression = 0;
        plane = planeData(m, size_t(l.maskRect[2] - l.maskRect[0]), size_t(l.maskRect[3] - l.maskRect[1]), 0, 8);
      } else {
        plane = planeData(l, rows, columns, l.rgba[id < 0 ? 3 : id], depth);
      }
      be16(info, id & 0xffff);
      be32(info, int64_t(plane.size()));
      add(data, plane);
    }
    addText(info, "8BIM");
    addText(info, l.blend);
    info.push_back(l.opacity);
    info.push_back(l.clipped ? 1 : 0);
    info.push_back(l.hidden ? 2 : 0);
    info.push_back(0);
    Bytes extra;
    if (l.mask) {
      be32(extra, 20);
      for (int v : l.maskRect) be32(extra, v);
      extra.push_back(255);  // default colour
      extra.push_back(0);
      extra.insert(extra.end(), {0, 0});
    } else {
      be32(extra, 0);  // no mask
    }
    be32(extra, 0);  // no blending ranges
    extra.insert(extra.end(), {0, 0, 0, 0});  // empty Pascal name padded to 4
    Bytes luni;
    be32(luni, int64_t(l.name.size()));
    for (char c : l.name) be16(luni, c);
    add(extra, unicodeBlock("luni", luni));
    if (l.section) {
      Bytes lsct;
      be32(lsct, l.section);
      add(extra, unicodeBlock("lsct", lsct));
    }
    be32(info, int64_t(extra.size()));
    add(info, extra);
  }
  add(info, data);
  if (info.size() % 4) info.insert(info.end(), 4 - info.size() % 4, 0);
  Bytes section;
  be32(section, int64_t(info.size()));
  add(section, info);
  be32(section, 0);  // global mask
  be32(b, int64_t(section.size()));
  add(b, section);
  be16(b, 0);  // raw merged image
  size_t bytes = size_t(w * h * depth / 8);
  for (int c = 0; c < 3; ++c) b.insert(b.end(), bytes, merged[c]);
  for (size_t a = 0; a < alphaNames.size(); ++a) b.insert(b.end(), bytes, alphaValue);
  return b;
}

Layer layer(const char* name, int size, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  Layer l;
  l.name = name;
  l.bottom = l.right = size;
  l.rgba[0] = r;
  l.rgba[1] = g;
  l.rgba[2] = b;
  l.rgba[3] = a;
  return l;
}
Layer folder(const char* name, const char* blend = "norm", uint8_t opacity = 255) {
  Layer l;
  l.name = name;
  l.section = 1;
  l.blend = blend;
  l.opacity = opacity;
  return l;
}
Layer groupEnd() {
  Layer l;
  l.name = "</Layer group>";
  l.section = 3;
  return l;
}

// An RGB document whose merged image is PackBits rows of one value: runs of 128 that cover the
// first `covered` bytes of each row; `keep` cuts the file after that many bytes.
Bytes packedMerged(int w, int h, int covered, uint8_t value, size_t keep = SIZE_MAX) {
  Bytes b;
  addText(b, "8BPS");
  be16(b, 1);
  b.insert(b.end(), 6, 0);
  be16(b, 3);
  be32(b, h);
  be32(b, w);
  be16(b, 8);
  be16(b, 3);
  be32(b, 0);  // mode data
  be32(b, 0);  // resources
  be32(b, 0);  // layers
  be16(b, 1);
  Bytes row;
  for (int left = covered; left > 0; left -= 128) {
    row.push_back(uint8_t(257 - std::min(left, 128)));
    row.push_back(value);
  }
  for (int i = 0; i < 3 * h; ++i) be16(b, int(row.size()));
  for (int i = 0; i < 3 * h; ++i) add(b, row);
  if (keep < b.size()) b.resize(keep);
  return b;
}

class PsdFiles : public ::testing::Test {
 protected:
  imgtest::RecordingSink load(const Bytes& bytes, const char* layerName, const char* alphaName, int code = 0) {
    std::string path = dir.path("f.psd");
    imgtest::writeBytes(path, bytes);
    imgtest::RecordingSink sink;
    EXPECT_EQ(LoadPSDImage(path.c_str(), layerName, alphaName, &sink, nullptr).getCodeAt(0), code);
    EXPECT_EQ(sink.outside, 0);
    return sink;
  }
  imgtest::TempDir dir;
};

const uint8_t kGrey[3] = {10, 20, 30};

TEST_F(PsdFiles, CompositeReadsTheMergedImage) {
  Bytes f = psd(3, 2, {layer("a", 2, 255, 0, 0)}, kGrey, {"Mask"}, 51);
  for (const char* layerName : {"Composite", ""}) {
    imgtest::RecordingSink s = load(f, layerName, "Default");
    ASSERT_EQ(s.width, 3);
    EXPECT_FLOAT_EQ(s.at(2, 1).color.g, 20.0f / 255.0f);
    EXPECT_EQ(s.at(2, 1).alpha, 1.0f);
  }
  imgtest::RecordingSink masked = load(f, "Composite", "Mask");
  EXPECT_FLOAT_EQ(masked.at(0, 0).alpha, 51.0f / 255.0f);
  EXPECT_EQ(load(f, "Composite", "Other").at(0, 0).alpha, 1.0f);
  ImgFileInfo info{};
  std::string path = dir.path("f.psd");
  ASSERT_EQ(psdInfo(path.c_str(), &info).getCodeAt(0), 0);
  EXPECT_EQ(info.width, 3);
  EXPECT_EQ(info.bitsPerPixel, 32);
  // The loader table reaches the reader through LoadImageFile.
  imgtest::RecordingSink viaTable;
  ASSERT_EQ(LoadImageFile(path.c_str(), "Composite", "Default", &viaTable, &info).getCodeAt(0), 0);
  EXPECT_EQ(viaTable.height, 2);
  // Once the render is aborted the reader stops: before the pixels of the merged image, before the
  // first PackBits row, before the first layer of a group.
  imgtest::AbortedRender aborted;
  EXPECT_EQ(load(f, "Composite", "Default", 2).floatWrites, 0);
  EXPECT_EQ(load(packedMerged(300, 2, 300, 77), "Composite", "Default", 2).floatWrites, 0);
  EXPECT_EQ(load(psd(3, 2, {groupEnd(), layer("base", 2, 255, 0, 0), folder("Group")}, kGrey), "Group", "Default", 2)
                .floatWrites,
            0);
}

TEST_F(PsdFiles, GroupWithMultiply) {
  // File order is bottom first: group end, red base, 50 % grey multiplied, then the folder.
  Layer grey = layer("shade", 2, 128, 128, 128);
  grey.blend = "mul ";
  Bytes f = psd(3, 2, {groupEnd(), layer("base", 2, 255, 0, 0), grey, folder("Group")}, kGrey);
  imgtest::RecordingSink s = load(f, "Group", "Default");
  EXPECT_NEAR(s.at(1, 1).color.r * 255, 128, 1);
  EXPECT_EQ(s.at(1, 1).color.g, 0.0f);
  EXPECT_EQ(s.at(1, 1).alpha, 1.0f);
  EXPECT_EQ(s.at(2, 0).alpha, 0.0f);  // outside the group: transparent
  // Any other alpha name makes transparent pixels white and opaque.
  imgtest::RecordingSink white = load(f, "Group", "Transparency");
  EXPECT_EQ(white.at(2, 0).color.r, 1.0f);
  EXPECT_EQ(white.at(2, 0).alpha, 1.0f);
  // A name that no visible top-level folder has gives nothing.
  imgtest::RecordingSink none = load(f, "base", "Default");
  EXPECT_EQ(none.at(0, 0).alpha, 0.0f);
}

TEST_F(PsdFiles, DissolveIsRepeatableAndBinary) {
  Layer d = layer("d", 8, 0, 0, 255);
  d.blend = "diss";
  d.opacity = 128;
  Bytes f = psd(8, 8, {groupEnd(), d, folder("Group")}, kGrey);
  imgtest::RecordingSink a = load(f, "Group", "Default");
  imgtest::RecordingSink b = load(f, "Group", "Default");
  std::set<float> alphas;
  int opaque = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      alphas.insert(a.at(x, y).alpha);
      opaque += a.at(x, y).alpha == 1.0f;
      EXPECT_EQ(a.at(x, y).alpha, b.at(x, y).alpha);
    }
  EXPECT_EQ(alphas, (std::set<float>{0.0f, 1.0f}));
  EXPECT_GT(opaque, 16);
  EXPECT_LT(opaque, 48);
}

TEST_F(PsdFiles, PassThroughOpacitiesMultiply) {
  // Inner and outer pass-through folders at 50 %: the layer reaches the output at 25 %.
  Bytes f = psd(2, 2,
                {groupEnd(), groupEnd(), layer("l", 2, 255, 255, 255), folder("Inner", "pass", 128),
                 folder("Group", "pass", 128)},
                kGrey);
  imgtest::RecordingSink s = load(f, "Group", "Default");
  EXPECT_NEAR(s.at(0, 0).alpha, 0.25f, 0.01f);
  EXPECT_EQ(s.at(0, 0).color.r, 1.0f);
}

TEST_F(PsdFiles, ClippingAndUnknownKeys) {
  Layer clipped = layer("c", 2, 0, 255, 0);
  clipped.clipped = true;
  Layer hiddenClip = layer("h", 2, 0, 0, 255);
  hiddenClip.clipped = true;
  hiddenClip.hidden = true;
  Layer odd = layer("base", 1, 255, 0, 0);
  odd.blend = "xxxx";  // not in the table: normal
  Bytes f = psd(2, 2, {groupEnd(), odd, hiddenClip, clipped, folder("Group")}, kGrey);
  imgtest::RecordingSink s = load(f, "Group", "Default");
  EXPECT_EQ(s.at(0, 0).color.g, 1.0f);  // the clipped layer paints the base's pixel
  EXPECT_EQ(s.at(0, 0).color.r, 0.0f);
  EXPECT_EQ(s.at(1, 1).alpha, 0.0f);   // but not outside it
}

TEST_F(PsdFiles, PlaneCompressionsDepthsAndMasks) {
  for (int compression : {0, 1, 2}) {
    for (int depth : {8, 16}) {
      SCOPED_TRACE(std::to_string(compression) + " " + std::to_string(depth));
      Layer l = layer("l", 3, 200, 100, 50);
      l.compression = compression;
      Bytes f = psd(3, 3, {groupEnd(), l, folder("Group")}, kGrey, {}, 0, depth);
      imgtest::RecordingSink s = load(f, "Group", "Default");
      EXPECT_FLOAT_EQ(s.at(2, 2).color.r, 200.0f / 255.0f);  // 16-bit samples keep their high byte
      EXPECT_FLOAT_EQ(s.at(2, 2).color.b, 50.0f / 255.0f);
      EXPECT_EQ(s.at(2, 2).alpha, 1.0f);
    }
  }
  // A mask of 0 over the top-left pixel hides it; outside the mask its default colour 255 shows.
  Layer masked = layer("m", 2, 0, 255, 0);
  masked.mask = true;
  masked.maskRect[2] = masked.maskRect[3] = 1;
  Bytes f = psd(2, 2, {groupEnd(), masked, folder("Group")}, kGrey);
  imgtest::RecordingSink s = load(f, "Group", "Default");
  EXPECT_EQ(s.at(0, 0).alpha, 0.0f);
  EXPECT_EQ(s.at(1, 1).alpha, 1.0f);
  EXPECT_EQ(s.at(1, 1).color.g, 1.0f);
}

TEST_F(PsdFiles, HeaderErrors) {
  Bytes good = psd(2, 2, {}, kGrey);
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return b;
  };
  const struct {
    const char* name;
    Bytes bytes;
    int code;
  } cases[] = {
      {"30001 columns", patched(18, {0, 0, 0x75, 0x31}), 3},
      {"57 channels", patched(12, {0, 57}), 3},
      {"multichannel", patched(24, {0, 7}), 5},
      {"indexed without a 768-byte palette", patched(24, {0, 2}), 3},
      {"truncated", Bytes(good.begin(), good.begin() + 30), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.bytes, "Composite", "Default", c.code);
  }
  load(patched(12, {0, 56}), "Composite", "Default", 0);  // 56 channels pass the header check
}

// PackBits rows must lie in the file and be able to fill the merged image (a byte makes at most
// 128), or the file reads as a cut one before the image is allocated.
TEST_F(PsdFiles, PackedMergedRowsMustBeAbleToFillTheImage) {
  imgtest::RecordingSink whole = load(packedMerged(300, 2, 300, 77), "Composite", "Default");
  ASSERT_EQ(whole.width, 300);
  EXPECT_FLOAT_EQ(whole.at(299, 1).color.b, 77.0f / 255.0f);
  // One run a row for rows of 30000 bytes.
  EXPECT_FALSE(load(packedMerged(30000, 2, 128, 77), "Composite", "Default", 2).allocated);
  // The header, 12 bytes of counts and 8 of the 36 bytes of rows.
  EXPECT_FALSE(load(packedMerged(300, 2, 300, 77, 26 + 14 + 12 + 8), "Composite", "Default", 2).allocated);
}

TEST(PsdBlend, NormalAndAlphaRules) {
  const float opaque[4] = {0.2f, 0.4f, 0.6f, 1.0f}, backdrop[4] = {0.9f, 0.1f, 0.5f, 0.7f};
  const float clear[4] = {0.3f, 0.3f, 0.3f, 0.0f}, half[4] = {0.5f, 0.25f, 1.0f, 0.5f};
  float out[4];
  for (const char* key : {"norm", "mul ", "scrn", "diff", "hMix", "sLit"}) {
    psdBlendFunction(key)(clear, half, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f) << key;  // over a transparent backdrop: the source
    EXPECT_FLOAT_EQ(out[3], 0.5f) << key;
    psdBlendFunction(key)(clear, clear, out);
    EXPECT_EQ(out[0], 0.0f) << key;  // both alphas 0
    EXPECT_EQ(out[3], 0.0f) << key;
  }
  psdBlendFunction("norm")(backdrop, opaque, out);
  EXPECT_FLOAT_EQ(out[1], 0.4f);
  psdBlendFunction("zzzz")(backdrop, opaque, out);
  EXPECT_FLOAT_EQ(out[2], 0.6f);
  const float white[4] = {1, 1, 1, 1}, grey[4] = {0.5f, 0.5f, 0.5f, 1};
  psdBlendFunction("mul ")(grey, white, out);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  psdBlendFunction("scrn")(grey, grey, out);
  EXPECT_FLOAT_EQ(out[0], 0.75f);
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  psdBlendFunction("hue ")(red, blue, out);  // blue's hue at red's saturation and lightness
  EXPECT_NEAR(out[2], 1.0f, 1e-4f);
  EXPECT_NEAR(out[0], 0.0f, 1e-4f);
}

TEST(PsdText, Utf8NamesDecodeToCodePoints) {
  EXPECT_EQ(psdDecodeUtf8("Ebene \xC3\xBC\xE2\x82\xAC"), PsdText(U"Ebene \u00FC\u20AC"));
  EXPECT_EQ(psdDecodeUtf8(""), PsdText());
}

}  // namespace
