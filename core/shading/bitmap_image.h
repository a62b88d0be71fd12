// The image behind a "BitmapBuffer": an image file as the image library's mip-mapped buffer, kept
// apart from the shading headers.
#pragma once

#include <memory>
#include <string>

#include "sdk/math/color.h"

namespace NUtils {

class BmpFloatBuf;

class BitmapImage {
 public:
  BitmapImage();
  ~BitmapImage();
  BitmapImage(const BitmapImage&) = delete;
  BitmapImage& operator=(const BitmapImage&) = delete;

  // Loads the file (resolved against the asset search paths) with its mip levels; false, and no
  // image, when it cannot be read, with the reason in why when given.
  bool load(const std::string& path, std::string* why = nullptr);
  void clear();
  bool empty() const { return !image; }

  AColor nearest(const float* uv, int tileMode) const;
  AColor bilinear(const float* uv, int tileMode) const;
  AColor mip(const float* uv, const float* footprint, int tileMode) const;
  void range(AColor& low, AColor& high) const;
  int width() const;
  int height() const;

 private:
  std::unique_ptr<BmpFloatBuf> image;
};

}  // namespace NUtils
