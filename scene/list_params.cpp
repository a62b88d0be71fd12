/*
 * Writes vector and int lists to the scene archive and reads them back, and answers nested-list
 * queries for strings, pairs and materials. A record is parsed into locals and applied after its
 * last check, so a refused one changes nothing. In the pair and material lists the outermost
 * openList() selects an entry, the getters then take 0 or 1 as a position within it, and
 * closeList() steps back out.
 */
#include "scene/list_params.h"

#include <cstring>
#include <utility>

namespace KelNyraCore {

// The old count is taken before the base resizes, as a shrink may leave stale values behind: going
// from 1 to 3 clears elements 1 and 2.
template <class Base, typename T>
void SerialListParam<Base, T>::setCount(int n) {
    const int old = this->count();
    Base::setCount(n);
    for (int i = old; i < this->count(); ++i) (*this)[i] = T{};
}

template <class Base, typename T>
bool SerialListParam<Base, T>::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 1));
    const unsigned n = static_cast<unsigned>(size());
    a.writeSize(n);
    a.writeSize(static_cast<unsigned>(sizeof(T)));
    std::vector<char> bytes(static_cast<size_t>(n) * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), data(), bytes.size());
    a.writeBlob(bytes.data(), static_cast<unsigned>(bytes.size()));
    a.writeString(name);
    return true;
}

template <class Base, typename T>
bool SerialListParam<Base, T>::read(QuickArchive& a) {
    unsigned word = 0, n = 0, elementSize = 0;
    a.readUInt(word);
    if (a.failed() || versionLowWord(word) != 0 || versionHighWord(word) != 1) return false;
    a.readSize(n);
    a.readSize(elementSize);
    if (a.failed() || elementSize != sizeof(T)) return false;
    // The blob's length word and bytes must fit in what the archive holds.
    const unsigned left = archiveBytesLeft(a);
    // Testing left first keeps left - 4 from wrapping, and dividing avoids a product that
    // overflows. With 20 bytes left, at most (20 - 4) / 4 = 4 ints pass, so the buffer below is
    // bounded by the archive.
    if (left < 4 || n > (left - 4) / sizeof(T)) return false;
    const unsigned expected = static_cast<unsigned>(n * sizeof(T));
    std::vector<char> bytes(expected);
    const unsigned stored = a.readBlob(bytes.data(), expected, false);
    if (a.failed() || stored != expected) return false;
    std::string storedName;
    a.readString(storedName);
    if (a.failed()) return false;
    // The copy below fills each element, so the base resize without zeroing is enough.
    Base::setCount(static_cast<int>(n));
    if (expected) std::memcpy(static_cast<void*>(data()), bytes.data(), expected);
    name = std::move(storedName);
    return true;
}

static_assert(sizeof(NUtils::Vector) == 12, "vector elements are archived as three floats");
// The member bodies live in this file, so another element type needs its own instantiation here to
// link.
template class SerialListParam<NUtils::DefVectorListParam, NUtils::Vector>;
template class SerialListParam<NUtils::DefIntListParam, int>;

// DefStringListParam

DefStringListParam::DefStringListParam(const std::string& n, const std::vector<std::wstring>& texts) : name(n) {
    strings.reserve(texts.size());
    for (const auto& t : texts) strings.push_back(wstringToUtf8(t));
}

// The pointer leads into the stored string and may dangle once another string is added.
const char* DefStringListParam::getString(int index, double) {
    if (index < 0 || static_cast<size_t>(index) >= strings.size()) return nullptr;
    return strings[static_cast<size_t>(index)].c_str();
}

// DefPluginPairListParam

namespace {

// Bytes outside A-Z compare exactly, so accented UTF-8 letters must match in case.
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

PluginBase* DefPluginPairListParam::findPlugin(const std::string& pairName) const {
    for (const auto& p : pairs) {
        if (equalsIgnoringAsciiCase(p.name, pairName)) return p.plugin;
    }
    return nullptr;
}

int DefPluginPairListParam::getCount(double) {
    if (depth == 0) return static_cast<int>(pairs.size());
    if (depth == 1) return 2;
    return -1;
}

// Only the outermost open selects a pair. The index is not checked here; currentValid() guards the
// getters instead.
int DefPluginPairListParam::openList(int index) {
    ++depth;
    if (depth == 1) {
        current = index;
        return 1;
    }
    return 0;
}

const char* DefPluginPairListParam::getString(int index, double) {
    if (depth == 1 && index == 0 && currentValid()) return pairs[static_cast<size_t>(current)].name.c_str();
    return nullptr;
}

PluginBase* DefPluginPairListParam::getObject(int index, double, const char**) {
    if (depth == 1 && index == 1 && currentValid()) return pairs[static_cast<size_t>(current)].plugin;
    return nullptr;
}

int DefPluginPairListParam::getType(int index, double) {
    if (depth == 0) return 12;
    if (depth == 1) {
        if (index == 0) return 9;
        if (index == 1) return 10;
    }
    return 10000;
}

// DefMultiMtlParam

int DefMultiMtlParam::addMaterial(PluginBase* material, int id) {
    if (!material || id < 0) return 0;
    entries.push_back({id, material});
    return 1;
}

int DefMultiMtlParam::getCount(double) {
    if (openLists.empty()) return static_cast<int>(entries.size());
    if (openLists.size() == 1) return 2;
    return -1;
}

int DefMultiMtlParam::openList(int index) {
    int result = 0;
    if (openLists.empty()) {
        current = index;
        result = OuterListHandle;
    }
    openLists.push_back(index);
    return result;
}

// The handle, not the depth, ends the selection: an inner close passes the 0 it got and keeps
// current.
void DefMultiMtlParam::closeList(int handle) {
    if (!openLists.empty()) openLists.pop_back();
    if (handle == OuterListHandle) current = -1;
}

// Returning -1 cannot be mistaken for an id, since addMaterial() refuses negative ones.
int DefMultiMtlParam::getInt(int index, double) {
    if (index == 0 && currentValid()) return entries[static_cast<size_t>(current)].id;
    return -1;
}

PluginBase* DefMultiMtlParam::getObject(int index, double, const char**) {
    if (index == 1 && currentValid()) return entries[static_cast<size_t>(current)].material;
    return nullptr;
}

} // namespace KelNyraCore
