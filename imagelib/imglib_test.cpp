/*
 * Checks how the loader chooses a reader, using files written into a temporary directory: endings,
 * content signatures and the step from one to the other, then error texts and retried opens. Small
 * builders make headers in which a single field can be put out of range, so a rejected case points
 * to one condition. A counting sink and a recorded sleep take the place of pixel storage and real
 * waiting.
 */
#include "imagelib/imglib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/test_support.h"

namespace {

using imgtest::writeBytes;

// ".png" fails because nothing stands before the ending, "xtiff" because the dot belongs to the
// pattern, and "x.jpeg.bak" because only the end of the path counts.
TEST(MatchFileExtension, PatternsOfTheLoaderTable) {
  const struct {
    const char* path;
    const char* pattern;
    bool match;
  } cases[] = {
      {"a.png", ".PNG", true},           {"dir/b.PnG", ".PNG", true},        {".png", ".PNG", false},
      {"x.Jpe", ".JPG|.JPEG|.JPE", true}, {"x.jpeg", ".JPG|.JPEG|.JPE", true}, {"x.jpeg.bak", ".JPG|.JPEG|.JPE", false},
      {"x.rgba", ".SGI|.RGB|.RGBA", true}, {"x.tif", ".TIF|.TIFF", true},      {"xtiff", ".TIF|.TIFF", false},
      {"", ".PNG", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchFileExtension(c.path, c.pattern), c.match) << c.path;
}

// Also cuts: the 18-byte TGA header resized to 17 keeps its depth byte at offset 16, so only the
// length test can reject it.
std::vector<uint8_t> padded(std::vector<uint8_t> head, size_t size) {
  head.resize(size, 0);
  return head;
}

std::vector<uint8_t> tgaHeader(int type, int w, int h, int bits) {
  std::vector<uint8_t> b(18, 0);
  b[2] = uint8_t(type);
  b[12] = uint8_t(w);
  b[13] = uint8_t(w >> 8);
  b[14] = uint8_t(h);
  b[15] = uint8_t(h >> 8);
  b[16] = uint8_t(bits);
  return b;
}

// 12 fixed bytes and 14 bytes of fields make 26, exactly the least length detectType accepts for
// PSD. Height comes before width.
std::vector<uint8_t> psdHeader(int channels, int height, int width, int depth, int mode) {
  std::vector<uint8_t> b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  auto be16 = [&](int v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  };
  auto be32 = [&](int v) {
    be16(v >> 16);
    be16(v & 0xffff);
  };
  be16(channels);
  be32(height);
  be32(width);
  be16(depth);
  be16(mode);
  return b;
}

// The expected numbers are ImgFileType values. Files of 3 or 4 bytes show that signatures are
// tested before the 18-byte minimum, and 30001, mode 5 and 57 channels each break one PSD limit.
TEST(FileTypeDetection, Signatures) {
  imgtest::TempDir dir;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int type;
  } cases[] = {
      {"png", padded({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 40), 5},
      {"jpeg", padded({0xFF, 0xD8, 0xFF, 0xE0}, 40), 3},
      {"jpeg-low-marker", padded({0xFF, 0xD8, 0xFF, 0xBF}, 10), -1},
      {"bmp", padded({'B', 'M'}, 4), 0},
      {"exr", padded({0x76, 0x2F, 0x31, 0x01}, 4), 1},
      {"hdr", {'#', '?', 'R'}, 2},
      {"sgi", padded({0x01, 0xDA}, 4), 6},
      {"pic", padded({0x53, 0x80, 0xF6, 0x34}, 4), 4},
      {"tiff-le", padded({'I', 'I', 0x2A, 0}, 8), 8},
      {"tiff-be", padded({'M', 'M', 0, 0x2A}, 8), 8},
      {"tga-20-bytes", padded(tgaHeader(2, 4, 4, 24), 20), 7},
      {"tga-17-bytes", padded(tgaHeader(2, 4, 4, 24), 17), -1},
      {"tga-bad-type", padded(tgaHeader(4, 4, 4, 24), 20), -1},
      {"tga-zero-width", padded(tgaHeader(2, 0, 4, 24), 20), -1},
      {"tga-15-bit", padded(tgaHeader(2, 4, 4, 15), 20), -1},
      {"psd", psdHeader(3, 10, 20, 8, 3), 9},
      {"psd-wide", psdHeader(3, 10, 30001, 8, 3), -1},
      {"psd-mode-5", psdHeader(3, 10, 20, 8, 5), -1},
      {"psd-57-channels", psdHeader(57, 10, 20, 8, 3), -1},
      {"empty", {}, -1},
  };
  for (const auto& c : cases) {
    std::string path = dir.path(c.name);
    writeBytes(path, c.bytes);
    EXPECT_EQ(GetImageFileType(path.c_str()), c.type) << c.name;
    int row = FindImageLoaderByContent(path.c_str());
    // Goes through the table because row and type differ: PNG is row 0 and type 5.
    EXPECT_EQ(row < 0 ? -1 : int(imageLoaders[row].type), c.type) << c.name;
  }
  EXPECT_EQ(GetImageFileType(dir.path("missing").c_str()), -1);
}

// Drops the pixels and counts the calls, except freeData, so a test can tell whether a reader
// touched the sink.
class CountingSink : public ImgBuffer {
 public:
  void setSize(int, int) override { ++calls; }
  int allocate() override { return ++calls, 1; }
  void freeData() override {}
  void setPixelPacked(int, int, uint32_t) override { ++calls; }
  void setPixel(int, int, const NUtils::AColor&) override { ++calls; }
  int calls = 0;
};

TEST(LoadImageFile, FailuresAndTheirTexts) {
  imgtest::TempDir dir;
  CountingSink sink;
  ImgFileInfo info;
  // A stale value, to show that info is cleared even when the file is missing.
  info.width = 99;
  NUtils::ErrorCode missing = LoadImageFile(dir.path("none.png").c_str(), nullptr, nullptr, &sink, &info);
  char text[512];
  missing.getErrorString(text, sizeof(text));
  EXPECT_STREQ(text, "[LoadImageFile] Failed to open file: no such file");
  EXPECT_EQ(missing.getCodeAt(0), 1);
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(sink.calls, 0);

  std::string empty = dir.path("empty.dat");
  writeBytes(empty, {});
  // ".dat" matches no row and an empty file has no content to recognise, so the answer is code 3
  // without a source. A null info is accepted.
  NUtils::ErrorCode r = LoadImageFile(empty.c_str(), nullptr, nullptr, &sink, nullptr);
  EXPECT_EQ(r.getCodeAt(0), 3);
  EXPECT_STREQ(r.getImgErrorText(), "error in file format");
  EXPECT_EQ(r.firstRecord()->source, nullptr);
}

TEST(LoadImageFile, ContentDecidesWhenTheNameFails) {
  imgtest::TempDir dir;
  std::string path = dir.path("really-exr.tga");
  imgtest::writeExr(path, 3, 2);
  CountingSink sink;
  ImgFileInfo info{};
  NUtils::ErrorCode r = LoadImageFile(path.c_str(), nullptr, nullptr, &sink, &info);
  EXPECT_FALSE(r.getCodeAt(0) != 0);
  EXPECT_EQ(info.width, 3);
  EXPECT_EQ(info.height, 2);
  // One setSize, one allocate and 3 * 2 = 6 pixels. The TGA reader is tried first because of the
  // name, so the exact count also shows that it left the sink alone.
  EXPECT_EQ(sink.calls, 2 + 6);
}

TEST(ImgErrors, Texts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{0, "no error"},           {1, "cannot open file"},        {2, "error reading file"},
               {3, "error in file format"}, {4, "cannot allocate memory"}, {5, "format is not supported"},
               {6, "internal error"},     {7, "error writing file"},      {9, "unknown error"},
               {-1, "unknown error"}};
  // 9 and -1 lie on either side of the table and take the range test's answer.
  for (const auto& c : cases) {
    EXPECT_STREQ(GetImgErrorText(c.code), c.text) << c.code;
    EXPECT_STREQ(NUtils::ErrorCode(nullptr, c.code, nullptr).getImgErrorText(), c.text);
  }
  EXPECT_STREQ(NUtils::ErrorCode().getImgErrorText(), "no error");
}

TEST(ImgErrors, MakeImgErrorAndMakeError) {
  EXPECT_FALSE(MakeImgError(0).getCodeAt(0) != 0);
  NUtils::ErrorCode e = MakeImgError(4);
  EXPECT_STREQ(e.firstRecord()->message, "cannot allocate memory");
  NUtils::ErrorCode f = MakeError("Src", 6, "%s %d%%", "x", 5);
  EXPECT_STREQ(f.firstRecord()->message, "x 5%");
  EXPECT_STREQ(f.firstRecord()->source, "Src");
  EXPECT_STREQ(MakeError(nullptr, 9, nullptr).getImgErrorText(), "unknown error");
}

// At namespace scope because RetrySleepFunc is a plain function pointer and cannot carry a
// capture.
std::vector<int> sleeps;
void recordSleep(int ms) { sleeps.push_back(ms); }

TEST(OpenFileRetry, RetriesOnlyOnInvalidArgument) {
  imgtest::TempDir dir;
  std::string path = dir.path("f");
  writeBytes(path, {1, 2, 3});
  RetrySleepFunc previous = setRetrySleep(recordSleep);
  sleeps.clear();
  FILE* f = OpenFileRetry(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(sleeps.empty());
  // A missing file fails with an errno other than EINVAL, so the first attempt is final.
  EXPECT_EQ(OpenFileRetry(dir.path("missing").c_str(), "rb"), nullptr);
  EXPECT_TRUE(sleeps.empty());
  // An invalid mode fails with EINVAL: ten attempts, each followed by a wait.
  EXPECT_EQ(OpenFileRetry(path.c_str(), "qq"), nullptr);
  ASSERT_EQ(sleeps.size(), 10u);
  for (int ms : sleeps) {
    // The bounds follow from the wait formula at 999 and 0 milliseconds into the second.
    EXPECT_GE(ms, 304);
    EXPECT_LE(ms, 5000);
  }
  // The hook is global; without this, later opens in the process would go on recording instead of
  // waiting.
  setRetrySleep(previous);

  ScopedFile none(nullptr);
  EXPECT_TRUE(none.isNotOpen());
  // Set directly before the call, as makeOpenError reads whatever errno holds.
  errno = 2;
  NUtils::ErrorCode open = makeOpenError();
  EXPECT_STREQ(open.firstRecord()->message, "Failed to open file: 2 (2)");
  EXPECT_STREQ(open.firstRecord()->source, "makeOpenError");
}

// Pins rows by index, so reordering either table shows up here.
TEST(FormatList, ElevenRowsEndingWithTheOwnFormat) {
  EXPECT_STREQ(imageFormatList[4].extensions, "sgi;rgb;rgba");
  EXPECT_STREQ(imageFormatList[10].description, "Nyra image file (*.nrimg)");
  EXPECT_STREQ(imageLoaders[2].pattern, ".JPG|.JPEG|.JPE");
  EXPECT_EQ(imageLoaders[9].load, nullptr);
}

}  // namespace
