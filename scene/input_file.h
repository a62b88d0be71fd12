// Reading files named by wide paths: regular files only (folders, devices and pipes count as files
// that cannot be opened, so nothing blocks or reads without end), and no file for a path holding a
// zero character.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sdk/kelcore/text.h"
#include "sdk/utils/input_file.h"

namespace KelNyraCore::files {

// The system's name for a wide path; none for a path holding a zero character, which no file has.
inline std::optional<std::string> systemPath(const std::wstring& path) {
    if (path.empty() || path.find(L'\0') != std::wstring::npos) return std::nullopt;
    return wstringToUtf8(path);
}

// A regular file opened for reading, closed when it goes. Folders, devices and pipes count as
// files that cannot be opened.
class InputFile {
public:
    explicit InputFile(const std::wstring& path) {
        const auto name = systemPath(path);
        if (!name) return;
        std::int64_t size = 0;
        fd = NUtils::openInputFile(name->c_str(), &size);
        if (fd >= 0)
            length = static_cast<std::uint64_t>(size);
        else
            failure = errno;
    }
    ~InputFile() {
        if (fd >= 0) ::close(fd);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return fd >= 0; }
    std::uint64_t size() const { return length; }
    // Why the open failed (ENOENT for a path that names no file); 0 for an open file.
    int error() const { return isOpen() ? 0 : failure; }

    // Reads up to n bytes; the count read (less only at the end of the file or on an error).
    std::size_t read(char* p, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::read(fd, p + done, n - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

private:
    int fd = -1;
    int failure = ENOENT;
    std::uint64_t length = 0;
};

// The file's bytes up to its first zero byte (or its end); none when it cannot be opened.
inline std::optional<std::string> textUpToZero(const std::wstring& path) {
    InputFile file(path);
    if (!file.isOpen()) return std::nullopt;
    std::string text;
    char chunk[65536];
    for (;;) {
        const std::size_t got = file.read(chunk, sizeof chunk);
        const std::string_view part(chunk, got);
        const std::size_t zero = part.find('\0');
        text.append(part.substr(0, zero));
        if (zero != std::string_view::npos || got < sizeof chunk) break;
    }
    return text;
}

// A file that is there but gives no document: the two below.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that is there but holds neither a whole record of its kind nor text (cut or damaged).
class DamagedFile : public FileError {
public:
    using FileError::FileError;
};

// A path that names something other than a regular file (a folder, a pipe, a device).
class UnreadableFile : public FileError {
public:
    using FileError::FileError;
};

// Whether the file's first 64 KiB can be those of a text: no control characters but tab, line
// feed, carriage return and the zero bytes that end a text. False when it cannot be opened.
inline bool looksLikeText(const std::wstring& path) {
    InputFile file(path);
    if (!file.isOpen()) return false;
    char chunk[65536];
    const std::size_t got = file.read(chunk, sizeof chunk);
    for (std::size_t i = 0; i < got; ++i) {
        const unsigned char c = static_cast<unsigned char>(chunk[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0) || c == 0x7f) return false;
    }
    return true;
}

// The error for a file that opens but is neither a whole file of its kind nor text.
inline DamagedFile damagedFile(const std::wstring& path, const char* kind) {
    return DamagedFile("\"" + wstringToUtf8(path) + "\" is no whole " + kind + " file: it is cut or damaged");
}

// The text of a file that holds no whole record of its kind, up to its first zero byte: none when
// it cannot be opened, "" for an empty file. A path that names a folder, a pipe or a device is
// said as such (UnreadableFile); a file that has bytes but no text before its first zero, or that
// is no text, is cut or damaged (DamagedFile).
inline std::optional<std::string> textInsteadOfRecord(const std::wstring& path, const char* kind) {
    if (const int error = InputFile(path).error(); error == NUtils::kNotRegularFile)
        throw UnreadableFile("\"" + wstringToUtf8(path) + "\" cannot be read: " + NUtils::inputFileErrorText(error));
    auto text = textUpToZero(path);
    if (!text) return std::nullopt;
    if ((text->empty() && InputFile(path).size() > 0) || !looksLikeText(path)) throw damagedFile(path, kind);
    return text;
}

// True when the text after the path's last '.' (up to a zero character) is `extension` in any mix
// of ASCII letter case.
inline bool hasExtension(const std::wstring& path, const wchar_t* extension) {
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    for (const wchar_t* p = path.c_str() + dot + 1;; ++p, ++extension) {
        if (fold(*p) != fold(*extension)) return false;
        if (*p == L'\0') return true;
    }
}

// The scripts' conversion of a file of one kind: no value for a path without the extension, else
// the converter's document of the path, up to its first zero character.
template <typename Convert>
std::optional<std::wstring> convertedFile(const std::wstring& path, const wchar_t* extension, Convert convert) {
    if (!hasExtension(path, extension)) return std::nullopt;
    std::wstring text = convert(path);
    const std::size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos) text.resize(zero);
    return text;
}

} // namespace KelNyraCore::files
