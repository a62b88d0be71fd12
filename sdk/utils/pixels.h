// Packed output pixel formats and the routines that store one pixel in them.
//
// A format code's hundreds digit is the layout (1 one component, 2 colour, 3 colour and alpha),
// its units digit the component kind (0 8-bit, 1 16-bit, 3 float for colour layouts; 0 8-bit,
// 1 16-bit, 2 32-bit integer, 4 float for one component). Codes 103, 202 and 302 have a size but no
// store routine writes them.
#pragma once

namespace NUtils {

enum OutputPixelFormat {
  kPixelMono8 = 100,
  kPixelMono16 = 101,
  kPixelMonoInt = 102,
  kPixelMono16Other = 103,
  kPixelMonoFloat = 104,
  kPixelRGB8 = 200,
  kPixelRGB16 = 201,
  kPixelRGB16Other = 202,
  kPixelRGBFloat = 203,
  kPixelRGBA8 = 300,
  kPixelRGBA16 = 301,
  kPixelRGBA16Other = 302,
  kPixelRGBAFloat = 303,
};

// Bytes per pixel of a format; 0 for an unknown code.
int pixelFormatSize(int format);

// 8-bit and 16-bit quantisation of [0, 1]: floor(v * 256) and floor(v * 65536), clamped.
unsigned char quantize8(float v);
unsigned short quantize16(float v);

// The pseudo-colour of an integer id: bits 0, 3, 6, ... make red, 1, 4, 7, ... green, 2, 5, 8, ...
// blue, most significant first, so neighbouring ids get distant colours.
void idColor(int id, float rgb[3]);

// Each writes pixel index of a packed buffer (at byte index * pixelFormatSize(format)). alpha is
// used by the four-component formats; swapRB exchanges red and blue in the integer colour formats.
// Formats a source does not map to, and unknown codes, leave the buffer untouched.
void storePixelFromFloat(void* buffer, int format, int index, float value, float alpha, bool swapRB);
void storePixelFromFloat2(void* buffer, int format, int index, const float xy[2], float alpha, bool swapRB);
void storePixelFromInt(void* buffer, int format, int index, int value, float alpha, bool swapRB);
void storePixelFromColor(void* buffer, int format, int index, const float rgb[3], float alpha, bool swapRB);

}  // namespace NUtils
