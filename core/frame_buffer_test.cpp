#include "core/frame_buffer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/nrimg.h"
#include "sdk/region/region_data.h"
#include "sdk/utils/stream.h"
#include "sdk/utils/thread_manager.h"
#include "sdk/region/test_channels.h"
#include "sdk/utils/testing/refused_threads.h"

namespace {

namespace fs = std::filesystem;
using NUtils::Color;
using NUtils::NRRegionData;
using regiontest::TestChannel;

constexpr int kWidth = 6, kHeight = 4;

// The colour every test image has at (x, y).
Color expectedColor(int x, int y) { return Color(float(x) / (kWidth - 1), float(y) / (kHeight - 1), 0.5f); }
float expectedCoverage(int x, int y) { return 0.1f + 0.1f * float(x + y); }

// A render of a 6 x 4 image in two regions, each with the image colour, an alpha and a coverage
// channel, written into a headless frame buffer.
struct FrameBufferRender : ::testing::Test {
  TestChannel colour{NUtils::kElementColor, NUtils::kAliasImageColor, "RGB", TestChannel::kNothing};
  TestChannel alpha{NUtils::kElementColor, NUtils::kAliasAlpha, "Alpha", TestChannel::kNothing};
  TestChannel coverage{NUtils::kElementFloat, 50, "coverage", TestChannel::kNothing};
  NUtils::NyraNFB* nfb = nullptr;
  NUtils::RegionDoneCallback* done = nullptr;
  fs::path folder;

  void SetUp() override {
    nfb = NUtils::newDefaultNyraNFB(nullptr, 0);
    done = nfb->newRegionDoneCallback(1);
    done->imageSize(kWidth, kHeight);
    renderRegion(0, 0, 3, 4);
    renderRegion(3, 0, 6, 4);
    folder = fs::temp_directory_path() / ("nyra_nfb_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    nfb->deleteRegionDoneCallback(done);
    NUtils::deleteDefaultNyraNFB(nfb);
    fs::remove_all(folder);
  }

  void renderRegion(int x0, int y0, int x1, int y1) {
    NRRegionData region;
    region.addChannel(&colour);
    region.addChannel(&alpha);
    region.addChannel(&coverage);
    region.setRegion(x0, y0, x1, y1);
    region.allocateBuffers();
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        const int i = (x - x0) + (y - y0) * (x1 - x0);
        const Color c = expectedColor(x, y);
        const Color a(1, 1, 1);
        const float f = expectedCoverage(x, y);
        std::memcpy(region.element(0, i), &c, 12);
        std::memcpy(region.element(1, i), &a, 12);
        std::memcpy(region.element(2, i), &f, 4);
      }
    done->regionDone(&region, 0);
  }
};

TEST_F(FrameBufferRender, RegionsLandInTheColourAndChannelBuffers) {
  EXPECT_EQ(nfb->getWidth(), kWidth);
  EXPECT_EQ(nfb->getHeight(), kHeight);
  float rgba[4];
  ASSERT_TRUE(nfb->getColor(4, 2, rgba));
  EXPECT_FLOAT_EQ(rgba[0], 0.8f);
  EXPECT_FLOAT_EQ(rgba[1], 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(rgba[3], 1.0f);
  EXPECT_FALSE(nfb->getColor(6, 0, rgba));
  // Alpha and coverage are render channels of their own; the colour is not.
  ASSERT_EQ(nfb->getRenderChannelCount(), 2);
  EXPECT_STREQ(nfb->getRenderChannelName(0), "Alpha");
  EXPECT_STREQ(nfb->getRenderChannelName(1), "coverage");
  float rgb[3];
  ASSERT_TRUE(nfb->getRenderChannelColor(1, 5, 3, rgb));
  EXPECT_FLOAT_EQ(rgb[0], expectedCoverage(5, 3));
  EXPECT_FLOAT_EQ(rgb[2], expectedCoverage(5, 3));
}

TEST_F(FrameBufferRender, PixelAndLineWritesLandInTheColourImageClippedToIt) {
  auto colorAt = [&](int x, int y) {
    float rgba[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(nfb->getColor(x, y, rgba));
    return std::vector<float>(rgba, rgba + 4);
  };
  // The pixel write fills its rectangle with colour x weight; the part outside the image is dropped.
  done->writePixel(NUtils::AColor(0.5f, 1.0f, 2.0f, 0.25f), Color(2.0f, 0.5f, 0.0f), 4, 2, 9, 9);
  EXPECT_EQ(colorAt(4, 2), (std::vector<float>{1.0f, 0.5f, 0.0f, 0.25f}));
  EXPECT_EQ(colorAt(5, 3), (std::vector<float>{1.0f, 0.5f, 0.0f, 0.25f}));
  EXPECT_NE(colorAt(3, 2)[3], 0.25f);
  EXPECT_NE(colorAt(4, 1)[3], 0.25f);
  done->writePixel(NUtils::AColor(1, 1, 1, 1), Color(1, 1, 1), -5, -5, -1, -1);  // wholly outside
  done->writePixel(NUtils::AColor(1, 1, 1, 1), Color(1, 1, 1), 2, 2, 2, 3);  // empty

  // The channel interface writes a run of colours into a row, clipped at both ends.
  auto* lines = static_cast<NUtils::FrameBufferChannels*>(done->newInterface(NUtils::EXT_FRAME_BUFFER_CHANNELS));
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->getPlugin(), done);
  const NUtils::AColor run[4] = {NUtils::AColor(0.1f, 0, 0, 1), NUtils::AColor(0.2f, 0, 0, 1),
                                 NUtils::AColor(0.3f, 0, 0, 1), NUtils::AColor(0.4f, 0, 0, 1)};
  lines->writeLine(-1, 1, 4, run);
  EXPECT_EQ(colorAt(0, 1)[0], 0.2f);
  EXPECT_EQ(colorAt(2, 1)[0], 0.4f);
  EXPECT_EQ(colorAt(3, 1), (std::vector<float>{expectedColor(3, 1).r, expectedColor(3, 1).g, 0.5f, 1.0f}));
  lines->writeLine(4, 0, 4, run);
  EXPECT_EQ(colorAt(5, 0)[0], 0.2f);
  lines->writeLine(0, kHeight, 4, run);  // below the image
  lines->writeLine(0, 0, 4, nullptr);
  lines->writeLine(0, 0, -3, run);
  lines->release();
  EXPECT_EQ(colorAt(0, 0)[0], expectedColor(0, 0).r);
}

TEST_F(FrameBufferRender, HeadlessWithoutAGUIHandler) {
  nfb->show(1);
  EXPECT_EQ(nfb->getWindow(), nullptr);
  nfb->hide();
  int l, t, r, b;
  EXPECT_FALSE(nfb->getRenderRegion(l, t, r, b));
  nfb->setRenderRegion(1, 2, 4, 3);
  ASSERT_TRUE(nfb->getRenderRegion(l, t, r, b));
  EXPECT_EQ(l, 1);
  EXPECT_EQ(b, 3);
}

TEST_F(FrameBufferRender, AnUnknownSuffixIsAnErrorWithAMessage) {
  for (const char* name : {"shot.xyz", "shot", "folder.png/shot"}) {
    const std::string path = (folder / name).string();
    NUtils::ErrorCode e = nfb->saveImage(path.c_str(), 0, 0, 0);
    ASSERT_TRUE(e.error()) << name;
    char text[512];
    e.getErrorString(text, sizeof(text));
    EXPECT_NE(std::strstr(text, "Unknown image file format"), nullptr) << text;
    EXPECT_FALSE(fs::exists(path));
  }
}

// Opens an image with OpenImageIO's Python module and answers "width height channels" and the
// pixels, one line of floats per pixel in row order.
std::vector<std::vector<double>> readWithPython(const std::string& path, int& w, int& h, int& channels) {
  const char* python = std::getenv("NYRA_PYTHON");
  const std::string script =
      "import sys, OpenImageIO as oiio\n"
      "inp = oiio.ImageInput.open(sys.argv[1])\n"
      "if inp is None: sys.exit('cannot open: ' + oiio.geterror())\n"
      "s = inp.spec()\n"
      "px = inp.read_image('float')\n"
      "print(s.width, s.height, s.nchannels)\n"
      "for row in px.reshape(s.height * s.width, s.nchannels): print(' '.join(repr(float(v)) for v in row))\n";
  const std::string scriptPath = path + ".read.py";
  std::FILE* f = std::fopen(scriptPath.c_str(), "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " '" + scriptPath +
                              "' '" + path + "' 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  std::remove(scriptPath.c_str());
  std::istringstream in(out);
  w = h = channels = -1;
  in >> w >> h >> channels;
  std::vector<std::vector<double>> pixels;
  for (int i = 0; i < w * h && in; i++) {
    std::vector<double> px(channels);
    for (double& v : px) in >> v;
    pixels.push_back(px);
  }
  if (w < 0) ADD_FAILURE() << out;
  return pixels;
}

TEST_F(FrameBufferRender, EveryFormatOpensInAnOutsideReaderWithTheRenderedPixels) {
  struct Format {
    const char* suffix;
    int channels;      // as the file holds them
    double tolerance;  // of a component in 0..1
  };
  const Format formats[] = {
      {"png", 4, 0.5 / 255 + 1e-6}, {"bmp", 3, 0.5 / 255 + 1e-6}, {"tga", 4, 0.5 / 255 + 1e-6},
      {"hdr", 3, 0.01},             {"sgi", 4, 0.5 / 255 + 1e-6}, {"jpg", 3, 0.04},
      {"exr", 4, 0.0},              {"pic", 4, 0.5 / 255 + 1e-6}, {"tif", 4, 0.0},
  };
  for (const Format& format : formats) {
    SCOPED_TRACE(format.suffix);
    const std::string main = (folder / (std::string("shot.") + format.suffix)).string();
    NUtils::ErrorCode e = nfb->saveImage(main.c_str(), 0, 0, 0);
    char text[512];
    e.getErrorString(text, sizeof(text));
    ASSERT_FALSE(e.error()) << text;
    int w, h, channels;
    std::vector<std::vector<double>> px = readWithPython(main, w, h, channels);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    ASSERT_EQ(channels, format.channels);
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        const Color c = expectedColor(x, y);
        const std::vector<double>& p = px[size_t(y) * kWidth + x];
        EXPECT_NEAR(p[0], c.r, format.tolerance) << x << "," << y;
        EXPECT_NEAR(p[1], c.g, format.tolerance) << x << "," << y;
        EXPECT_NEAR(p[2], c.b, format.tolerance) << x << "," << y;
        if (channels == 4) {
          EXPECT_NEAR(p[3], 1.0, format.tolerance);
        }
      }
    // One file per render channel beside the main file: the base name, the channel, the suffix.
    const std::string cov = (folder / (std::string("shot.coverage.") + format.suffix)).string();
    ASSERT_TRUE(fs::exists(folder / (std::string("shot.Alpha.") + format.suffix)));
    px = readWithPython(cov, w, h, channels);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(channels, std::strcmp(format.suffix, "pic") == 0 ? 4 : 3);  // pictures always carry alpha
    EXPECT_NEAR(px[size_t(2) * kWidth + 3][0], expectedCoverage(3, 2), std::max(format.tolerance, 1e-6));
  }
}

// The files of one save are written side by side; the answer is still the first failure in the
// order image, channels, and a file that cannot be written leaves the others written.
TEST_F(FrameBufferRender, AChannelFileThatCannotBeWrittenIsTheAnswerAndTheOtherFilesAreWritten) {
  fs::create_directory(folder / "shot.coverage.exr");  // a folder where the channel's file goes
  const std::string main = (folder / "shot.exr").string();
  NUtils::ErrorCode e = nfb->saveImage(main.c_str(), 0, 0, 0);
  ASSERT_TRUE(e.error());
  char text[512];
  e.getErrorString(text, sizeof(text));
  EXPECT_NE(std::strstr(text, "shot.coverage.exr"), nullptr) << text;
  EXPECT_TRUE(fs::is_regular_file(main));
  EXPECT_TRUE(fs::is_regular_file(folder / "shot.Alpha.exr"));
}

// A save whose helper threads cannot start, from the first or the second on, writes what they
// would have on the calling thread: the files are those a save with every helper writes.
TEST_F(FrameBufferRender, ASaveWhoseHelperThreadsCannotStartWritesEveryFileItself) {
  const fs::path helped = folder / "helped";
  fs::create_directories(helped);
  ASSERT_FALSE(nfb->saveImage((helped / "shot.exr").string().c_str(), 0, 0, 0).error());
  for (int allowed : {0, 1}) {
    SCOPED_TRACE(allowed);
    const fs::path alone = folder / ("alone" + std::to_string(allowed));
    fs::create_directories(alone);
    g_refusedThreads = 0;
    g_threadsAllowed = allowed;
    const NUtils::ErrorCode e = nfb->saveImage((alone / "shot.exr").string().c_str(), 0, 0, 0);
    g_threadsAllowed = -1;
    ASSERT_FALSE(e.error());
    if (NUtils::renderThreadLimit() > allowed + 1) {
      EXPECT_EQ(g_refusedThreads.load(), 1);
    }
    for (const char* name : {"shot.exr", "shot.Alpha.exr", "shot.coverage.exr"}) {
      SCOPED_TRACE(name);
      std::ifstream a(helped / name, std::ios::binary), b(alone / name, std::ios::binary);
      const std::string bytesHelped((std::istreambuf_iterator<char>(a)), {});
      const std::string bytesAlone((std::istreambuf_iterator<char>(b)), {});
      EXPECT_FALSE(bytesAlone.empty());
      EXPECT_EQ(bytesAlone, bytesHelped);
    }
  }
}

// The files of a save are written on as many threads as a render's pools take, the calling one
// among them: the three files here on one, two and three.
TEST_F(FrameBufferRender, ASaveTakesNoMoreThreadsThanTheRenderThreads) {
  for (int limit : {1, 2, 3}) {
    SCOPED_TRACE(limit);
    setenv("NYRA_RENDER_THREADS", std::to_string(limit).c_str(), 1);
    g_startedThreads = 0;
    const NUtils::ErrorCode e = nfb->saveImage((folder / "shot.exr").string().c_str(), 0, 0, 0);
    const int started = g_startedThreads.load();
    unsetenv("NYRA_RENDER_THREADS");
    ASSERT_FALSE(e.error());
    EXPECT_EQ(started, limit - 1);
  }
}

// Two channels whose names give one file name ("a/b" becomes "a_b") are saved in their order, one
// after the other: the file holds the later channel whole.
TEST_F(FrameBufferRender, ChannelsOfOneFileNameAreSavedInTurnAndTheLaterOneIsKept) {
  TestChannel first{NUtils::kElementFloat, 51, "a/b", TestChannel::kNothing};
  TestChannel second{NUtils::kElementFloat, 52, "a_b", TestChannel::kNothing};
  NRRegionData region;
  region.addChannel(&first);
  region.addChannel(&second);
  region.setRegion(0, 0, kWidth, kHeight);
  region.allocateBuffers();
  for (int i = 0; i < kWidth * kHeight; i++) {
    const float a = 0.25f, b = 0.75f;
    std::memcpy(region.element(0, i), &a, 4);
    std::memcpy(region.element(1, i), &b, 4);
  }
  done->regionDone(&region, 0);
  const std::string main = (folder / "shot.exr").string();
  ASSERT_FALSE(nfb->saveImage(main.c_str(), 0, 0, 0).error());
  int w, h, channels;
  std::vector<std::vector<double>> px = readWithPython((folder / "shot.a_b.exr").string(), w, h, channels);
  ASSERT_EQ(w * h, kWidth * kHeight);
  for (const std::vector<double>& p : px) EXPECT_EQ(p[0], 0.75);
}

}  // namespace

namespace {

// Keeps what a tag file holds.
class TagCollector : public RIFileTagSink {
 public:
  int onTag(const TagDirectoryRecord&) override { return 1; }
  bool onImageInfo(uint32_t a, uint32_t b, float c) override {
    width = int(a);
    height = int(b);
    aspect = c;
    return true;
  }
  bool onEntryCount(uint32_t) override { return true; }
  bool onEntry(uint32_t, uint32_t, uint32_t, const char*) override { return true; }
  bool onChannel(const BlockBuffer& buffer, int64_t count, uint32_t w9, uint32_t, uint32_t, uint32_t, uint32_t,
                 uint32_t, uint32_t) override {
    std::vector<float> values(size_t(count) * buffer.elementSize() / 4);
    for (int64_t i = 0; i < count; i++)
      std::memcpy(&values[size_t(i) * buffer.elementSize() / 4], buffer.element(i), buffer.elementSize());
    channels.push_back({int(w9), values});
    return true;
  }
  bool onRecord104(const uint8_t*) override { return true; }
  bool onRecord20(const uint8_t*) override { return true; }
  bool onTripletImage(const BlockBuffer&, int64_t, uint32_t, uint32_t) override { return true; }
  bool onText(const RITextRecord&) override { return true; }

  int width = -1, height = -1;
  float aspect = 0;
  std::vector<std::pair<int, std::vector<float>>> channels;
};

TEST_F(FrameBufferRender, NrimgFilesHoldTheColourAndAlphaChannels) {
  const std::string path = (folder / "shot.nrimg").string();
  NUtils::ErrorCode e = nfb->saveImage(path.c_str(), 0, 0, 0);
  ASSERT_FALSE(e.error());
  EXPECT_TRUE(fs::exists(folder / "shot.coverage.nrimg"));
  NUtils::PFileStream stream;
  ASSERT_EQ(stream.openFile(path.c_str(), NUtils::PFileStream::kAccessRead), 0);
  RIFile file;
  ASSERT_EQ(file.open(&stream).getCodeAt(0), 0);
  TagCollector tags;
  EXPECT_GE(file.readAll(tags), 0);
  EXPECT_EQ(tags.width, kWidth);
  EXPECT_EQ(tags.height, kHeight);
  EXPECT_EQ(tags.aspect, 1.0f);
  ASSERT_EQ(tags.channels.size(), 2u);
  const std::vector<float>& rgb = tags.channels[0].second;
  ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const Color c = expectedColor(x, y);
      EXPECT_EQ(rgb[size_t(y * kWidth + x) * 3], c.r);
      EXPECT_EQ(rgb[size_t(y * kWidth + x) * 3 + 1], c.g);
      EXPECT_EQ(rgb[size_t(y * kWidth + x) * 3 + 2], c.b);
    }
  EXPECT_EQ(tags.channels[1].second, std::vector<float>(size_t(kWidth * kHeight), 1.0f));
}

}  // namespace
