// Helpers shared by the scene-model tests: archive bytes, golden files, truncated archives.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/sdk_deps.h"

namespace KelNyraCore::test {

// The bytes written to an archive so far.
inline std::vector<unsigned char> archiveBytes(QuickArchive& a) {
    std::vector<unsigned char> out;
    const unsigned n = a.getWriteCursor();
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>((*a.getBlock(i / 4096))[i % 4096]));
    return out;
}

// The bytes a record writes into a fresh archive; a refused write fails the test.
inline std::vector<unsigned char> bytesOf(KelvanSerializable& record) {
    QuickArchive a(1);
    EXPECT_TRUE(record.write(a));
    return archiveBytes(a);
}

// A record equals neither an empty pointer nor a record of any other listed type id of its
// family (`make` gives a record for a type id).
template <typename Record, typename Cases, typename Make>
void expectUnequalToOtherTypes(const std::shared_ptr<Record>& record, const Cases& cases, Make make) {
    EXPECT_FALSE(record->isEqual(nullptr));
    for (const auto& other : cases) {
        if (other.typeId != record->getTypeId()) {
            EXPECT_FALSE(record->isEqual(make(other.typeId))) << other.typeId;
        }
    }
}

// A record as a factory makes it: its type id, plug-in type and category.
template <typename Record>
void expectKind(Record& record, int typeId, const std::wstring& plugin, const std::wstring& category) {
    EXPECT_EQ(record.getTypeId(), typeId);
    EXPECT_EQ(record.getPluginType(), plugin) << typeId;
    EXPECT_EQ(record.getCategory(), category) << typeId;
}

inline QuickArchive archiveOf(const std::vector<unsigned char>& bytes) {
    return QuickArchive(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

// An archive of the record with its version word replaced by `word`.
inline QuickArchive archiveWithWord(std::vector<unsigned char> record, const std::vector<unsigned char>& word) {
    std::copy(word.begin(), word.end(), record.begin());
    return archiveOf(record);
}

// The record under two version words it does not take: one version above its own, and with a
// family mark in the low half of the word.
inline std::vector<std::vector<unsigned char>> withRefusedVersionWords(const std::vector<unsigned char>& record) {
    auto above = record;
    above[2] = static_cast<unsigned char>(record[2] + 1);
    auto marked = record;
    marked[0] = 1;
    return {above, marked};
}

// An archive whose last block ends right after the first `keep` bytes of the record: a reader
// positioned at the record (after readBytes of the padding) runs past the end of the archive.
struct TruncatedArchive {
    QuickArchive archive;
    unsigned padding;
};

inline TruncatedArchive truncatedAfter(const std::vector<unsigned char>& record, unsigned keep) {
    const unsigned block = 4096;
    std::vector<unsigned char> bytes(block - keep, 0);
    bytes.insert(bytes.end(), record.begin(), record.begin() + keep);
    TruncatedArchive t{archiveOf(bytes), block - keep};
    std::vector<char> skip(t.padding);
    t.archive.readBytes(skip.data(), t.padding);
    return t;
}

inline bool readsFrom(KelvanSerializable& record, QuickArchive& a) { return record.read(a); }
template <typename T>
bool readsFrom(const std::shared_ptr<T>& record, QuickArchive& a) {
    return record->read(a);
}

// A record cut short by the archive's end after each of `keeps` bytes (those below its length) is
// refused; `make` gives the fresh record (an object or a shared pointer) each cut is read into.
template <typename Make>
void expectRefusedWhenCut(const std::vector<unsigned char>& bytes, std::initializer_list<unsigned> keeps, Make make) {
    for (unsigned keep : keeps) {
        if (keep >= bytes.size()) continue;
        auto t = truncatedAfter(bytes, keep);
        auto record = make();
        EXPECT_FALSE(readsFrom(record, t.archive)) << "kept " << keep << " of " << bytes.size();
    }
}

inline std::string sourcePath(const std::string& relative) {
    const char* root = std::getenv("NYRA_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

inline std::wstring readGolden(const std::string& relative) {
    std::ifstream in(sourcePath(relative), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return utf8ToWString(ss.str());
}

} // namespace KelNyraCore::test
