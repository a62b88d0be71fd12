// Writing a float image to a file in the format its suffix names.
#pragma once

#include <string>

#include "imagelib/imgsave.h"  // imageByte
#include "sdk/utils/errorcode.h"

namespace NUtils {

// The suffix of a path without its dot, lower-cased ASCII; empty when the file name has none.
std::string imageFileSuffix(const char* path);

// True for the suffixes saveImageFile writes: png, bmp, tga, hdr, sgi, rgb, rgba, jpg, jpeg, exr,
// pic, tif, tiff and nrimg.
bool isSavedImageSuffix(const std::string& suffix);

// Writes width x height pixels of `channels` floats (3: RGB, 4: RGBA), rows top to bottom: .nrimg
// here, every other suffix through the image library's SaveImageFile. EXR and .nrimg keep the
// floats; the others take what their format holds (8 bits a component, RGBE for hdr, floats for
// tif). The colour is stored as the frame buffer holds it, beside its alpha (never divided by it).
// An unknown suffix or a failed write answers an error with a message.
ErrorCode saveImageFile(const char* path, int width, int height, int channels, const float* pixels);

}  // namespace NUtils
