// Light records of the scene model: omni, spot, Maya-style direct, rectangle, sun, IES and sphere.
//
// A light is plain data: it reads and writes its versioned binary record, copies and compares
// itself, and (except the sphere light) writes one renderer-plug-in asset in XML. A read that is
// refused (bad version word, a record cut short by the end of the archive) returns false.
#pragma once

#include <memory>
#include <string>

#include "scene/animated.h"
#include "scene/family_bases.h"

namespace KelNyraCore {

class OmniLight : public BaseLight {
public:
    static constexpr int TypeId = 2;

    OmniLight() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    std::shared_ptr<BaseLight> clone() override { return std::make_shared<OmniLight>(*this); }
    bool isEqual(std::shared_ptr<BaseLight> other) override;
    void setDefaults() override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;
    std::wstring getPluginType() override { return L"LightOmni"; }

    NUtils::Transform transform;
    NUtils::Color color;
    NUtils::Color shadowColor;
    float cutoffThreshold;
    float shadowBias;
    float shadowRadius;
    float decay;
    float intensity;
    float extraFloat;
    int units;
    unsigned photonSubdivs;
    unsigned causticSubdivs;
    unsigned shadowSubdivs;
    int extraInt;
    bool enabled;
    bool shadows;
    bool affectDiffuse;
    bool affectSpecular;
};

class SpotLight : public BaseLight {
public:
    static constexpr int TypeId = 4;

    SpotLight() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    std::shared_ptr<BaseLight> clone() override { return std::make_shared<SpotLight>(*this); }
    bool isEqual(std::shared_ptr<BaseLight> other) override;
    void setDefaults() override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;
    std::wstring getPluginType() override { return L"LightSpot"; }

    NUtils::Transform transform;
    NUtils::Color color;
    NUtils::Color shadowColor;
    float cutoffThreshold;
    float barnDoorLeft;
    float barnDoorRight;
    float barnDoorTop;
    float barnDoorBottom;
    float intensity;
    float decay;
    float shadowBias;
    float shadowRadius;
    float coneAngle;
    float penumbraAngle;
    float extraFloat;
    int units;
    unsigned photonSubdivs;
    unsigned causticSubdivs;
    unsigned shadowSubdivs;
    int extraInt;
    bool enabled;
    bool shadows;
    bool barnDoor;
    bool affectDiffuse;
    bool affectSpecular;
};

// Directional light whose placement is keyed over time. Its XML carries no transform and
// isEqual does not compare it.
class MayaDirectLight : public BaseLight {
public:
    static constexpr int TypeId = 0;

    MayaDirectLight() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    std::shared_ptr<BaseLight> clone() override { return std::make_shared<MayaDirectLight>(*this); }
    bool isEqual(std::shared_ptr<BaseLight> other) override;
    void setDefaults() override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;
    std::wstring getPluginType() override { return L"MayaLightDirect"; }

    AnimatedTransform transform;
    NUtils::Color color;
    NUtils::Color shadowColor;
    float shadowBias;
    float shadowRadius;
    float extraFloat1;
    float extraFloat2;
    unsigned photonSubdivs;
    unsigned causticSubdivs;
    unsigned shadowSubdivs;
    int extraInt;
    bool enabled;
    bool shadows;
};

class RectangleLight : public BaseLight {
public:
    static constexpr int TypeId = 3;

    RectangleLight() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    std::shared_ptr<BaseLight> clone() override { return std::make_shared<RectangleLight>(*this); }
    bool isEqual(std::shared_ptr<BaseLight> other) override;
    void setDefaults() override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;
    std::wstring getPluginType() override { return L"LightRectangle"; }

    NUtils::Transform transform;
    NUtils::Color color;
    NUtils::Color shadowColor;
    float cutoffThreshold;
    float u_size;
    float v_size;
    float intensity;
    float shadowBias;
    float extraFloat;
    int units;
    unsigned subdivs;
    unsigned causticSubdivs;
    unsigned photonSubdivs;
    int extraInt;
    bool storeWithIrradianceMap;
    bool doubleSided;
    bool invisible;
    bool lightPortal;
    bool noDecay;
    bool ignoreLightNormals;
    bool enabled;
    bool shadows;
    bool affectDiffuse;
    bool affectSpecular;
    bool affectReflections;
};

// The sun: referred to by identity (its id text) from sky textures. Each writer writes a given sun
// once and records its url in the writer's light table; its XML carries no transform.
class SunLight : public BaseLight {
public:
    static constexpr int TypeId = 5;

    SunLight() { setDefaults(); }
    SunLight(const std::wstring& name, const std::wstring& id);

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    std::shared_ptr<BaseLight> clone() override;
    bool isEqual(std::shared_ptr<BaseLight> other) override;
    void setDefaults() override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;
    std::wstring getPluginType() override { return L"SunLight"; }

    AnimatedTransform transform;
    NUtils::Vector up_vector;
    float shadowBias;
    float turbidity;
    float water_vapour;
    float intensity_multiplier;
    float size_multiplier;
    float photon_radius;
    float photon_emit_distance;
    float ozone;
    int photonSubdivs;
    int causticSubdivs;
    int shadow_subdivs;
    bool shadows;
    bool enabled;
    bool invisible;
    std::wstring id;
    std::wstring name;
};

class IESLight : public BaseLight {
public:
    static constexpr int TypeId = 6;

    IESLight() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    std::shared_ptr<BaseLight> clone() override { return std::make_shared<IESLight>(*this); }
    bool isEqual(std::shared_ptr<BaseLight> other) override;
    void setDefaults() override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;
    std::wstring getPluginType() override { return L"LightIES"; }

    NUtils::Transform transform;
    NUtils::Color color;
    NUtils::Color shadowColor;
    NUtils::Color filter_color;
    float shadowBias;
    float cutoffThreshold;
    float intensity;
    unsigned photonSubdivs;
    unsigned causticSubdivs;
    unsigned shadow_subdivs;
    bool enabled;
    bool shadows;
    bool soft_shadows;
    std::wstring ies_file;
    bool affectDiffuse;
    bool affectSpecular;
};

// Stored, copied and compared only: it keeps the base's empty XML form.
class SphereLight : public BaseLight {
public:
    static constexpr int TypeId = 7;

    SphereLight() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    std::shared_ptr<BaseLight> clone() override { return std::make_shared<SphereLight>(*this); }
    bool isEqual(std::shared_ptr<BaseLight> other) override;
    void setDefaults() override;

    NUtils::Transform transform;
    NUtils::Color color1;
    NUtils::Color color2;
    float value1;
    float value2;
    float value3;
    float value4;
    unsigned count1;
    unsigned count2;
    unsigned count3;
    unsigned count4;
    bool flag1;
    bool flag2;
    bool flag3;
    bool flag4;
    bool flag5;
    bool flag6;
    bool flag7;
    bool flag8;
};

} // namespace KelNyraCore
