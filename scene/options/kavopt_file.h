// The render-options file (".kavopt"): the archive of one options record, block after block, with
// no header of its own, and its conversion to the options XML.
#pragma once

#include <optional>
#include <string>

#include "scene/sdk_deps.h"

namespace KelNyraCore {

class KavOptFile {
public:
    virtual ~KavOptFile() = default;

    // Archives the record and writes every block of the archive whole (4096 bytes each; the bytes
    // after the record are zero). False when the record does not archive (the file is not
    // touched), when the file cannot be created, or when a block is not written whole (what was
    // written stays).
    virtual bool save(KelvanSerializable& record, const std::wstring& path);
    // Reads the whole file into an archive and lets the record read itself from it; the record's
    // answer. False for a missing, unreadable, empty or non-regular file, for one larger than an
    // archive holds (4 GiB - 1) or than memory allows, and for one whose record reads past its
    // bytes (cut short).
    virtual bool load(KelvanSerializable& record, const std::wstring& path);

    // The options stored at the path as a "kavopt" document. A file that opens but holds no
    // readable options record gives its own text up to its first zero byte (UTF-8, else
    // Windows-1252); one that is no text either (a cut or damaged options file) throws
    // files::DamagedFile naming it, a folder, pipe or device in its place files::UnreadableFile;
    // a file that cannot be opened otherwise (a missing one) gives the empty text.
    std::wstring getXml(std::wstring path);
};

// True when the text after the path's last '.' is "kavopt" in any mix of case.
bool hasKavoptExtension(const std::wstring& path);

// The scripts' options-file conversion: no value for a path without the option-file extension,
// else KavOptFile::getXml of the path, up to its first zero character.
std::optional<std::wstring> getKavoptXml(const std::wstring& path);

} // namespace KelNyraCore
