// PNG files through libpng. Library errors return to a recovery point here instead of aborting.
// Saved as 8-bit RGB or RGBA.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/formats/limits.h"
#include "imagelib/formats/writing.h"
#include "sdk/utils/input_file.h"
#include "sdk/utils/thread_manager.h"

using NUtils::AColor;
using NUtils::ErrorCode;

namespace {

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop end = nullptr;
  jmp_buf recovery;
  unsigned char* pixels = nullptr;  // malloc'd; freed whichever way the decode ends
  png_bytep* rows = nullptr;

  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, end ? &end : nullptr);
    std::free(pixels);
    std::free(rows);
  }
};

void pngError(png_structp png, png_const_charp) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  longjmp(reader->recovery, 1);
}

void pngWarning(png_structp, png_const_charp) {}

int channelsOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      return 1;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 0;
  }
}

struct PngImage {
  int width = 0, height = 0, depth = 0, channels = 0, pixelDepth = 0;
};

void storeRow(ImgBuffer* sink, const PngImage& img, int y, const unsigned char* p) {
  for (int x = 0; x < img.width; ++x) {
    if (img.depth == 16) {
      float v[4];
      for (int c = 0; c < img.channels; ++c, p += 2) v[c] = float((p[0] << 8) | p[1]) / 65535.0f;
      if (img.channels == 1)
        sink->setPixel(x, y, AColor(v[0], v[0], v[0], 1.0f));
      else
        sink->setPixel(x, y, AColor(v[0], v[1], v[2], img.channels == 4 ? v[3] : 1.0f));
    } else if (img.channels == 1) {
      sink->setPixelPacked(x, y, 0xFF000000u | uint32_t(p[0]) * 0x010101u);
      p += 1;
    } else {
      uint32_t a = img.channels == 4 ? p[3] : 0xFFu;
      sink->setPixelPacked(x, y, (a << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
      p += img.channels;
    }
  }
}

// Decodes the header and, with a sink, every row into it; returns an image error code. Only plain
// data lives in this frame, so the library's jump back into it skips no destructor. Plain images
// are decoded row by row; interlaced ones need the whole image first.
int decode(PngReader& r, FILE* file, long fileSize, ImgBuffer* sink, PngImage& out) {
  unsigned char signature[8];
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) return 3;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, pngError, pngWarning);
  if (!r.png) return 6;
  r.info = png_create_info_struct(r.png);
  r.end = png_create_info_struct(r.png);
  if (!r.info || !r.end) return 6;
  if (setjmp(r.recovery)) return 3;
  // Text, profile and palette-suggestion chunks are not used; skipped unread, a damaged length of
  // gigabytes costs nothing.
  static const png_byte ignored[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT\0";
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, ignored, int(sizeof(ignored) / 5));
  png_init_io(r.png, file);
  png_set_sig_bytes(r.png, 8);
  png_read_info(r.png, r.info);
  png_uint_32 width = png_get_image_width(r.png, r.info), height = png_get_image_height(r.png, r.info);
  if (!imageSizeAcceptable(width, height)) return 4;
  // zlib cannot inflate more than about 1032 bytes from one: a file too small for its rows is damaged.
  uint64_t rawBytes = (uint64_t(png_get_rowbytes(r.png, r.info)) + 1) * height;
  if (rawBytes > uint64_t(fileSize) * 1032 + 1024) return 3;
  int passes = 1;
  if (sink) {
    png_set_packing(r.png);
    png_set_expand(r.png);
    passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
  }
  out.width = int(width);
  out.height = int(height);
  out.depth = png_get_bit_depth(r.png, r.info);
  out.channels = channelsOf(png_get_color_type(r.png, r.info));
  out.pixelDepth = out.depth * png_get_channels(r.png, r.info);
  if (out.channels == 0) return 5;
  if (!sink) return 0;
  size_t rowBytes = png_get_rowbytes(r.png, r.info);
  if (rowBytes < size_t(out.width) * size_t(out.channels) * size_t(out.depth / 8)) return 3;
  size_t rows = passes > 1 ? size_t(out.height) : 1;
  r.pixels = static_cast<unsigned char*>(std::malloc(rowBytes * rows));
  if (!r.pixels) return 4;
  sink->setSize(out.width, out.height);
  if (!sink->allocate()) return 4;
  if (passes > 1) {
    r.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(out.height)));
    if (!r.rows) return 4;
    for (int y = 0; y < out.height; ++y) r.rows[y] = r.pixels + rowBytes * size_t(y);
    // Each pass adds its pixels to the rows read so far.
    for (int pass = 0; pass < passes; ++pass)
      for (int y = 0; y < out.height; ++y) {
        if (NUtils::readAborted()) return 2;
        png_read_row(r.png, r.rows[y], nullptr);
      }
    for (int y = 0; y < out.height; ++y) storeRow(sink, out, y, r.rows[y]);
  } else {
    for (int y = 0; y < out.height; ++y) {
      if (NUtils::readAborted()) return 2;
      png_read_row(r.png, r.pixels, nullptr);
      storeRow(sink, out, y, r.pixels);
    }
  }
  return 0;  // the chunks after the image data hold nothing the reader uses
}

void fillInfo(ImgFileInfo* info, const PngImage& img) {
  if (!info) return;
  info->width = img.width;
  info->height = img.height;
  info->bitsPerPixel = img.pixelDepth;
  info->channels = img.channels;
  info->bytesPerPixel = img.depth * img.channels / 8;
}

ErrorCode pngRead(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  std::fseek(file, 0, SEEK_END);
  long fileSize = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  PngReader reader;
  PngImage img;
  int code = decode(reader, file, fileSize, sink, img);
  if (img.channels) fillInfo(info, img);
  if (code) return MakeImgError(code);
  return ErrorCode();
}

}  // namespace

ErrorCode pngInfo(const char* path, ImgFileInfo* info) { return pngRead(path, nullptr, info); }

ErrorCode pngLoad(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  if (!sink) return MakeImgError(6);
  return pngRead(path, sink, info);
}

namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  jmp_buf recovery;
  char message[256] = {};

  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

void pngWriteError(png_structp png, png_const_charp message) {
  auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
  std::snprintf(writer->message, sizeof(writer->message), "%s", message);
  longjmp(writer->recovery, 1);
}

// Row filtering as the image data stores it: each row's filter type, then the row filtered. A row
// takes the filter of the five whose bytes, read as signed, sum to the least magnitude (libpng's
// own choice), the first of equal ones.
class RowFilter {
 public:
  explicit RowFilter(size_t pixelBytes, size_t rowBytes) : pixelBytes_(pixelBytes), rowBytes_(rowBytes) {}

  // Filters row (above: the row before it, unfiltered) into out (rowBytes + 1 bytes); trial and
  // best are scratch rows of rowBytes.
  void filter(const uint8_t* row, const uint8_t* above, uint8_t* out, std::vector<uint8_t>& trial,
              std::vector<uint8_t>& best) const {
    unsigned long least = ~0ul;
    for (uint8_t type = 0; type < 5; ++type) {
      const unsigned long sum = apply(type, row, above, trial.data());
      if (sum < least) {
        least = sum;
        out[0] = type;
        best.swap(trial);
      }
    }
    std::memcpy(out + 1, best.data(), rowBytes_);
  }

 private:
  static uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
  }

  // Writes the row filtered by type into out; the sum of its bytes' magnitudes as signed values.
  // The first pixel has no left neighbour (0); each filter's loop is its own, so that it runs in
  // vector registers.
  unsigned long apply(uint8_t type, const uint8_t* row, const uint8_t* above, uint8_t* out) const {
    const size_t bpp = pixelBytes_, n = rowBytes_;
    auto predicted = [&](size_t i, int left, int corner) -> int {
      switch (type) {
        case 1: return left;
        case 2: return above[i];
        case 3: return (left + above[i]) >> 1;
        case 4: return paeth(left, above[i], corner);
        default: return 0;
      }
    };
    for (size_t i = 0; i < bpp && i < n; ++i) out[i] = uint8_t(row[i] - predicted(i, 0, 0));
    switch (type) {
      case 0:
        for (size_t i = bpp; i < n; ++i) out[i] = row[i];
        break;
      case 1:
        for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(row[i] - row[i - bpp]);
        break;
      case 2:
        for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(row[i] - above[i]);
        break;
      case 3:
        for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(row[i] - ((row[i - bpp] + above[i]) >> 1));
        break;
      default:
        for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
        break;
    }
    unsigned long sum = 0;
    for (size_t i = 0; i < n; ++i) sum += out[i] < 128 ? out[i] : 256u - out[i];
    return sum;
  }

  size_t pixelBytes_, rowBytes_;
};

// The bytes of filtered rows in each part of the image data that is filtered and compressed on its
// own (whole rows, one at least): the parts depend on the image alone, so the file is the same
// whatever the number of processors.
constexpr size_t kPartBytes = size_t(1) << 17;

// Runs work(0 .. count - 1), on threads of their own besides the calling one (renderThreadLimit()
// in all); what no thread takes, all of it when none can start, runs on the calling thread.
// The first exception a part throws reaches the caller once every thread has ended.
template <class Work>
void runParts(size_t count, const Work& work) {
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::exception_ptr thrown;
  auto take = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock);
        if (!thrown) thrown = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  const size_t threads = std::min(count, size_t(std::max(1, NUtils::renderThreadLimit())));
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(take);
    } catch (const std::system_error&) {
      break;
    }
  }
  take();
  for (std::thread& t : helpers) t.join();
  if (thrown) std::rethrow_exception(thrown);
}

// Parts of the image data a band holds for each thread runParts takes, enough for every thread to
// have work while a band is filtered and compressed; and the most bytes of floats a band's rows
// take.
constexpr size_t kBandPartsPerThread = 2;
constexpr size_t kBandFloatBytes = size_t(8) << 20;

// The zlib stream of the filtered rows, made a band of parts at a time and handed out in chunks.
// Each part is a raw deflate run that starts with the 32 KiB before it as its dictionary and
// ends on a byte boundary (the last one with the final block), so that together they are one
// stream; a band's parts are filtered side by side, then compressed side by side. The buffers are
// made at construction (std::bad_alloc there), a band's worth, whatever the image's size.
class ImageData {
 public:
  // The stream's chunks hold this many bytes, the last one the rest.
  static constexpr size_t kChunk = size_t(1) << 20;

  explicit ImageData(const ImgFloatImage& image)
      : image_(image), pixelBytes_(size_t(image.channels)), rowBytes_(size_t(image.width) * pixelBytes_),
        stride_(rowBytes_ + 1),
        partRows_(int(std::clamp<size_t>(kPartBytes / stride_, 1, size_t(image.height)))),
        parts_((size_t(image.height) + size_t(partRows_) - 1) / size_t(partRows_)),
        bandParts_(std::clamp<size_t>(
            std::min(kBandPartsPerThread * size_t(std::max(1, NUtils::renderThreadLimit())),
                     kBandFloatBytes / (size_t(partRows_) * size_t(image.width) * pixelBytes_ * sizeof(float))),
            1, parts_)),
        rows_(image, int(std::min<size_t>(bandParts_ * size_t(partRows_), size_t(image.height)))),
        filter_(pixelBytes_, rowBytes_), previous_(rowBytes_, 0), filtered_(kWindow + bandBytes()),
        packed_(bandParts_), sizes_(bandParts_), scratch_(bandParts_) {
    for (std::vector<uint8_t>& p : packed_) p.resize(compressBound(uLong(size_t(partRows_) * stride_)) + 64);
    for (Scratch& s : scratch_) s = Scratch(rowBytes_);
    pending_.reserve(kChunk + bandParts_ * packed_[0].size() + 8);
    pending_ = {0x78, 0x9c};  // the zlib header of a 32 KiB window at the default level
  }

  // The next chunk of the stream; false once it is all handed out, or when zlib failed.
  bool next(const uint8_t*& data, size_t& size) {
    if (failed_) return false;
    if (nextPart_ < parts_ && pending_.size() - taken_ < kChunk) {
      compact();
      while (nextPart_ < parts_ && pending_.size() < kChunk)
        if (!makeBand()) return false;
      if (nextPart_ == parts_)
        for (int shift = 24; shift >= 0; shift -= 8) pending_.push_back(uint8_t(adler_ >> shift));
    }
    const size_t left = pending_.size() - taken_;
    if (left == 0) return false;
    data = pending_.data() + taken_;
    size = std::min(kChunk, left);
    taken_ += size;
    return true;
  }
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kWindow = size_t(1) << 15;

  struct Scratch {
    Scratch() = default;
    explicit Scratch(size_t n) : row(n), above(n), trial(n), best(n) {}
    std::vector<uint8_t> row, above, trial, best;
  };

  size_t bandBytes() const { return bandParts_ * size_t(partRows_) * stride_; }

  void compact() {
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(taken_));
    taken_ = 0;
  }

  // Filters and compresses the next band of parts onto the pending bytes.
  bool makeBand() {
    static const int kRGBA[4] = {0, 1, 2, 3};
    const size_t first = nextPart_, count = std::min(bandParts_, parts_ - first);
    const int top = int(first) * partRows_, bottom = std::min(image_.height, top + int(count) * partRows_);
    rows_.load(top, bottom);
    uint8_t* band = filtered_.data() + kept_;
    runParts(count, [&](size_t i) {
      Scratch& s = scratch_[i];
      const int from = top + int(i) * partRows_, to = std::min(bottom, from + partRows_);
      if (from == 0)
        std::fill(s.above.begin(), s.above.end(), uint8_t(0));
      else if (from == top)
        s.above = previous_;
      else
        byteRow(image_, rows_.resident(from - 1), kRGBA, image_.channels, s.above.data());
      for (int y = from; y < to; ++y) {
        byteRow(image_, rows_.resident(y), kRGBA, image_.channels, s.row.data());
        filter_.filter(s.row.data(), s.above.data(), band + size_t(y - top) * stride_, s.trial, s.best);
        s.above.swap(s.row);
      }
    });
    byteRow(image_, rows_.resident(bottom - 1), kRGBA, image_.channels, previous_.data());
    std::atomic<bool> failed{false};
    runParts(count, [&](size_t i) {
      const int from = top + int(i) * partRows_, to = std::min(bottom, from + partRows_);
      const uint8_t* in = band + size_t(from - top) * stride_;
      const size_t length = size_t(to - from) * stride_;
      z_stream z{};
      if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
        failed = true;
        return;
      }
      const size_t window = std::min(kWindow, done_ + size_t(from - top) * stride_);
      bool ok = window == 0 || deflateSetDictionary(&z, in - window, uInt(window)) == Z_OK;
      std::vector<uint8_t>& out = packed_[i];
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = uInt(length);
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      const bool last = first + i + 1 == parts_;
      ok = ok && deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH) == (last ? Z_STREAM_END : Z_OK) && z.avail_in == 0 &&
           z.avail_out > 0;
      sizes_[i] = out.size() - z.avail_out;
      deflateEnd(&z);
      if (!ok) failed = true;
    });
    if (failed) {
      failed_ = true;
      return false;
    }
    for (size_t i = 0; i < count; ++i)
      pending_.insert(pending_.end(), packed_[i].begin(), packed_[i].begin() + std::ptrdiff_t(sizes_[i]));
    const size_t made = size_t(bottom - top) * stride_;
    adler_ = adler32_z(adler_, band, made);
    done_ += made;
    nextPart_ = first + count;
    // The last 32 KiB made stay before the next band, as the dictionary of its first part.
    const size_t keep = std::min(kWindow, kept_ + made);
    std::memmove(filtered_.data(), band + made - keep, keep);
    kept_ = keep;
    return true;
  }

  const ImgFloatImage& image_;
  const size_t pixelBytes_, rowBytes_, stride_;
  const int partRows_;
  const size_t parts_, bandParts_;
  ImgRows rows_;
  RowFilter filter_;
  std::vector<uint8_t> previous_;  // the last row of the band before, unfiltered
  std::vector<uint8_t> filtered_;  // the dictionary kept from the bands before, then the band
  size_t kept_ = 0;                // bytes of that dictionary
  size_t done_ = 0;                // filtered bytes made so far
  std::vector<std::vector<uint8_t>> packed_;  // each part of the band compressed
  std::vector<size_t> sizes_;                 // and its bytes
  std::vector<Scratch> scratch_;
  std::vector<uint8_t> pending_;  // the stream made and not yet handed out, from taken_ on
  size_t taken_ = 0;
  size_t nextPart_ = 0;
  uLong adler_ = adler32(0, nullptr, 0);
  bool failed_ = false;
};

// Encodes the image into file; false with the library's message on failure. Only plain data lives
// in this frame: libpng writes the header, the image data (from data, null for an image libpng
// refuses) and the end as chunks it is given.
bool encode(PngWriter& w, FILE* file, const ImgFloatImage& image, ImageData* data) {
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, pngWriteError, pngWarning);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.png || !w.info) {
    std::snprintf(w.message, sizeof(w.message), "out of memory");
    return false;
  }
  if (setjmp(w.recovery)) return false;
  png_init_io(w.png, file);
  png_set_IHDR(w.png, w.info, png_uint_32(image.width), png_uint_32(image.height), 8,
               image.hasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  const uint8_t* chunk = nullptr;
  size_t size = 0;
  while (data && data->next(chunk, size))
    png_write_chunk(w.png, reinterpret_cast<png_const_bytep>("IDAT"), chunk, size);
  if (data && data->failed()) {
    std::snprintf(w.message, sizeof(w.message), "zlib failed");
    return false;
  }
  png_write_chunk(w.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

}  // namespace

ErrorCode pngSave(const char* path, const ImgFloatImage& image) {
  const bool fits = image.width > 0 && image.height > 0 && size_t(image.width) <= PNG_USER_WIDTH_MAX &&
                    size_t(image.height) <= PNG_USER_HEIGHT_MAX;
  std::unique_ptr<ImageData> data;
  if (fits) data = std::make_unique<ImageData>(image);
  OutputFile file("pngSave", path);
  if (!file.get()) return file.openError();
  PngWriter writer;
  const bool encoded = encode(writer, file.get(), image, data.get());
  return file.finish(encoded ? nullptr : writer.message);
}
