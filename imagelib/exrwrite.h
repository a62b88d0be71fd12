// Writing OpenEXR files from a row source, with process-wide output settings and a text of extra
// header attributes ("name=value;..." typed by how each value is written).
#pragma once

#include <string>

#include "sdk/utils/errorcode.h"

#include <OpenEXR/ImfForward.h>

// Where the writer takes its pixels from.
class ImageRowSource {
 public:
  virtual ~ImageRowSource() = default;
  virtual int getWidth() = 0;
  virtual int getHeight() = 0;
  // Fills buffer with the pixels of rect (left, top, right, bottom) as red, green, blue and alpha
  // floats, rows rowStride bytes apart; 0 on failure.
  virtual int readRect(int colorChannel, int alphaChannel, const int* rect, int format, int rowStride,
                       float* buffer, int, int, int) = 0;
};

struct EXRWriteSettings {
  int bitsPerChannel = 32;  // 32: float channels, anything else: half
  int compression = 0;      // 1 none, 2 RLE, 3 ZIPS, 4 ZIP, 5 PIZ, 6 PXR24, other: ZIP
  bool writeCamera = false;
  float cameraTransform[16] = {};
  int cameraProjection = 0;
  float cameraAperture = 0, cameraFov = 0, cameraTargetDistance = 0, cameraNearRange = 0, cameraFarRange = 0,
        cameraNearClip = 0, cameraFarClip = 0, cameraFocalLength = 0, cameraFNumber = 0;
  std::string extraAttributes;
};

// The settings every write reads at its start.
EXRWriteSettings& exrWriteSettings();

// Writes the source's image to path. Every failure answers code 7: with the path and the
// system's reason for a file that cannot be created or written, or the library's text for what
// it refuses; a row the source cannot give with no message (the rows before it stay written).
// Memory that runs out answers code 4.
NUtils::ErrorCode WriteEXRFile(const char* path, ImageRowSource* source, int colorChannel, int alphaChannel);
NUtils::ErrorCode WriteEXRExtraAttributes(Imf::Header& header, char* text);

bool ParseInt(const char* text, int* out);
bool ParseFloat(const char* text, float* out);
