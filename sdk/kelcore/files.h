// Path, file and folder helpers of the integration layer, the temporary folder and the folders of
// the embedded Python. Narrow paths are UTF-8 (taken as the file system's bytes); wide paths are
// converted to UTF-8 for the system. Folders are separated by '/'; there are no drive letters.
#pragma once

#include <string>
#include <vector>

namespace KelNyraCore {

// The folder part of a path with its trailing '/' ("/opt/app/prog" gives "/opt/app/"); the empty
// text when the path names no folder.
std::wstring getDirectory(const std::wstring& path);
// The last part of a path (the file name with its extension).
std::wstring getFileName(const std::wstring& path);

bool directoryExists(const std::string& path);
bool directoryExists(const std::wstring& path);
// True when the entry exists and is not a directory.
bool fileExists(const std::string& path);
bool fileExists(const std::wstring& path);
bool removeFile(const std::string& path);
bool removeFile(const std::wstring& path);

// True when the folder was created or a folder of that name already exists.
bool createDirectory(const std::wstring& path);

// Splits a path: `drive` becomes empty (there are no drives) and each non-empty folder name of the
// folder part is appended to `components` in order; the file-name part is not among them. False
// for a path holding a zero character.
bool splitPath(const std::wstring& path, std::wstring& drive, std::vector<std::wstring>& components);

// Creates every missing folder of the path; true when the whole path exists as a folder afterwards.
// Absolute paths are built from the root, relative ones from the current folder.
bool createDirectories(const std::wstring& path);
bool createDirectories(const std::string& path);

// Appends the files of `folder` to `names` (by name, or as folder + '/' + name with fullPaths),
// the entries of each folder in byte order of their names; sub-folders are searched the same way
// when `recursive` is set (symbolic links to folders are not followed). Folders themselves never
// appear. False when `folder` cannot be read.
bool listFiles(const std::string& folder, std::vector<std::string>& names, bool recursive, bool fullPaths);
bool listFiles(const std::wstring& folder, std::vector<std::wstring>& names, bool recursive, bool fullPaths);

// The first of $TMPDIR, $TMP and $TEMP whose value is plain ASCII and names an existing, writable
// entry, unchanged; "/tmp" when none is.
std::string getTempDirectory();

// The folder of the embedded Python: the first folder of $XDG_DATA_DIRS (default
// "/usr/local/share") followed by "/Kelvan/Python26".
std::wstring getPythonHome();

// The folder of the running program, with its trailing '/'.
std::wstring getExeDirectory();
std::string getExeDirectoryUtf8();

}  // namespace KelNyraCore
