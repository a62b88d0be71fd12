// The two serialisation roles of scene-model records and the four record families built on them.
//
// Every record derives from KelvanSerializable (binary record in a QuickArchive) and
// KelvanXMLSerializable (its renderer-plug-in XML). Records hold the records they use through
// shared pointers of the family base; an empty pointer stands for no record.
#pragma once

#include <memory>
#include <string>

#include "scene/sdk_deps.h"

namespace KelNyraCore {
class SceneXMLWriter;
}

// The XML role: a record writes its asset (and those of the records it references) through the writer.
class KelvanXMLSerializable {
public:
    KelvanXMLSerializable() = default;
    KelvanXMLSerializable(const KelvanXMLSerializable&) {}
    KelvanXMLSerializable& operator=(const KelvanXMLSerializable&) { return *this; }
    virtual ~KelvanXMLSerializable() = default;

    virtual void writeXml(KelNyraCore::SceneXMLWriter* writer, std::wstring baseUrl) = 0;
    virtual std::wstring getPluginType() = 0;
    virtual std::wstring getCategory() = 0;
};

namespace KelNyraCore {

// Version word helpers live with the archive; records accept a word only with a zero low half.
inline bool versionAccepted(unsigned word, unsigned lowest, unsigned highest) {
    return versionLowWord(word) == 0 && versionHighWord(word) >= lowest && versionHighWord(word) <= highest;
}

// What the record families share: copies that take no serialisation state, the defaults, the type
// id, clones and comparisons within the family, and the url of the record's asset.
template <typename F>
class RecordFamily : public KelvanSerializable, public KelvanXMLSerializable {
public:
    using Family = F;

    RecordFamily() = default;
    RecordFamily(const RecordFamily&) : KelvanSerializable(), KelvanXMLSerializable() {}
    RecordFamily& operator=(const RecordFamily&) { return *this; }

    virtual void setDefaults() = 0;
    virtual int getTypeId() = 0;
    virtual std::shared_ptr<F> clone() = 0;
    virtual bool isEqual(std::shared_ptr<F> other) = 0;

    bool isSameType(const std::shared_ptr<F>& other) { return other && other->getTypeId() == getTypeId(); }
    // The url of the record's asset below a base url.
    std::wstring assetUrl(const std::wstring& baseUrl) { return baseUrl + L"/" + getPluginType(); }
};

class BaseTexture : public RecordFamily<BaseTexture> {
public:
    std::wstring getCategory() override { return L"texture"; }
};

class BaseBitmap : public RecordFamily<BaseBitmap> {
public:
    std::wstring getCategory() override { return L"bitmap"; }
};

class BaseUVW : public RecordFamily<BaseUVW> {
public:
    virtual void updateTransformComponents() = 0;
    std::wstring getCategory() override { return L"uvw"; }
};

class BaseLight : public RecordFamily<BaseLight> {
public:
    // A light without an XML form keeps these: it writes nothing and has no plug-in type.
    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return std::wstring(); }
    std::wstring getCategory() override { return L"light"; }
};

// The case-sensitive wide comparison the light records use for identifiers (0 when equal).
inline int compareWide(const std::wstring& a, const std::wstring& b) { return a.compare(b); }

// The case-insensitive form (ASCII letters fold, as the C runtime's in the C locale): <0, 0 or >0.
inline int compareWideNoCase(const std::wstring& a, const std::wstring& b) {
    auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const wchar_t x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace KelNyraCore
