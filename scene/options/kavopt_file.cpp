/*
 * Moves an options record between memory and a file of archive blocks, and turns such a file into
 * an XML document. Saving archives first and opens the file afterwards; loading takes the whole
 * file into memory before the record reads itself. The conversion builds on load and falls back to
 * the file's own text, with the extension test in front for scripts.
 */
#include "scene/options/kavopt_file.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <vector>

#include "scene/input_file.h"
#include "scene/options/all_options.h"
#include "scene/scene_xml_writer.h"
#include "sdk/plugman/advanced_plugin_manager.h"

namespace KelNyraCore {

using files::InputFile;
using files::systemPath;
using files::textUpToZero;

bool KavOptFile::save(KelvanSerializable& record, const std::wstring& path) {
    QuickArchive archive(1);
    // Comes before the open below, which truncates: a record that refuses must leave an existing
    // file as it was.
    if (!record.write(archive)) return false;
    const auto name = systemPath(path);
    if (!name) return false;
    std::ofstream out(*name, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out.is_open()) return false;
    for (unsigned i = 0; i < archive.blockCount(); ++i) {
        out.write(archive.getBlock(i)->data(), QuickArchive::kBlockSize);
        // The position must match after each block, so 8192 after the second.
        const std::streamoff expected = static_cast<std::streamoff>(i + 1) * QuickArchive::kBlockSize;
        if (!out || static_cast<std::streamoff>(out.tellp()) != expected) return false;
    }
    // Closing flushes what is still buffered, so a write error may appear only now; the state is
    // therefore tested afterwards.
    out.close();
    return !out.fail();
}

bool KavOptFile::load(KelvanSerializable& record, const std::wstring& path) {
    InputFile file(path);
    if (!file.isOpen()) return false;
    const std::uint64_t length = file.size();
    // An archive holds at most 2^32 - 1 bytes.
    if (length == 0 || length > std::numeric_limits<unsigned>::max()) return false;
    std::vector<char> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A file that shrank after its size was taken gives fewer bytes and is refused.
    if (file.read(bytes.data(), bytes.size()) != bytes.size()) return false;
    QuickArchive archive(bytes.data(), static_cast<unsigned>(bytes.size()));
    // The archive's last block reads zeros past the file's bytes: a record that reads there was
    // cut short.
    return record.read(archive) && archive.getReadCursor() <= archive.getWriteCursor();
}

std::wstring KavOptFile::getXml(std::wstring path) {
    KavOptFile file;
    AllOptions options;
    std::wostringstream stream;
    if (file.load(options, path)) {
        SceneXMLWriter writer(&stream);
        writer.beginDocument(std::wstring(L"kavopt"));
        options.writeXml(&writer, std::wstring());
        writer.endDocument();
    } else {
        // A damaged file leaves here by exception; no value means that the file could not be
        // opened.
        const auto text = files::textInsteadOfRecord(path, "options");
        if (!text) return std::wstring();
        stream << utf8ToWString(*text);
        stream.flush();
    }
    return stream.str();
}

bool hasKavoptExtension(const std::wstring& path) { return files::hasExtension(path, L"kavopt"); }

std::optional<std::wstring> getKavoptXml(const std::wstring& path) {
    return files::convertedFile(path, L"kavopt", [](const std::wstring& p) { return KavOptFile().getXml(p); });
}

} // namespace KelNyraCore
