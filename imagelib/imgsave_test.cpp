#include "imagelib/imgsave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "imagelib/imglib.h"
#include "imagelib/test_support.h"

namespace {

using imgtest::RecordingSink;

// How a format stores the components it is given.
enum class Storage { kBytes, kFloats, kRgbe, kJpeg };

struct SavedFormat {
  const char* suffix;
  ImgFileType type;
  Storage storage;
  bool keepsAlpha;    // a fourth channel is stored
  int fileChannels3;  // channels the reader announces for a three-channel image (-1: not checked)
};

const SavedFormat kFormats[] = {
    {"png", IMG_FILE_PNG, Storage::kBytes, true, 3},    {"tga", IMG_FILE_TGA, Storage::kBytes, true, 3},
    {"sgi", IMG_FILE_SGI, Storage::kBytes, true, 3},    {"pic", IMG_FILE_PIC, Storage::kBytes, true, 4},
    {"bmp", IMG_FILE_BMP, Storage::kBytes, false, 3},   {"jpg", IMG_FILE_JPEG, Storage::kJpeg, false, 3},
    {"tif", IMG_FILE_TIFF, Storage::kFloats, true, 3},  {"exr", IMG_FILE_EXR, Storage::kFloats, true, -1},
    {"hdr", IMG_FILE_HDR, Storage::kRgbe, false, -1},
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A test image: smooth ramps from below 0 to above 1, every row of odd index constant (long runs
// for the run-length writers), and NaN, infinity and other values outside 0 .. 1 sprinkled over it.
std::vector<float> testPixels(int w, int h, int channels) {
  static const float kSpecial[] = {kNaN, -0.5f, 7.25f, kInf, 1.0f, 0.0f, 1e-3f, 200.0f};
  std::vector<float> px(size_t(w) * size_t(h) * size_t(channels));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        float& v = px[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels) + size_t(c)];
        if (y % 2 == 1) {
          v = 0.2f + 0.25f * float(c);
          continue;
        }
        v = -0.3f + 1.6f * float(x + 3 * c) / float(w + 9) + 0.1f * float(y % 4);
        const int k = (x * 7 + y * 13 + c * 5) % 17;
        if (k < 8 && (x + y) % 3 == 0) v = kSpecial[k];
      }
  return px;
}

// What an 8-bit file reads back as.
float byteValue(float v) { return float(NUtils::imageByte(v)) / 255.0f; }

// RGBE holds no negatives or NaN, and at most the largest value below 2^127.
float rgbeValue(float v) { return v > 0.0f ? std::min(v, 0x1.fffffep126f) : 0.0f; }

class SaveRoundTrip : public ::testing::Test {
 protected:
  // Saves and reads back; the sink holds what the reader stored.
  void saveAndLoad(const SavedFormat& f, const ImgFloatImage& image, RecordingSink& sink, ImgFileInfo& info) {
    const std::string path = dir.path(std::string("image.") + f.suffix);
    NUtils::ErrorCode e = SaveImageFile(path.c_str(), f.type, image);
    char text[512];
    e.getErrorString(text, sizeof(text));
    ASSERT_FALSE(e.error()) << text;
    NUtils::ErrorCode loaded = LoadImageFile(path.c_str(), nullptr, nullptr, &sink, &info);
    ASSERT_FALSE(loaded.error());
    ASSERT_EQ(sink.width, image.width);
    ASSERT_EQ(sink.height, image.height);
    EXPECT_EQ(sink.outside, 0);
  }
  imgtest::TempDir dir;
};

TEST_F(SaveRoundTrip, EveryFormatReadsBackWhatItStores) {
  struct Size {
    int w, h;
  };
  // One pixel, odd sizes, a width past a picture run (128), one past the RGBE run-length minimum (8),
  // and rows enough for a PNG's image data to be compressed in several parts.
  const Size sizes[] = {{1, 1}, {7, 5}, {131, 3}, {9, 4}, {300, 500}};
  for (const SavedFormat& f : kFormats)
    for (int channels : {3, 4})
      for (const Size& size : sizes) {
        SCOPED_TRACE(std::string(f.suffix) + " " + std::to_string(channels) + " channels " + std::to_string(size.w) +
                     " x " + std::to_string(size.h));
        const std::vector<float> px = testPixels(size.w, size.h, channels);
        const ImgFloatImage image{size.w, size.h, channels, px.data()};
        RecordingSink sink;
        ImgFileInfo info{};
        saveAndLoad(f, image, sink, info);
        if (HasFatalFailure()) return;
        if (channels == 3 && f.fileChannels3 > 0) {
          EXPECT_EQ(info.channels, f.fileChannels3);
        }
        if (channels == 4 && f.keepsAlpha) {
          EXPECT_EQ(info.channels, 4);
        }
        double jpegSum = 0, jpegMax = 0;
        for (int y = 0; y < size.h; ++y)
          for (int x = 0; x < size.w; ++x) {
            const float* p = image.pixel(x, y);
            const NUtils::AColor got = sink.at(x, y);
            const float read[4] = {got.color.r, got.color.g, got.color.b, got.alpha};
            const float alpha = channels == 4 && f.keepsAlpha ? p[3] : 1.0f;
            const float given[4] = {p[0], p[1], p[2], alpha};
            const float largest = std::max({rgbeValue(p[0]), rgbeValue(p[1]), rgbeValue(p[2])});
            for (int c = 0; c < 4; ++c) {
              const float v = given[c];
              switch (f.storage) {
                case Storage::kBytes:
                  EXPECT_EQ(read[c], byteValue(v)) << x << "," << y << " component " << c << " of " << v;
                  break;
                case Storage::kFloats:
                  if (std::isnan(v))
                    EXPECT_TRUE(std::isnan(read[c])) << x << "," << y << " component " << c;
                  else
                    EXPECT_EQ(read[c], v) << x << "," << y << " component " << c;
                  break;
                case Storage::kRgbe:
                  // Mantissas of 8 bits beside the largest component's exponent, truncated.
                  if (c == 3) {
                    EXPECT_EQ(read[c], 1.0f);
                  } else {
                    EXPECT_LE(read[c], rgbeValue(v)) << x << "," << y << " component " << c << " of " << v;
                    EXPECT_GE(read[c], rgbeValue(v) - largest / 128) << x << "," << y << " component " << c << " of "
                                                                   << v;
                  }
                  break;
                case Storage::kJpeg: {
                  const double error = std::fabs(double(read[c]) - double(byteValue(v)));
                  if (c < 3) jpegSum += error;
                  jpegMax = std::max(jpegMax, error);
                  break;
                }
              }
            }
          }
        if (f.storage == Storage::kJpeg) {
          // Quality 95 without chroma subsampling: within 26 / 255 everywhere and 4 / 255 on average,
          // even beside the sharp edges of the values outside 0 .. 1 (a swapped channel or a
          // flipped row is far off).
          EXPECT_LE(jpegMax, 0.1);
          EXPECT_LE(jpegSum / (3.0 * size.w * size.h), 0.015);
        }
      }
}

// A file that cannot be created, a write that fails and an image larger than the format holds
// all answer an error with a message; nothing claims success.
TEST_F(SaveRoundTrip, FailuresAreReportedWithAMessage) {
  const std::vector<float> px = testPixels(7, 5, 4);
  const ImgFloatImage image{7, 5, 4, px.data()};
  const bool haveDevFull = std::filesystem::exists("/dev/full");
  for (const SavedFormat& f : kFormats) {
    SCOPED_TRACE(f.suffix);
    const std::string missing = dir.path("no-such-folder/image.") + f.suffix;
    NUtils::ErrorCode e = SaveImageFile(missing.c_str(), f.type, image);
    ASSERT_TRUE(e.error());
    char text[512];
    e.getErrorString(text, sizeof(text));
    EXPECT_FALSE(std::filesystem::exists(missing));
    // The EXR writer answers every failure as code 7, as WriteEXRFile does.
    EXPECT_EQ(e.getCodeAt(0), f.type == IMG_FILE_EXR ? NUtils::IMG_ERROR_WRITING_FILE
                                                     : NUtils::IMG_ERROR_CANNOT_OPEN_FILE) << text;
    EXPECT_NE(std::strstr(text, missing.c_str()), nullptr) << text;
    EXPECT_NE(std::strstr(text, std::strerror(ENOENT)), nullptr) << text;
    if (haveDevFull) {
      // The device takes the open but refuses every write: the answer names the system's reason.
      e = SaveImageFile("/dev/full", f.type, image);
      e.getErrorString(text, sizeof(text));
      EXPECT_EQ(e.getCodeAt(0), NUtils::IMG_ERROR_WRITING_FILE) << text;
      EXPECT_NE(std::strstr(text, "/dev/full"), nullptr) << text;
      EXPECT_NE(std::strstr(text, std::strerror(ENOSPC)), nullptr) << text;
    }
  }
  struct TooLarge {
    ImgFileType type;
    int w, h;
  };
  const TooLarge tooLarge[] = {{IMG_FILE_TGA, 65536, 1}, {IMG_FILE_SGI, 1, 65536}, {IMG_FILE_PIC, 65536, 1},
                               {IMG_FILE_JPEG, 65501, 1}};
  const std::vector<float> row(size_t(65536) * 3, 0.5f);
  for (const TooLarge& t : tooLarge) {
    SCOPED_TRACE(t.type);
    const std::string path = dir.path("large");
    const ImgFloatImage large{t.w, t.h, 3, row.data()};
    NUtils::ErrorCode e = SaveImageFile(path.c_str(), t.type, large);
    EXPECT_EQ(e.getCodeAt(0), NUtils::IMG_ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_EQ(SaveImageFile(dir.path("image.psd").c_str(), IMG_FILE_PSD, image).getCodeAt(0),
            NUtils::IMG_ERROR_NOT_SUPPORTED);
  const ImgFloatImage twoChannels{7, 5, 2, px.data()};
  EXPECT_TRUE(SaveImageFile(dir.path("image.png").c_str(), IMG_FILE_PNG, twoChannels).error());
  EXPECT_FALSE(std::filesystem::exists(dir.path("image.png")));
}

// An image whose rows come from a source, a band of rows at a time (rows fails them from that row
// on), of pixels held elsewhere.
class BandSource : public ImgRowSource {
 public:
  BandSource(const std::vector<float>& pixels, int width, int channels, int failFrom = -1)
      : pixels_(pixels), rowFloats_(size_t(width) * size_t(channels)), failFrom_(failFrom) {}
  bool readRows(int first, int count, float* out) override {
    ++reads;
    largest = std::max(largest, count);
    if (failFrom_ >= 0 && first + count > failFrom_) return false;
    std::copy(pixels_.begin() + std::ptrdiff_t(size_t(first) * rowFloats_),
              pixels_.begin() + std::ptrdiff_t(size_t(first + count) * rowFloats_), out);
    return true;
  }
  int reads = 0, largest = 0;

 private:
  const std::vector<float>& pixels_;
  size_t rowFloats_;
  int failFrom_;
};

std::string fileBytes(const std::string& path) {
  const std::vector<uint8_t> b = imgtest::readBytes(path);
  return std::string(b.begin(), b.end());
}

// Every writer takes an image from a source a band of rows at a time, bottom-up writers and the
// PNG writer's parts across bands included, and writes the bytes it writes from the pixels; a
// source that cannot give its rows fails the save with a message.
TEST_F(SaveRoundTrip, ImagesFromARowSourceAreWrittenBandByBand) {
  const int w = 2048, h = 600;
  for (int channels : {3, 4}) {
    const std::vector<float> px = testPixels(w, h, channels);
    const ImgFloatImage held{w, h, channels, px.data()};
    for (const SavedFormat& f : kFormats) {
      SCOPED_TRACE(std::string(f.suffix) + " " + std::to_string(channels) + " channels");
      const std::string fromPixels = dir.path(std::string("pixels.") + f.suffix);
      const std::string fromRows = dir.path(std::string("rows.") + f.suffix);
      ASSERT_FALSE(SaveImageFile(fromPixels.c_str(), f.type, held).error());
      BandSource source(px, w, channels);
      ImgFloatImage banded{w, h, channels, nullptr, &source};
      NUtils::ErrorCode e = SaveImageFile(fromRows.c_str(), f.type, banded);
      char text[512];
      e.getErrorString(text, sizeof(text));
      ASSERT_FALSE(e.error()) << text;
      EXPECT_EQ(fileBytes(fromRows), fileBytes(fromPixels));
      EXPECT_GT(source.reads, 1);
      EXPECT_LT(size_t(source.largest) * size_t(w) * size_t(channels) * sizeof(float), size_t(16) << 20);

      BandSource failing(px, w, channels, h / 2);
      banded.source = &failing;
      e = SaveImageFile(fromRows.c_str(), f.type, banded);
      e.getErrorString(text, sizeof(text));
      EXPECT_TRUE(e.error());
      EXPECT_NE(std::strstr(text, fromRows.c_str()), nullptr) << text;
    }
  }
}

}  // namespace
