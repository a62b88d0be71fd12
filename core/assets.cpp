/*
 * Looks for a readable file by testing one candidate path after another and copies the first that
 * fits over the caller's buffer. The buffer is written only on success, so a failed search leaves
 * the caller's path intact. The search works on its own copy of the path, which the file name view
 * points into.
 */
#include "core/assets.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

bool readableFile(const std::string& path) {
  return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

bool store(const std::string& found, char* path, int size) {
  // The terminating NUL needs a byte too: a path of 12 characters takes a buffer of 13.
  if (found.size() + 1 > size_t(size)) return false;
  std::memcpy(path, found.c_str(), found.size() + 1);
  return true;
}

}  // namespace

bool checkAssetPath(char* path, int size, ProgressCallback* progress) {
  if (!path || size <= 0) return false;
  std::string given(path, strnlen(path, size_t(size)));
  if (given.empty()) return false;
  if (readableFile(given)) return true;
  std::string_view name(given);
  size_t slash = name.rfind('/');
  std::string_view fileName = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const char* env = std::getenv("NYRA_ASSET_PATH");
  std::string_view folders = env ? env : "";
  while (!folders.empty()) {
    size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    // Steps past the colon before the empty check, so "a::b" yields a, an empty entry that is
    // skipped, and b.
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty()) continue;
    if (folder.back() != '/') folder += '/';
    if (given[0] != '/' && readableFile(folder + given) && store(folder + given, path, size)) return true;
    if (!fileName.empty() && readableFile(folder + std::string(fileName)) &&
        store(folder + std::string(fileName), path, size))
      return true;
  }
  if (progress) progress->logDetail("Asset \"%s\" not found in the asset search paths", given.c_str());
  return false;
}

}  // namespace NUtils
