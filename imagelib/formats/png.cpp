// PNG files through libpng. Library errors return to a recovery point here instead of aborting.
// Saved as 8-bit RGB or RGBA.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/formats/limits.h"
#include "imagelib/formats/writing.h"
#include "sdk/utils/input_file.h"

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

// Encodes the image into file; false with the library's message on failure. Only plain data lives
// in this frame; row holds a row of 8-bit samples.
bool encode(PngWriter& w, FILE* file, const ImgFloatImage& image, uint8_t* row) {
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
  static const int kRGBA[4] = {0, 1, 2, 3};
  for (int y = 0; y < image.height; ++y) {
    byteRow(image, y, kRGBA, image.channels, row);
    png_write_row(w.png, row);
  }
  png_write_end(w.png, w.info);
  return true;
}

}  // namespace

ErrorCode pngSave(const char* path, const ImgFloatImage& image) {
  std::vector<uint8_t> row(size_t(image.width) * size_t(image.channels));
  OutputFile file("pngSave", path);
  if (!file.get()) return file.openError();
  PngWriter writer;
  const bool encoded = encode(writer, file.get(), image, row.data());
  return file.finish(encoded ? nullptr : writer.message);
}
