// BRDF layer records: diffuse and emissive layers.
//
// Each record resets itself before a read, keeps its texture slots as optional sub-records
// (a presence byte first), shares textures between copies and copies them in `clone`, compares
// exactly and writes one renderer plug-in after the assets of its textures.
#pragma once

#include <memory>
#include <string>

#include "scene/materials/material_bases.h"

namespace KelNyraCore {

class Diffuse_BRDF : public Base_BRDF {
public:
    static constexpr int TypeId = 2;

    Diffuse_BRDF() { Diffuse_BRDF::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<Base_BRDF> clone() override;
    bool isEqual(std::shared_ptr<Base_BRDF> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"BRDFDiffuse"; }

    NUtils::Color color;
    NUtils::Color transparency;
    float colorTexMult;
    float transparencyTexMult;
    std::shared_ptr<BaseTexture> colorTexture;
    std::shared_ptr<BaseTexture> transparencyTexture;
};

class Light_BRDF : public Base_BRDF {
public:
    static constexpr int TypeId = 32;

    Light_BRDF() { Light_BRDF::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<Base_BRDF> clone() override;
    bool isEqual(std::shared_ptr<Base_BRDF> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"BRDFLight"; }

    NUtils::Color color;
    NUtils::Color transparency;
    float intensity;
    float extraFloat;  // stored and compared; no XML parameter
    float transparencyTexMult;
    float colorTexMult;
    std::shared_ptr<BaseTexture> transparencyTexture;
    std::shared_ptr<BaseTexture> colorTexture;
    int doubleSided;  // 0 off, any other value on
};

} // namespace KelNyraCore
