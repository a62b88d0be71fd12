// The scene stream of a distributed-rendering job: the full scene XML in pieces and the asset
// pack, as one archive file, and the temporary folder the scripts name for it.
#pragma once

#include <string>
#include <vector>

#include "sdk/kelcore/serializable.h"

namespace KelNyraCore {

// The scripts' temporary folder (Kelvan.kavtools.getTempDir), asked once and kept; the caller
// holds the interpreter lock. An empty answer is not kept.
std::wstring getDRTempDir();
// Forgets the kept folder (a slave's job has ended, whose clean-up may remove it; tests).
void resetDRTempDir();
// The file name in the temporary folder; empty, with a trace line, while the scripts name no folder,
// so that no job file lands in the root folder.
std::wstring drTempPath(const wchar_t* name);

class DRPackFile : public KelvanSerializable {
 public:
  ~DRPackFile() override = default;
  bool write(QuickArchive& archive) override;
  bool read(QuickArchive& archive) override;
};

class XMLDRScene : public KelvanSerializable {
 public:
  // The slave's form: read() writes the received scene XML to scenePath.
  explicit XMLDRScene(const std::wstring& scenePath);
  // The client's form: write() sends these XML scene files, in order.
  explicit XMLDRScene(const std::vector<std::wstring>& xmlFiles);
  ~XMLDRScene() override = default;

  bool write(QuickArchive& archive) override;
  bool read(QuickArchive& archive) override;
  virtual bool SaveToFile(const std::wstring& path);
  // True only when the file loaded and both records were read.
  virtual bool LoadFromFile(const std::wstring& path);

  const std::wstring& getScenePath() const { return scenePath; }

 private:
  std::wstring scenePath;
  std::vector<std::wstring> xmlFiles;
  DRPackFile packFile;
};

}  // namespace KelNyraCore
