/*
 * Reads and writes an ordered material list as an eight-byte header followed by an archive of
 * records, and turns such a file into XML text. Loading checks the header, chooses the archive's
 * source by version, then creates each material from its type id and lets it read its own fields.
 * The functions that take a path wrap the stream functions save and load. getXml loads into a
 * local KavMatFile, so the list of the object it is called on stays as it was.
 */
#include "scene/materials/kavmat_file.h"

#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <sstream>

#include "scene/input_file.h"
#include "scene/materials/material_assets.h"
#include "scene/scene_xml_writer.h"
#include "sdk/plugman/advanced_plugin_manager.h"

namespace KelNyraCore {

namespace {

// Kept in the upper half of the version word: load takes word >> 16 and wants the lower half to be
// 0, so version 3 is stored as the bytes 00 00 03 00.
constexpr unsigned kVersion = 3;
constexpr unsigned kMinRecordBytes = 8;  // a type id and a version word

// Combines the bytes by shifting, so neither the host's byte order nor the alignment of p matters;
// p must point to four readable bytes.
unsigned littleEndian(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8 | static_cast<unsigned>(p[2]) << 16 |
           static_cast<unsigned>(p[3]) << 24;
}

void putLittleEndian(std::ostream& out, unsigned v) {
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
    out.write(bytes, 4);
}

// Every byte from the stream's position to its end; none when there are more than an archive holds.
std::optional<std::string> rest(std::istream& in) {
    std::string bytes;
    char chunk[65536];
    // The last, partial chunk makes read fail but leaves its size in gcount, so the second test is
    // what keeps those bytes.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        if (bytes.size() + static_cast<std::size_t>(in.gcount()) > std::numeric_limits<unsigned>::max())
            return std::nullopt;
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

} // namespace

void normalizeLineEnds(std::string& bytes) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Only a carriage return directly before a line feed is dropped, and the output is not
        // scanned again: CR CR LF becomes CR LF. Since out never passes i, the string can be
        // rewritten in place.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        bytes[out++] = bytes[i];
    }
    bytes.resize(out);
}

bool KavMatFile::save(std::ostream& out) {
    if (materials.empty()) return false;
    QuickArchive archive(1);
    // Records are gathered in the archive first; out is untouched until all have succeeded, so a
    // bad entry late in the list cannot leave a header without records.
    for (const auto& m : materials) {
        if (!m) return false;
        archive.writeInt(m->getTypeId());
        if (!m->write(archive)) return false;
    }
    putLittleEndian(out, makeVersionWord(0, kVersion));
    putLittleEndian(out, getCount());
    archive.save(out);
    return true;
}

bool KavMatFile::load(std::istream& in) {
    unsigned char header[8];
    if (!in.read(reinterpret_cast<char*>(header), 8)) return false;
    const unsigned word = littleEndian(header), count = littleEndian(header + 4);
    if (count == 0 || (word & 0xFFFF) != 0) return false;

    QuickArchive archive(0);
    std::string bytes;  // holds the content of versions 1 and 2 while the archive reads it
    switch (word >> 16) {
    case 3:
        if (!archive.load(in)) return false;
        break;
    case 1:
    case 2: {
        auto content = rest(in);
        if (!content) return false;
        bytes = std::move(*content);
        // Must run before the archive is built, because it shortens the bytes whose address and
        // length the archive is given.
        if ((word >> 16) == 1) normalizeLineEnds(bytes);
        archive = QuickArchive(bytes.data(), static_cast<unsigned>(bytes.size()));
        break;
    }
    default: return false;
    }
    // Keeps a damaged count from driving the reserve below. Dividing the bytes left avoids the
    // wrap of count * 8, which for a count of 0x20000000 would be 0 in 32 bits.
    if (count > archiveBytesLeft(archive) / kMinRecordBytes) return false;

    std::vector<std::shared_ptr<BaseMaterial>> read;
    read.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        unsigned typeId = 0;
        archive.readUInt(typeId);
        // Checked before createMaterial, since typeId means nothing after a failed read.
        if (archiveFailed(archive)) return false;
        auto m = createMaterial(static_cast<int>(typeId));
        if (!m) return false;
        if (!m->read(archive) || archiveFailed(archive)) return false;
        read.push_back(std::move(m));
    }
    // The member is replaced only here, so each earlier return leaves the old list in place.
    materials = std::move(read);
    return true;
}

bool KavMatFile::addMaterial(const std::shared_ptr<BaseMaterial>& material) {
    materials.push_back(material);
    return true;
}

bool KavMatFile::getMaterial(unsigned index, std::shared_ptr<BaseMaterial>& out) const {
    if (index >= getCount()) return false;
    out = materials[index];
    return true;
}

int KavMatFile::indexOfName(const std::wstring& name) const {
    for (std::size_t i = 0; i < materials.size(); ++i)
        if (materials[i] && compareNoCase(materials[i]->name, name) == 0) return static_cast<int>(i);
    return -1;
}

bool KavMatFile::findMaterial(const std::wstring& name, std::shared_ptr<BaseMaterial>& out) const {
    const int i = indexOfName(name);
    if (i < 0) return false;
    out = materials[static_cast<std::size_t>(i)];
    return true;
}

bool KavMatFile::getMaterialNames(std::vector<std::wstring>& names) const {
    // An empty entry still adds a name, which keeps the added names in step with the material
    // indexes. Names already in the vector stay in front.
    for (const auto& m : materials) names.push_back(m ? m->name : std::wstring());
    return true;
}

bool KavMatFile::saveToFile(const std::wstring& path) {
    const auto name = files::systemPath(path);
    if (!name) return false;
    std::ofstream out(*name, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out.is_open()) return false;
    const bool saved = save(out);
    // Closing flushes what is still buffered, so a write error may first show here; fail() is
    // therefore asked after it.
    out.close();
    return saved && !out.fail();
}

bool KavMatFile::loadFromFile(const std::wstring& path) {
    files::InputFile file(path);
    if (!file.isOpen() || file.size() > std::numeric_limits<unsigned>::max()) return false;
    std::string bytes;
    try {
        bytes.resize(static_cast<std::size_t>(file.size()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Cuts the buffer to the count actually read, so a short read does not leave filler zeros for
    // load to take as content.
    bytes.resize(file.read(bytes.data(), bytes.size()));
    std::istringstream in(std::move(bytes), std::ios::binary);
    return load(in);
}

std::wstring KavMatFile::getXml(const std::wstring& path) {
    KavMatFile file;
    if (!file.loadFromFile(path)) {
        const auto text = files::textInsteadOfRecord(path, "material");
        return text ? utf8ToWString(*text) : std::wstring();
    }
    std::wostringstream stream;
    SceneXMLWriter writer(&stream);
    writer.beginDocument(std::wstring(L"kavmat"));
    std::shared_ptr<BaseMaterial> m;
    for (unsigned i = 0; i < file.getCount(); ++i)
        if (file.getMaterial(i, m)) writeMaterialAssets(&writer, m);
    writer.endDocument();
    return stream.str();
}

std::wstring kavmatToXml(const std::wstring& path) { return KavMatFile().getXml(path); }

std::ios::openmode getKavmatOpenMode(const std::wstring& path) {
    files::InputFile file(path);
    unsigned char header[8] = {};
    // Four bytes are enough to decide: a file of just 00 00 01 00 counts as version 1, while a
    // shorter one that opens gives binary.
    if (!file.isOpen() || (file.read(reinterpret_cast<char*>(header), 8) >= 4 && littleEndian(header) == 1u << 16))
        return std::ios::in;
    return std::ios::in | std::ios::binary;
}

bool hasKavmatExtension(const std::wstring& path) { return files::hasExtension(path, L"kavmat"); }

std::optional<std::wstring> getKavmatXml(const std::wstring& path) {
    return files::convertedFile(path, L"kavmat", kavmatToXml);
}

} // namespace KelNyraCore
