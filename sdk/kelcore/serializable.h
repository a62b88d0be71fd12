// The base of every archived record of the scene model, and the version word that starts each one.
#pragma once

#include "sdk/kelcore/quick_archive.h"

namespace KelNyraCore {

// The first value of every record, written with writeUInt: the low 16 bits hold a mark that readers
// check (always 0), the high 16 bits the version of the record's layout.
constexpr unsigned makeVersionWord(unsigned short low, unsigned high) { return low | (high << 16); }
constexpr unsigned versionLowWord(unsigned word) { return word & 0xFFFFu; }
constexpr unsigned versionHighWord(unsigned word) { return word >> 16; }

class KelvanSerializable {
 public:
  virtual ~KelvanSerializable() = default;
  virtual bool write(QuickArchive& archive) = 0;
  virtual bool read(QuickArchive& archive) = 0;
};

}  // namespace KelNyraCore
