// Record factories by family and type id, the display-name tables and the process-wide default sun.
#pragma once

#include <memory>
#include <string>

#include "scene/family_bases.h"

namespace KelNyraCore {

class SunLight;

// The record types of one family, by which records are created and visited.
template <typename... Records>
struct RecordTypes {};

// A new record of the listed type whose TypeId is the id, or an empty pointer when none is.
template <typename Family, typename... Records>
std::shared_ptr<Family> createRecord(RecordTypes<Records...>, int typeId) {
    std::shared_ptr<Family> record;
    ((typeId == Records::TypeId ? (void)(record = std::make_shared<Records>()) : void()), ...);
    return record;
}

// Calls `visit` with the record as the listed type of its type id; a record of another class with
// that id is left alone.
template <typename Family, typename Visit, typename... Records>
void visitRecord(RecordTypes<Records...>, Family& record, Visit&& visit) {
    const int id = record.getTypeId();
    auto as = [&](auto* typed) {
        if (typed) visit(*typed);
    };
    ((id == Records::TypeId ? as(dynamic_cast<Records*>(&record)) : void()), ...);
}

// A new record at its class defaults, or an empty pointer for an id without a record.
std::shared_ptr<BaseTexture> createTexture(int typeId);
std::shared_ptr<BaseUVW> createUVW(int typeId);
std::shared_ptr<BaseBitmap> createBitmap(int typeId);
std::shared_ptr<BaseLight> createLight(int typeId);

// A bitmap texture on a channel generator and a bitmap holding the path; empty for an empty path.
std::shared_ptr<BaseTexture> createBitmapTexture(const std::wstring& path);

// Replaces the colours of the texture (and, recursively, of its colour sub-textures) by their
// clamped complements, in place. Callers that must keep the record invert a clone.
void invertTextureColors(std::shared_ptr<BaseTexture> texture);

// Display names by type id; an id outside the table gives the empty text.
const std::wstring& textureTypeName(int typeId);
const std::wstring& lightTypeName(int typeId);
const std::wstring& bitmapFilterName(int index);
const std::wstring& environmentMappingName(int mappingType);

// The one default sun of the process, named "Default" with a fixed identifier.
std::shared_ptr<SunLight>& defaultSunLight();
inline constexpr const wchar_t* DEFAULT_SUN_ID = L"{8E1F4B72-3D5A-4C96-B0E7-61A2F9C8D315}";

} // namespace KelNyraCore
