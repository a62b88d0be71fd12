// JPEG files through libjpeg. Fatal library errors jump back to the reader or writer, never exit.
// Saved as RGB at quality 95 without chroma subsampling.
#include <cstdio>  // jpeglib.h needs FILE first
#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/formats/limits.h"
#include "imagelib/formats/writing.h"
#include "sdk/utils/input_file.h"

using NUtils::ErrorCode;

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf recovery;
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(err->recovery, 1);
}

void jpegMessage(j_common_ptr) {}

// Skips n bytes of the stdio source (its file in client_data). A skip past the end of the file
// refills once, with the library's fake end marker; the library's own skip would refill two
// bytes of it at a time, with a read each, for every byte of a marker length past the end.
void skipInput(j_decompress_ptr cinfo, long n) {
  jpeg_source_mgr* src = cinfo->src;
  if (n <= 0) return;
  if (size_t(n) <= src->bytes_in_buffer) {
    src->next_input_byte += n;
    src->bytes_in_buffer -= size_t(n);
    return;
  }
  n -= long(src->bytes_in_buffer);
  src->bytes_in_buffer = 0;
  std::fseek(static_cast<FILE*>(cinfo->client_data), n, SEEK_CUR);
  src->fill_input_buffer(cinfo);
}

struct JpegImage {
  int width = 0, height = 0, components = 0;
  bool adobe = false;
};

// A row handed to the caller: row index and samples.
using RowSink = void (*)(void* context, int y, const JSAMPLE* row, const JpegImage& img);

// Decodes header (and rows with a sink); returns an image error code. Only plain data in this frame.
int decode(jpeg_decompress_struct& cinfo, JpegError& err, FILE* file, bool load, JpegImage& img, void* context,
           RowSink rowSink, bool (*prepare)(void*, const JpegImage&)) {
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.output_message = jpegMessage;
  if (setjmp(err.recovery)) {
    jpeg_destroy_decompress(&cinfo);
    return 3;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  cinfo.client_data = file;
  cinfo.src->skip_input_data = skipInput;
  jpeg_read_header(&cinfo, TRUE);
  img.width = int(cinfo.image_width);
  img.height = int(cinfo.image_height);
  if (!load) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  if (!imageSizeAcceptable(img.width, img.height)) {
    jpeg_destroy_decompress(&cinfo);
    return 4;
  }
  // Huffman-coded scans take at least a bit per 8 x 8 block of the first component; a file far
  // shorter than that would have the library pad or zero-fill nearly every row of a large image:
  // damaged. The same bound holds for arithmetic coding, whose zero-filled scans decode as slowly.
  {
    const long here = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    if (here >= 0 && size >= 0 && int64_t(size) * 1024 < int64_t(img.width) * img.height) {
      jpeg_destroy_decompress(&cinfo);
      return 3;
    }
  }
  cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
  jpeg_start_decompress(&cinfo);
  img.components = cinfo.output_components;
  img.adobe = cinfo.saw_Adobe_marker;
  img.width = int(cinfo.output_width);
  img.height = int(cinfo.output_height);
  if (img.components != 1 && img.components != 3 && img.components != 4) {
    jpeg_destroy_decompress(&cinfo);
    return 3;
  }
  JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                 cinfo.output_width * JDIMENSION(img.components), 1);
  if (!prepare(context, img)) {
    jpeg_destroy_decompress(&cinfo);
    return 4;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    if (NUtils::readAborted()) {
      jpeg_destroy_decompress(&cinfo);
      return 2;
    }
    jpeg_read_scanlines(&cinfo, buffer, 1);
    rowSink(context, int(cinfo.output_scanline) - 1, buffer[0], img);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

bool prepareSink(void* context, const JpegImage& img) {
  auto* sink = static_cast<ImgBuffer*>(context);
  sink->setSize(img.width, img.height);
  return sink->allocate() != 0;
}

void storeRow(void* context, int y, const JSAMPLE* p, const JpegImage& img) {
  auto* sink = static_cast<ImgBuffer*>(context);
  for (int x = 0; x < img.width; ++x, p += img.components) {
    uint32_t r, g, b;
    if (img.components == 1) {
      r = g = b = p[0];
    } else if (img.components == 3) {
      r = p[0];
      g = p[1];
      b = p[2];
    } else {
      // CMYK; Adobe files store the inks inverted.
      uint32_t c = p[0], m = p[1], ye = p[2], k = p[3];
      if (!img.adobe) {
        c = 255 - c;
        m = 255 - m;
        ye = 255 - ye;
        k = 255 - k;
      }
      r = (c * k + 127) / 255;
      g = (m * k + 127) / 255;
      b = (ye * k + 127) / 255;
    }
    sink->setPixelPacked(x, y, 0xFF000000u | (r << 16) | (g << 8) | b);
  }
}

}  // namespace

ErrorCode jpegInfo(const char* path, ImgFileInfo* info) {
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  jpeg_decompress_struct cinfo;
  JpegError err;
  JpegImage img;
  int code = decode(cinfo, err, file, false, img, nullptr, nullptr, nullptr);
  if (code) return MakeImgError(code);
  if (info) {
    info->width = img.width;
    info->height = img.height;
    info->bitsPerPixel = 128;
    info->channels = 4;
    info->bytesPerPixel = 16;
  }
  return ErrorCode();
}

ErrorCode jpegLoad(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  if (!sink) return MakeImgError(6);
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  jpeg_decompress_struct cinfo;
  JpegError err;
  JpegImage img;
  int code = decode(cinfo, err, file, true, img, sink, storeRow, prepareSink);
  if (code) return MakeImgError(code);
  if (info) {
    info->width = img.width;
    info->height = img.height;
    info->bitsPerPixel = img.components * 8;
    info->channels = img.components;
    info->bytesPerPixel = img.components * 4;
  }
  return ErrorCode();
}

namespace {

// Encodes the image into file; false with the library's message on failure. Only plain data lives
// in this frame; row holds a row of 8-bit RGB samples (made from rows, which allocates nothing).
bool encode(jpeg_compress_struct& cinfo, JpegError& err, FILE* file, const ImgFloatImage& image, ImgRows& rows,
            uint8_t* row, char (&message)[JMSG_LENGTH_MAX]) {
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.output_message = jpegMessage;
  if (setjmp(err.recovery)) {
    (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), message);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(image.width);
  cinfo.image_height = JDIMENSION(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  for (int c = 0; c < cinfo.num_components; ++c)
    cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;  // 4:4:4
  jpeg_start_compress(&cinfo, TRUE);
  static const int kRGB[3] = {0, 1, 2};
  while (cinfo.next_scanline < cinfo.image_height) {
    byteRow(image, rows.row(int(cinfo.next_scanline)), kRGB, 3, row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

ErrorCode jpegSave(const char* path, const ImgFloatImage& image) {
  if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
    return imageTooLarge("jpegSave", "a JPEG file", image);
  std::vector<uint8_t> row(size_t(image.width) * 3);
  ImgRows rows(image);
  OutputFile file("jpegSave", path);
  if (!file.get()) return file.openError();
  jpeg_compress_struct cinfo;
  JpegError err;
  char message[JMSG_LENGTH_MAX] = {};
  const bool encoded = encode(cinfo, err, file.get(), image, rows, row.data(), message);
  return file.finish(encoded ? nullptr : message);
}
