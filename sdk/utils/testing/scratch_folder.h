// Test helper: a fresh folder under /tmp for a test's files, removed with all it holds at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace NUtils::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/nyra_test_XXXXXX";
    if (::mkdtemp(pattern)) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder; empty when it could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace NUtils::testing
