#include "core/frame_buffer.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/nrimg.h"
#include "sdk/region/region_data.h"
#include "sdk/utils/stream.h"
#include "sdk/utils/thread_manager.h"
#include "sdk/region/test_channels.h"
#include "sdk/utils/testing/refused_threads.h"
#include "sdk/utils/testing/scratch_folder.h"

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

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A target that cannot take its file, the main one or a channel's, fails the save before any file
// is written: no channel's file appears beside a main file refused, no main file beside a
// channel's, and the file at the main target before stays as it was.
TEST_F(FrameBufferRender, ATargetThatCannotTakeItsFileFailsTheSaveBeforeAnyFileIsWritten) {
  for (const char* blocked : {"shot.exr", "shot.coverage.exr"}) {
    SCOPED_TRACE(blocked);
    const fs::path dir = folder / (std::string("in-") + blocked);
    fs::create_directories(dir / blocked);  // a folder where the file goes
    const fs::path main = dir / "shot.exr";
    if (!fs::exists(main)) std::ofstream(main) << "before";
    NUtils::ErrorCode e = nfb->saveImage(main.string().c_str(), 0, 0, 0);
    ASSERT_TRUE(e.error());
    char text[512];
    e.getErrorString(text, sizeof(text));
    EXPECT_NE(std::strstr(text, (dir / blocked).string().c_str()), nullptr) << text;
    EXPECT_NE(std::strstr(text, std::strerror(EISDIR)), nullptr) << text;
    std::vector<std::string> before{blocked, "shot.exr"};
    std::sort(before.begin(), before.end());
    before.erase(std::unique(before.begin(), before.end()), before.end());
    EXPECT_EQ(filesIn(dir), before);
    if (fs::is_regular_file(main)) {
      EXPECT_EQ(contentOf(main), "before");
    }
  }
}

// Renders a width x height image of noise into the frame buffer in bands of rows: the colour, an
// alpha of 1 and the coverage channel.
void renderNoise(NUtils::RegionDoneCallback* done, int width, int height, TestChannel& colour, TestChannel& alpha,
                 TestChannel* coverage) {
  done->imageSize(width, height);
  uint32_t state = 12345;
  auto noise = [&] {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) / float(1 << 24);
  };
  for (int y0 = 0; y0 < height; y0 += 64) {
    const int y1 = std::min(height, y0 + 64);
    NRRegionData region;
    region.addChannel(&colour);
    region.addChannel(&alpha);
    if (coverage) region.addChannel(coverage);
    region.setRegion(0, y0, width, y1);
    region.allocateBuffers();
    for (int i = 0; i < width * (y1 - y0); i++) {
      const Color c(noise(), noise(), noise()), a(1, 1, 1);
      const float f = noise();
      std::memcpy(region.element(0, i), &c, 12);
      std::memcpy(region.element(1, i), &a, 12);
      if (coverage) std::memcpy(region.element(2, i), &f, 4);
    }
    done->regionDone(&region, 0);
  }
}

// While writes past the size limit fail (EFBIG, as a full folder fails them with ENOSPC), every
// format's save answers the system's reason and leaves the folder as it was: the file at the
// target before keeps its bytes, and neither the main file, nor a channel's file written whole
// before the main one failed, nor any temporary file is left. Once the files fit, a save replaces
// the file whole, through the link that names it and with the permissions it had.
TEST_F(FrameBufferRender, ASaveReplacesItsFilesWholeOrLeavesThemAsTheyWere) {
  renderNoise(done, 512, 512, colour, alpha, &coverage);
  const char* suffixes[] = {"png", "bmp", "tga", "hdr", "sgi", "jpg", "exr", "pic", "tif", "nrimg"};
  for (const char* suffix : suffixes) {
    SCOPED_TRACE(suffix);
    const fs::path dir = folder / suffix;
    fs::create_directories(dir / "real");
    const std::string name = std::string("shot.") + suffix;
    const fs::path real = dir / "real" / name, main = dir / name;
    std::ofstream(real) << "before";
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, main);

    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit full {40960, limit.rlim_max};
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const NUtils::ErrorCode e = nfb->saveImage(main.string().c_str(), 0, 0, 0);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(e.error());
    char text[1024];
    e.getErrorString(text, sizeof(text));
    EXPECT_NE(std::strstr(text, std::strerror(EFBIG)), nullptr) << text;
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"real", name}));
    EXPECT_EQ(filesIn(dir / "real"), std::vector<std::string>{name});
    EXPECT_EQ(contentOf(real), "before");

    const NUtils::ErrorCode saved = nfb->saveImage(main.string().c_str(), 0, 0, 0);
    saved.getErrorString(text, sizeof(text));
    ASSERT_FALSE(saved.error()) << text;
    EXPECT_TRUE(fs::is_symlink(main));
    EXPECT_GT(fs::file_size(real), 40960u);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(filesIn(dir / "real"), std::vector<std::string>{name});
    std::vector<std::string> all{"real", std::string("shot.Alpha.") + suffix, std::string("shot.coverage.") + suffix,
                                 name};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(filesIn(dir), all);
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;  // its shadow memory and quarantine swamp what a save takes
#else
constexpr bool kSanitizerAllocator = false;
#endif

// A field of /proc/self/status in KiB (VmRSS, VmHWM, VmSize); -1 when it cannot be read.
long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// The peak of the resident memory becomes what is resident now.
bool resetPeakMemory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

// A frame buffer holding width x height pixels of noise, with the alpha as a render channel.
struct NoiseFrameBuffer {
  NoiseFrameBuffer(int width, int height) {
    renderNoise(done, width, height, colour, alpha, nullptr);
  }
  ~NoiseFrameBuffer() {
    nfb->deleteRegionDoneCallback(done);
    NUtils::deleteDefaultNyraNFB(nfb);
  }
  TestChannel colour{NUtils::kElementColor, NUtils::kAliasImageColor, "RGB", TestChannel::kNothing};
  TestChannel alpha{NUtils::kElementColor, NUtils::kAliasAlpha, "Alpha", TestChannel::kNothing};
  NUtils::NyraNFB* nfb = NUtils::newDefaultNyraNFB(nullptr, 0);
  NUtils::RegionDoneCallback* done = nfb->newRegionDoneCallback(1);
};

// Run in a process of its own: for each format, the memory a save of a frame buffer 1024 pixels
// wide takes beyond the buffer at 1024 and at 4096 rows (kept in memory.txt). The save reads the buffer a band at a time
// and its writers hold bands, so what it takes does not grow with the rows; a copy of the buffer
// (28 bytes a pixel) would. Exits 0 when every format grows by less than 4 bytes a pixel (what
// the allocator keeps of the threads' blocks varies by a few MiB).
[[noreturn]] void measureSaveMemory(const fs::path& folder) {
  // Blocks the save frees go back to the system at once, so that each measure starts from what is
  // in use; a first save starts the threads that the EXR writer keeps.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  {
    NoiseFrameBuffer buffer(64, 64);
    if (buffer.nfb->saveImage((folder / "warm.exr").string().c_str(), 0, 0, 0).error()) std::exit(3);
  }
  const int rows[2] = {1024, 4096};
  NoiseFrameBuffer small(1024, rows[0]), large(1024, rows[1]);
  bool within = true;
  for (const char* suffix : {"exr", "png", "tif", "nrimg", "jpg", "bmp", "tga", "hdr", "sgi", "pic"}) {
    long beyond[2] = {};
    for (int k = 0; k < 2; k++) {
      const fs::path main = folder / (std::string("shot.") + suffix);
      malloc_trim(0);
      if (!resetPeakMemory()) std::exit(2);
      const long before = statusKiB("VmRSS");
      const NUtils::ErrorCode e = (k ? large : small).nfb->saveImage(main.string().c_str(), 0, 0, 0);
      beyond[k] = statusKiB("VmHWM") - before;
      if (e.error()) std::exit(3);
      fs::remove(main);
      fs::remove(folder / (std::string("shot.Alpha.") + suffix));
    }
    const double perPixel = double(beyond[1] - beyond[0]) * 1024.0 / (1024.0 * (rows[1] - rows[0]));
    char line[256];
    std::snprintf(line, sizeof(line), "%s: %ld KiB beyond the frame buffer at 1024 x %d, %ld KiB at 1024 x %d: %.2f bytes a pixel\n",
                  suffix, beyond[0], rows[0], beyond[1], rows[1], perPixel);
    std::fputs(line, stderr);
    std::ofstream(folder / "memory.txt", std::ios::app) << line;
    if (perPixel >= 4.0) within = false;
  }
  std::exit(within ? 0 : 1);
}

// The folder of a test whose child (a death test's, which runs the test again up to its statement
// in a process of its own) works in it: made by the test, named to the child in the environment.
class SharedFolder {
 public:
  SharedFolder() {
    if (const char* given = std::getenv(kName)) {
      path_ = given;
      return;
    }
    scratch_ = std::make_unique<NUtils::testing::ScratchFolder>();
    path_ = scratch_->path();
    ::setenv(kName, path_.c_str(), 1);
  }
  ~SharedFolder() {
    if (scratch_) ::unsetenv(kName);
  }
  const fs::path& path() const { return path_; }

 private:
  static constexpr const char* kName = "NYRA_TEST_SHARED_FOLDER";
  std::unique_ptr<NUtils::testing::ScratchFolder> scratch_;
  fs::path path_;
};

TEST(FrameBufferSave, ASaveTakesNoCopyOfTheFrameBuffer) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator holds memory of its own";
  if (!resetPeakMemory()) GTEST_SKIP() << "/proc/self/clear_refs cannot be written";
  SharedFolder folder;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(measureSaveMemory(folder.path()), ::testing::ExitedWithCode(0), "");
  std::cout << contentOf(folder.path() / "memory.txt");
}

// Run in a process of its own: the address space is cut to what the filled frame buffer takes and
// a little more, so that the save cannot have its bands. Exits 0 when the save answers an error
// naming the memory and leaves no file.
[[noreturn]] void saveWithoutMemory(const fs::path& folder) {
  NoiseFrameBuffer buffer(1024, 1024);
  const long size = statusKiB("VmSize");
  const struct rlimit cut {rlim_t(size + 1024) * 1024, RLIM_INFINITY};
  if (size < 0 || ::setrlimit(RLIMIT_AS, &cut) != 0) std::exit(2);
  const NUtils::ErrorCode e = buffer.nfb->saveImage((folder / "shot.exr").string().c_str(), 0, 0, 0);
  char text[1024];
  e.getErrorString(text, sizeof(text));
  std::fprintf(stderr, "%s\n", text);
  std::exit(e.error() && std::strstr(text, "memory") && fs::is_empty(folder) ? 0 : 1);
}

TEST(FrameBufferSave, ASaveWithoutMemoryForItsBandsAnswersAnError) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer reserves address space of its own";
  SharedFolder folder;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(saveWithoutMemory(folder.path()), ::testing::ExitedWithCode(0), "memory");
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
