#include "scene/options/kavopt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string_view>
#include <vector>

#include "scene/options/all_options.h"
#include "scene/scene_xml_writer.h"
#include "sdk/plugman/advanced_plugin_manager.h"

namespace KelNyraCore {

namespace {

// The system's name for a wide path; none for a path holding a zero character, which no file has.
std::optional<std::string> systemPath(const std::wstring& path) {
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
        fd = ::open(name->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            fd = -1;
            return;
        }
        length = static_cast<std::uint64_t>(st.st_size);
    }
    ~InputFile() {
        if (fd >= 0) ::close(fd);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return fd >= 0; }
    std::uint64_t size() const { return length; }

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
    std::uint64_t length = 0;
};

// The file's bytes up to its first zero byte (or its end); none when it cannot be opened.
std::optional<std::string> textUpToZero(const std::wstring& path) {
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

} // namespace

bool KavOptFile::save(KelvanSerializable& record, const std::wstring& path) {
    QuickArchive archive(1);
    if (!record.write(archive)) return false;
    const auto name = systemPath(path);
    if (!name) return false;
    std::ofstream out(*name, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out.is_open()) return false;
    for (unsigned i = 0; i < archive.blockCount(); ++i) {
        out.write(archive.getBlock(i)->data(), QuickArchive::kBlockSize);
        const std::streamoff expected = static_cast<std::streamoff>(i + 1) * QuickArchive::kBlockSize;
        if (!out || static_cast<std::streamoff>(out.tellp()) != expected) return false;
    }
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
    if (file.read(bytes.data(), bytes.size()) != bytes.size()) return false;
    QuickArchive archive(bytes.data(), static_cast<unsigned>(bytes.size()));
    return record.read(archive);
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
        const auto text = textUpToZero(path);
        if (!text) return std::wstring();
        stream << utf8ToWString(*text);
        stream.flush();
    }
    return stream.str();
}

bool hasKavoptExtension(const std::wstring& path) {
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    return compareNoCase(path.substr(dot + 1), L"kavopt") == 0;
}

std::optional<std::wstring> getKavoptXml(const std::wstring& path) {
    if (!hasKavoptExtension(path)) return std::nullopt;
    KavOptFile file;
    std::wstring xml = file.getXml(path);
    const std::size_t zero = xml.find(L'\0');
    if (zero != std::wstring::npos) xml.resize(zero);
    return xml;
}

} // namespace KelNyraCore
