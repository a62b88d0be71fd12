#include "scene/options/stamp_info.h"

namespace KelNyraCore {

void KelvanNFBStampInfo::setDefaults() {
    stampInt1 = stampInt2 = stampInt3 = 0;
    stampText = kDefaultText;
    stampBytes.fill(0);
}

bool KelvanNFBStampInfo::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, layout.version));
    a.writeInt(stampInt1);
    a.writeInt(stampInt2);
    a.writeInt(stampInt3);
    a.writeWString(toWString(stampText));
    a.writeBlob(reinterpret_cast<const char*>(stampBytes.data()), static_cast<unsigned>(stampBytes.size()));
    return true;
}

bool KelvanNFBStampInfo::read(QuickArchive& a) {
    unsigned word = 0;
    a.readUInt(word);
    setDefaults();
    if (a.failed() || !versionAccepted(word, 1, layout.version)) return false;
    a.readInt(stampInt1);
    a.readInt(stampInt2);
    a.readInt(stampInt3);
    std::wstring text;
    a.readWString(text);
    stampText = wstringToUtf8(text);
    char* bytes = reinterpret_cast<char*>(stampBytes.data());
    const unsigned n = static_cast<unsigned>(stampBytes.size());
    if (versionHighWord(word) == 1)
        a.readBytes(bytes, n);
    else
        a.readBlob(bytes, n, false);
    return !a.failed();
}

} // namespace KelNyraCore
