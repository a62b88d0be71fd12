/*
 * Loads an image file into an image library buffer and forwards lookups to it. The buffer pointer
 * is the only state: null means no image, and load sets it only after every step has succeeded.
 * The colour lookups and the range need an image, so callers check for emptiness first.
 */
#include "core/shading/bitmap_image.h"

#include <vector>

#include "core/assets.h"
#include "imagelib/buffers.h"

namespace NUtils {

BitmapImage::BitmapImage() = default;
// Defined here because destroying the unique_ptr needs the full buffer type, which the header only
// declares.
BitmapImage::~BitmapImage() = default;

void BitmapImage::clear() { image.reset(); }

bool BitmapImage::load(const std::string& path, std::string* why) {
  // Dropping the old image first means a failed load leaves none, not a stale one.
  image.reset();
  if (path.empty()) return false;
  const std::string resolved = checkAssetPath(path, nullptr);
  // Points into the resolved string, which must therefore outlive the uses below.
  const char* file = resolved.c_str();
  std::unique_ptr<BmpFloatBuf> buffer(newBitmapBuffer(nullptr, nullptr, file));
  if (!buffer) {
    if (why) *why = "no image buffer for the file";
    return false;
  }
  const ErrorCode error = buffer->loadFile(file, nullptr, nullptr, 0, 0);
  if (error.error() || buffer->getWidth() <= 0 || buffer->getHeight() <= 0) {
    if (why) {
      char text[512] = "the image is empty";
      if (error.error()) error.getErrorString(text, sizeof text);
      *why = text;
    }
    return false;
  }
  buffer->initMipLevels();
  image = std::move(buffer);
  return true;
}

AColor BitmapImage::nearest(const float* uv, int tileMode) const { return image->lookupNearest(uv, tileMode); }
AColor BitmapImage::bilinear(const float* uv, int tileMode) const { return image->lookupFiltered(uv, tileMode); }
AColor BitmapImage::mip(const float* uv, const float* footprint, int tileMode) const {
  return image->lookupMip(uv, footprint, tileMode);
}
void BitmapImage::range(AColor& low, AColor& high) const { image->getRange(low, high); }
// Unlike the lookups, the sizes accept a missing image and report 0.
int BitmapImage::width() const { return image ? image->getWidth() : 0; }
int BitmapImage::height() const { return image ? image->getHeight() : 0; }

}  // namespace NUtils
