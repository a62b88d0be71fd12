// libFuzzer targets for the scene model's readers of outside bytes: the archive's typed reads, the
// material file through getKavmatXml and the options file through getKavoptXml (a cut or damaged
// file is refused with files::DamagedFile).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "scene/input_file.h"
#include "scene/materials/kavmat_file.h"
#include "scene/options/kavopt_file.h"
#include "sdk/kelcore/quick_archive.h"
#include "sdk/kelcore/text.h"

namespace {

using KelNyraCore::QuickArchive;

[[maybe_unused]] std::wstring writeScratch(const uint8_t* data, size_t size, const char* extension) {
  static const std::string path = [extension] {
    const char* dir = std::getenv("FUZZ_SCRATCH_DIR");
    return std::string(dir ? dir : "/tmp") + "/nyra-fuzz-" + std::to_string(getpid()) + extension;
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  return KelNyraCore::utf8ToWString(path);
}

// The first byte gives how many of the following bytes are a program of typed reads; the rest is
// the archive they read. Every read must stay inside the archive's blocks.
[[maybe_unused]] void readArchive(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t ops = std::min<size_t>(data[0], size - 1);
  const uint8_t* program = data + 1;
  QuickArchive a(reinterpret_cast<const char*>(program + ops), static_cast<unsigned>(size - 1 - ops));
  char buffer[300];
  for (size_t i = 0; i < ops; i++) {
    const uint8_t op = program[i];
    switch (op % 18) {
      case 0: { char b; a.readByte(b); break; }
      case 1: { bool v; a.readBool(v); break; }
      case 2: { int v; a.readInt(v); break; }
      case 3: { unsigned v; a.readUInt(v); break; }
      case 4: { float v; a.readFloat(v); break; }
      case 5: { double v; a.readDouble(v); break; }
      case 6: { unsigned v; a.readSize(v); break; }
      case 7: { KelNyraCore::ArchiveRect r; a.readRect(r); break; }
      case 8: { NUtils::Vector v; a.readVector(v); break; }
      case 9: { NUtils::Color c; a.readColor(c); break; }
      case 10: { NUtils::AColor c; a.readAColor(c); break; }
      case 11: { NUtils::Matrix m; a.readMatrix(m); break; }
      case 12: { NUtils::Transform t; a.readTransform(t); break; }
      case 13: { NUtils::TraceTransform t; a.readTraceTransform(t); break; }
      case 14: a.readBytes(buffer, op % sizeof(buffer)); break;
      case 15: a.readBlob(buffer, op % sizeof(buffer), op & 1); break;
      case 16: { std::string s; a.readString(s); break; }
      case 17: { std::wstring s; a.readWString(s); break; }
    }
  }
  // The same bytes as a saved archive stream.
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  QuickArchive loaded(1);
  if (loaded.load(in)) {
    std::string s;
    loaded.readString(s);
  } else if (!loaded.failed() || loaded.blockCount() != 0) {
    std::abort();  // a refused stream leaves the archive empty and failed
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(FUZZ_TARGET_archive)
  readArchive(data, size);
#elif defined(FUZZ_TARGET_kavmat) || defined(FUZZ_TARGET_kavopt)
  // A file that is neither whole nor text is refused with the error naming it.
  try {
#if defined(FUZZ_TARGET_kavmat)
    std::optional<std::wstring> xml = KelNyraCore::getKavmatXml(writeScratch(data, size, ".kavmat"));
#else
    std::optional<std::wstring> xml = KelNyraCore::getKavoptXml(writeScratch(data, size, ".kavopt"));
#endif
    if (!xml) std::abort();
  } catch (const KelNyraCore::files::DamagedFile&) {
  }
#endif
  return 0;
}
