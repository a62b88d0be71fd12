// BRDF layer records: refraction, diffuse, reflection (Phong, Blinn, mirror) and emissive layers.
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

// The glossy reflection layer. Phong and Blinn records have the same fields, record and XML; only
// their type ids differ. The stored amount is written to the renderer as its complement
// "transparency", and the amount texture with inverted colours (a copy is inverted).
class GlossyReflection_BRDF : public Base_BRDF {
public:
    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    void setDefaults() override;
    bool isEqual(std::shared_ptr<Base_BRDF> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"BRDFReflection"; }

    NUtils::Color color;
    NUtils::Color amount;
    float hilightGlossiness;
    float reflectionGlossiness;
    float cutoff;
    float hilightGlossinessTexMult;
    float reflectionGlossinessTexMult;
    float colorTexMult;
    float transparencyTexMult;
    float anisotropy;
    float anisotropyRotation;
    int subdivs;
    int extraInt;  // stored and compared; no XML parameter
    int backSide;
    std::shared_ptr<BaseTexture> hilightGlossinessTexture;
    std::shared_ptr<BaseTexture> reflectionGlossinessTexture;
    std::shared_ptr<BaseTexture> colorTexture;
    std::shared_ptr<BaseTexture> amountTexture;  // a default Fresnel texture in a new record

protected:
    GlossyReflection_BRDF() = default;
    template <typename T>
    std::shared_ptr<Base_BRDF> cloneAs(const T& self) {
        auto copy = std::make_shared<T>(self);
        copy->deepenTextures();
        return copy;
    }

private:
    void deepenTextures();
};

class Phong_BRDF : public GlossyReflection_BRDF {
public:
    static constexpr int TypeId = 8;
    Phong_BRDF() { GlossyReflection_BRDF::setDefaults(); }
    int getTypeId() override { return TypeId; }
    std::shared_ptr<Base_BRDF> clone() override { return cloneAs(*this); }
};

class Blinn_BRDF : public GlossyReflection_BRDF {
public:
    static constexpr int TypeId = 4;
    Blinn_BRDF() { GlossyReflection_BRDF::setDefaults(); }
    int getTypeId() override { return TypeId; }
    std::shared_ptr<Base_BRDF> clone() override { return cloneAs(*this); }
};

// The sharp reflection layer; amount and amount texture as in the glossy records.
class Mirror_BRDF : public Base_BRDF {
public:
    static constexpr int TypeId = 16;

    Mirror_BRDF() { Mirror_BRDF::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<Base_BRDF> clone() override;
    bool isEqual(std::shared_ptr<Base_BRDF> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"BRDFReflection"; }

    NUtils::Color color;
    NUtils::Color amount;
    float transparencyTexMult;
    float colorTexMult;
    float cutoff;
    int extraInt;  // stored and compared; no XML parameter
    std::shared_ptr<BaseTexture> amountTexture;  // a default Fresnel texture in a new record
    std::shared_ptr<BaseTexture> colorTexture;
};

// The refraction layer. A read resets only the base part: the fields an older record lacks keep
// the values the record held.
class Glass_BRDF : public Base_BRDF {
public:
    static constexpr int TypeId = 1;

    Glass_BRDF() { Glass_BRDF::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<Base_BRDF> clone() override;
    bool isEqual(std::shared_ptr<Base_BRDF> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"BRDFRefraction"; }

    NUtils::Color color;
    NUtils::Color transparency;
    NUtils::Color fogColor;
    NUtils::Color translucency;
    float ior;
    float extraFloat;  // stored and compared; no XML parameter
    float cutoff;
    float fogColorMult;
    float glossiness;
    float colorTexMult;
    float transparencyTexMult;
    float glossinessTexMult;
    float iorTexMult;
    float translucencyTexMult;
    float thickness;
    float scatterCoeff;
    float scatterDirection;
    int subdivs;
    int extraInt;  // stored and compared; no XML parameter
    int affectShadows;  // switches: 0 off, any other value on
    int affectAlpha;
    int translucencyOn;
    std::shared_ptr<BaseTexture> colorTexture;
    std::shared_ptr<BaseTexture> transparencyTexture;
    std::shared_ptr<BaseTexture> glossinessTexture;
    std::shared_ptr<BaseTexture> iorTexture;
    std::shared_ptr<BaseTexture> translucencyTexture;
};

} // namespace KelNyraCore
