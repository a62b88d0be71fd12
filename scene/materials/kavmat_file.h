// The material file (".kavmat"): an ordered list of material records, written as a header (version
// word, material count) followed by an archive of the records; read back in the current version 3
// and the older versions 2 and 1. Its conversion to the material asset document.
#pragma once

#include <ios>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene/materials/material_bases.h"

namespace KelNyraCore {

class KavMatFile {
public:
    virtual ~KavMatFile() = default;

    // Writes version 3: the header, then the archive's block count and whole blocks. False for an
    // empty list, an empty entry or a material that does not archive; the stream then gets nothing.
    virtual bool save(std::ostream& out);
    // Reads versions 1 to 3. False for a short header, a count of 0, an unknown version word, an
    // archive that cannot be loaded, an unknown type id or a record that does not read; the list
    // then keeps what it held. Bytes after the last record are ignored.
    virtual bool load(std::istream& in);

    bool addMaterial(const std::shared_ptr<BaseMaterial>& material);
    unsigned getCount() const { return static_cast<unsigned>(materials.size()); }
    bool getMaterial(unsigned index, std::shared_ptr<BaseMaterial>& out) const;
    // The first material whose name equals `name` ignoring case; -1 when none.
    int indexOfName(const std::wstring& name) const;
    bool findMaterial(const std::wstring& name, std::shared_ptr<BaseMaterial>& out) const;
    bool getMaterialNames(std::vector<std::wstring>& names) const;

    // False when the file cannot be created or opened (only regular files are read).
    bool saveToFile(const std::wstring& path);
    bool loadFromFile(const std::wstring& path);

    // The materials stored at the path as a "kavmat" document, one "Assets" element each. A file
    // that opens but holds no readable material file gives its own text up to its first zero byte
    // (UTF-8, else Windows-1252); one that is no text either (a cut or damaged material file)
    // throws files::DamagedFile naming it, a folder, pipe or device in its place
    // files::UnreadableFile; a file that cannot be opened otherwise (a missing one) gives the
    // empty text.
    std::wstring getXml(const std::wstring& path);

    std::vector<std::shared_ptr<BaseMaterial>> materials;
};

// KavMatFile::getXml of the path.
std::wstring kavmatToXml(const std::wstring& path);

// How a material file is opened for reading: as text when it cannot be opened or begins with the
// version word of version 1 (whose content was stored with text line ends), else as binary.
std::ios::openmode getKavmatOpenMode(const std::wstring& path);

// Every carriage return, line feed pair becomes a single line feed.
void normalizeLineEnds(std::string& bytes);

// True when the text after the path's last '.' is "kavmat" in any mix of case.
bool hasKavmatExtension(const std::wstring& path);

// The scripts' material-file conversion: no value for a path without the material-file extension,
// else kavmatToXml of the path, up to its first zero character.
std::optional<std::wstring> getKavmatXml(const std::wstring& path);

} // namespace KelNyraCore
