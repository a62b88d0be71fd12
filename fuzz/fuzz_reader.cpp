// One libFuzzer target per image reader: the input becomes a file that the reader loads into a
// sink that aborts on any write outside the image it announced.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/nrimg.h"

namespace {

// Each build defines one FUZZ_READER_ macro, which selects the branch of LLVMFuzzerTestOneInput
// that is compiled. The path-based readers go through run(), which saves the bytes to a scratch
// file, queries the header alone and then loads the pixels into a fresh CheckingSink. That sink
// stores no pixels: it keeps just the announced size and an allocated flag, so a reader must call
// setSize, then allocate, then write. The nrimg branch parses from a memory stream instead and
// passes what it finds to NullTagSink.
class CheckingSink : public ImgBuffer {
 public:
  void setSize(int w, int h) override {
    width_ = w;
    height_ = h;
    // A new size cancels the earlier allocation, so a reader that resizes must call allocate()
    // again before its next pixel, or check() aborts.
    allocated_ = false;
  }
  int allocate() override {
    // Zero is accepted here: a 0 x 5 image allocates, but then every pixel write to it aborts in
    // check().
    if (width_ < 0 || height_ < 0) std::abort();
    allocated_ = true;
    return 1;
  }
  void freeData() override {
    allocated_ = false;
  }
  void setPixelPacked(int x, int y, uint32_t) override { check(x, y); }
  void setPixel(int x, int y, const NUtils::AColor&) override { check(x, y); }

 private:
  void check(int x, int y) {
    // The size is exclusive: for a 4 x 3 image (3, 2) passes and (4, 2) aborts.
    if (!allocated_ || x < 0 || y < 0 || x >= width_ || y >= height_) {
      std::fprintf(stderr, "write outside the image: (%d, %d) of %d x %d\n", x, y, width_, height_);
      std::abort();
    }
  }
  int width_ = 0, height_ = 0;
  bool allocated_ = false;
};

class NullTagSink : public RIFileTagSink {
 public:
  int onTag(const TagDirectoryRecord&) override { return 1; }
  bool onImageInfo(uint32_t, uint32_t, float) override { return true; }
  bool onEntryCount(uint32_t) override { return true; }
  // The text must span at least 65 readable bytes, with a zero at index 64.
  bool onEntry(uint32_t, uint32_t, uint32_t, const char* t) override { return t[64] == 0; }
  bool onChannel(const BlockBuffer& b, int64_t count, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                 uint32_t) override {
    // Asking for the last element tests that the block covers the whole announced count. A count
    // of 0 returns first, so element(-1) is not requested.
    return count == 0 || b.element(count - 1) != nullptr;
  }
  bool onRecord104(const uint8_t*) override { return true; }
  bool onRecord20(const uint8_t*) override { return true; }
  bool onTripletImage(const BlockBuffer& b, int64_t count, uint32_t, uint32_t) override {
    return count == 0 || b.element(count - 1) != nullptr;
  }
  // The empty test has to come first, because back() needs at least one character.
  bool onText(const RITextRecord& t) override { return !t.text.empty() && t.text.back() == 0; }
};

std::string scratchPath(const char* extension) {
  // Built once per process, so the first caller's extension sticks; this works because a build
  // passes the same extension on every call. The process id keeps parallel fuzzers from
  // overwriting each other's file.
  static std::string path = [extension] {
    const char* dir = std::getenv("FUZZ_SCRATCH_DIR");
    return std::string(dir ? dir : "/tmp") + "/ombrelib-fuzz-" + std::to_string(getpid()) + extension;
  }();
  return path;
}

void run(const uint8_t* data, size_t size, const char* extension, ImgLoadFunc load, ImgInfoFunc info) {
  std::string path = scratchPath(extension);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  ImgFileInfo header{};
  if (info) info(path.c_str(), &header);
  CheckingSink sink;
  ImgFileInfo loaded{};
  if (load) load(path.c_str(), &sink, &loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(FUZZ_READER_png)
  run(data, size, ".png", pngLoad, pngInfo);
#elif defined(FUZZ_READER_jpeg)
  run(data, size, ".jpg", jpegLoad, jpegInfo);
#elif defined(FUZZ_READER_tiff)
  run(data, size, ".tif", tiffLoad, tiffInfo);
#elif defined(FUZZ_READER_exr)
  run(data, size, ".exr", exrLoad, exrInfo);
#elif defined(FUZZ_READER_bmp)
  run(data, size, ".bmp", bmpLoad, bmpInfo);
#elif defined(FUZZ_READER_tga)
  run(data, size, ".tga", tgaLoad, tgaInfo);
#elif defined(FUZZ_READER_hdr)
  run(data, size, ".hdr", hdrLoad, hdrInfo);
#elif defined(FUZZ_READER_sgi)
  run(data, size, ".sgi", sgiLoad, sgiInfo);
#elif defined(FUZZ_READER_pic)
  run(data, size, ".pic", picLoad, picInfo);
#elif defined(FUZZ_READER_psd)
  run(data, size, ".psd",
      [](const char* p, ImgBuffer* s, ImgFileInfo* i) { return LoadPSDImage(p, "Group", "Default", s, i); }, psdInfo);
  // Loads the same bytes again under other names; info is null because the first pass has already
  // read the header.
  run(data, size, ".psd",
      [](const char* p, ImgBuffer* s, ImgFileInfo* i) { return LoadPSDImage(p, "Composite", "Alpha 1", s, i); },
      nullptr);
#elif defined(FUZZ_READER_nrimg)
  NUtils::PMemStream stream;
  stream.open();
  int64_t written = 0;
  stream.write(data, int64_t(size), written);
  RIFile file;
  if (file.open(&stream).getCodeAt(0) == 0) {
    NullTagSink sink;
    file.readAll(sink);
  }
#endif
  return 0;
}
