// Helpers shared by the texture, UVW-generator and bitmap records: version words, the two
// sub-record forms (embedded and optional slot), slot equality, deep copies and the asset frame.
#pragma once

#include <memory>
#include <string>

#include "scene/factories.h"
#include "scene/family_bases.h"
#include "scene/scene_xml_writer.h"

namespace KelNyraCore::records {

// Deepest nesting of sub-records a read accepts. Stored trees are a few levels deep; the bound
// keeps a damaged or hostile archive from exhausting the stack.
inline constexpr int kMaxNesting = 100;

// The version word of a record that is refused unless its low half is 0 and its high half lies in
// [lowest, highest]; 0 when it is refused (or the archive has run out).
inline unsigned acceptedVersion(unsigned word, const QuickArchive& a, unsigned lowest, unsigned highest) {
    if (archiveFailed(a) || !versionAccepted(word, lowest, highest)) return 0;
    return versionHighWord(word);
}

inline unsigned readWord(QuickArchive& a) {
    unsigned word = 0;
    a.readUInt(word);
    return word;
}

// Counts the sub-record levels being read on this thread.
class NestingGuard {
public:
    NestingGuard() { ++depth(); }
    ~NestingGuard() { --depth(); }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool tooDeep() const { return depth() > kMaxNesting; }

private:
    static int& depth() {
        thread_local int d = 0;
        return d;
    }
};

inline std::shared_ptr<BaseTexture> create(int id, const std::shared_ptr<BaseTexture>*) { return createTexture(id); }
inline std::shared_ptr<BaseUVW> create(int id, const std::shared_ptr<BaseUVW>*) { return createUVW(id); }
inline std::shared_ptr<BaseBitmap> create(int id, const std::shared_ptr<BaseBitmap>*) { return createBitmap(id); }

// Embedded form: the type id, then the sub-record. The caller has checked that the pointer is set.
template <typename P>
bool writeEmbedded(QuickArchive& a, const P& sub) {
    a.writeInt(sub->getTypeId());
    return sub->write(a);
}

// Creates the sub-record for a stored type id and stores it in the slot at once; false for an id
// without a record.
template <typename P>
bool createFromId(QuickArchive& a, P& slot) {
    int id = 0;
    a.readInt(id);
    if (archiveFailed(a)) return false;
    slot = create(id, &slot);
    return slot != nullptr;
}

template <typename P>
bool readSub(QuickArchive& a, P& slot) {
    NestingGuard guard;
    if (guard.tooDeep()) return false;
    return slot->read(a) && !archiveFailed(a);
}

template <typename P>
bool readEmbedded(QuickArchive& a, P& slot) {
    return createFromId(a, slot) && readSub(a, slot);
}

// Optional slot: a presence byte, then (when set) the embedded form.
template <typename P>
bool writeOptional(QuickArchive& a, const P& sub) {
    a.writeBool(sub != nullptr);
    return !sub || writeEmbedded(a, sub);
}

template <typename P>
bool readOptional(QuickArchive& a, P& slot) {
    bool present = false;
    a.readBool(present);
    if (archiveFailed(a)) return false;
    return !present || readEmbedded(a, slot);
}

// A set slot equals the other's by the sub-record's own comparison; an empty slot only an empty one.
template <typename P>
bool slotEqual(const P& mine, const P& theirs) {
    return mine ? mine->isEqual(theirs) : !theirs;
}

// Replaces a set slot by a deep copy of its record.
template <typename P>
void deepen(P& slot) {
    if (slot) slot = slot->clone();
}

template <typename P>
void writeSubXml(SceneXMLWriter* w, const P& sub, const std::wstring& url) {
    if (sub) sub->writeXml(w, url);
}

// The frame around a record's parameters: asset, plug-in and parameter block.
template <typename R, typename F>
void writeAsset(SceneXMLWriter* w, R& record, const std::wstring& url, F&& parameters) {
    w->beginAsset(url, record.getCategory(), std::wstring());
    w->beginPlugin(record.getPluginType(), record.getCategory());
    w->beginParameters();
    parameters();
    w->endParameters();
    w->endPlugin();
    w->endAsset();
}

// The case-insensitive wide comparison of the C runtime in the C locale (ASCII letters fold).
inline bool equalNoCase(const std::wstring& a, const std::wstring& b) { return compareWideNoCase(a, b) == 0; }

} // namespace KelNyraCore::records
