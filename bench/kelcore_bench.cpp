/*
 * Times the archive's writing, reading and stream round trip, and a UTF-8 conversion there and
 * back. One routine writes the records for all three archive runs, and the read loop must take the
 * fields in that same order. The read and save runs fill their source once, untimed.
 */
#include "sdk/kelcore/quick_archive.h"
#include "sdk/kelcore/text.h"
#include "sdk/kelcore/transform_components.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

using KelNyraCore::QuickArchive;

// A scene-model-like record stream: version words, floats, strings and transforms.
static void writeRecords(QuickArchive& a, int count) {
  const NUtils::Transform t(1);
  for (int i = 0; i < count; ++i) {
    a.writeUInt(0x00010000);
    a.writeFloat(static_cast<float>(i));
    a.writeInt(i);
    a.writeString("material_layer_name");
    a.writeTransform(t);
  }
}

static void BM_ArchiveWriteRecords(benchmark::State& state) {
  for (auto _ : state) {
    QuickArchive a(1);
    writeRecords(a, 1000);
    benchmark::DoNotOptimize(a.getWriteCursor());
  }
  // One record counts 83 bytes: three 4-byte numbers, a 4-byte length with the 19 characters of
  // the name, and 48 for the transform.
  state.SetBytesProcessed(state.iterations() * 1000 * (4 + 4 + 4 + 4 + 19 + 48));
}
BENCHMARK(BM_ArchiveWriteRecords);

static void BM_ArchiveReadRecords(benchmark::State& state) {
  QuickArchive source(1);
  writeRecords(source, 1000);
  for (auto _ : state) {
    // Reading moves through the archive, so each pass starts from a fresh copy; the copy is part
    // of the timed work.
    QuickArchive a = source;
    unsigned u;
    float f;
    int i;
    std::string s;
    NUtils::Transform t;
    for (int k = 0; k < 1000; ++k) {
      a.readUInt(u);
      a.readFloat(f);
      a.readInt(i);
      a.readString(s);
      a.readTransform(t);
    }
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(state.iterations() * 1000 * (4 + 4 + 4 + 4 + 19 + 48));
}
BENCHMARK(BM_ArchiveReadRecords);

static void BM_ArchiveSaveLoad(benchmark::State& state) {
  QuickArchive source(1);
  writeRecords(source, 1000);
  for (auto _ : state) {
    std::stringstream stream;
    source.save(stream);
    QuickArchive a(0u);
    benchmark::DoNotOptimize(a.load(stream));
  }
  state.SetBytesProcessed(state.iterations() * (4 + int64_t{source.blockCount()} * QuickArchive::kBlockSize));
}
BENCHMARK(BM_ArchiveSaveLoad);

static void BM_Utf8RoundTrip(benchmark::State& state) {
  // The accented letters take two UTF-8 bytes each and the emoji four, so multi-byte sequences are
  // converted as well as plain ASCII.
  const std::wstring text = L"Sc\u00e8ne/mat\u00e9riau_\U0001F600_layer_0123456789";
  for (auto _ : state) {
    benchmark::DoNotOptimize(KelNyraCore::utf8ToWString(KelNyraCore::wstringToUtf8(text)));
  }
}
BENCHMARK(BM_Utf8RoundTrip);

BENCHMARK_MAIN();
