// Writing a float image to a file in the format its suffix names.
#pragma once

#include <string>

#include "imagelib/imgsave.h"  // imageByte, ImgFloatImage
#include "sdk/utils/errorcode.h"

namespace NUtils {

// The suffix of a path without its dot, lower-cased ASCII; empty when the file name has none.
std::string imageFileSuffix(const char* path);

// True for the suffixes ImageFileSave writes: png, bmp, tga, hdr, sgi, rgb, rgba, jpg, jpeg, exr,
// pic, tif, tiff and nrimg.
bool isSavedImageSuffix(const std::string& suffix);

// One image file saved under a temporary name in its target's folder and renamed over the target
// once it is whole, so that a save that fails leaves no file and an existing target as it was.
// The format is the one the target's suffix names: .nrimg here, every other suffix through the
// image library's SaveImageFile. EXR and .nrimg keep the floats; the others take what their
// format holds (8 bits a component, RGBE for hdr, floats for tif). The colour is stored as given,
// beside its alpha (never divided by it). The image's rows are read a band at a time.
class ImageFileSave {
 public:
  explicit ImageFileSave(std::string target) : target_(std::move(target)) {}
  // Removes the temporary file unless it was renamed over the target.
  ~ImageFileSave();
  ImageFileSave(const ImageFileSave&) = delete;
  ImageFileSave& operator=(const ImageFileSave&) = delete;

  const std::string& target() const { return target_; }
  // Whether the target can take the file, before anything is written: a suffix saved here, and
  // no folder, other file that is not a regular one or file this process may not write in its
  // place. A file replaced keeps its permissions; a link to a regular file is saved through (the
  // file it names is replaced).
  ErrorCode check();
  // Writes the image (width x height pixels of 3 or 4 floats) into a new temporary file beside
  // the target (checking the target first when check has not run); the file is removed again
  // when the write fails.
  ErrorCode write(const ImgFloatImage& image);
  // Renames the file written over the target. An unknown suffix or a failed write or rename
  // answers an error with a message (the system's reason for a file).
  ErrorCode commit();

 private:
  void removeTemporary();

  std::string target_;
  std::string saved_;      // the file replaced: the target, or the regular file its link names
  std::string temporary_;  // the file written, until it is renamed or removed
  int mode_ = -1;          // the permissions of the file replaced, -1 for a new one
  bool checked_ = false;
};

}  // namespace NUtils
