// Light records of the scene model: omni, spot, Maya-style direct, rectangle, sun, IES and sphere.
//
// A light is plain data: it reads and writes its versioned binary record, copies and compares
// itself, and (except the sphere light) writes one renderer-plug-in asset in XML. A read that is
// refused (bad version word, a record cut short by the end of the archive) returns false. Each
// light's fields are its table (scene/record_fields.h): archive order, XML parameter and place,
// the version that added the field, default.
#pragma once

#include <memory>
#include <string>

#include "scene/animated.h"
#include "scene/family_bases.h"
#include "scene/record_fields.h"

namespace KelNyraCore {

namespace light_defaults {
// Shared default for cutoffThreshold in the omni, spot, rectangle and IES lights and for value2 of
// the sphere light. Omni, spot and rectangle records of versions 1 and 2 lack the field, so a
// change here also changes what those load as.
inline constexpr float cutoff = 0.005f;
}

// The plainest use of the field table: nothing is overridden, so reading, writing, comparing and
// XML all come from Record walking fields(). A version 1 record takes 45 bytes, version 2 takes
// 102, version 3 takes 122 and version 4 takes 124.
class OmniLight : public Record<OmniLight, BaseLight> {
public:
    // The number createLight takes to build this type and getTypeId returns. The classes here use
    // 0 and 2 to 7, each once, so a new light needs a number of its own.
    static constexpr int TypeId = 2;
    // version is what a write puts in the version word and the highest a read accepts; here 5 and
    // 0 are both refused. A field added to the table needs a higher version here and the same
    // number in its .since.
    static constexpr records::Layout layout{.version = 4, .plugin = L"LightOmni"};

    // The members have no initialisers of their own, so setDefaults, which takes each value from
    // the table, is what keeps a new light from holding indeterminate values.
    OmniLight() { setDefaults(); }

    NUtils::Transform transform;
    NUtils::Color color;
    NUtils::Color shadowColor;
    float cutoffThreshold;
    float shadowBias;
    float shadowRadius;
    float decay;
    float intensity;
    // This and extraInt are stored and compared but have no XML name, so a changed value makes two
    // lights unequal without showing in the asset.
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

    // Visits each stored member through a callable chosen by the caller. The order of the calls is
    // the byte order of the archive, so moving a line breaks stored records, while .at alone sets
    // the XML position. A field without .since is in every version.
    template <class F>
    static void fields(F& field) {
        using L = OmniLight;
        field(&L::color, {.xml = "color", .at = 1}, records::white);
        // Version 3 put this in second place, not at the end. That works because reading an older
        // record passes over fields whose .since is higher than the record's version, leaving
        // their defaults.
        field(&L::shadowColor, {.xml = "shadowColor", .at = 2, .since = 3}, records::black);
        field(&L::cutoffThreshold, {.xml = "cutoffThreshold", .at = 3, .since = 3}, light_defaults::cutoff);
        field(&L::shadowBias, {.xml = "shadowBias", .at = 4}, 0.0f);
        field(&L::decay, {.xml = "decay", .at = 5}, 0.0f);
        field(&L::intensity, {.xml = "intensity", .at = 6}, 30.0f);
        field(&L::extraFloat, {}, 1.0f);
        field(&L::units, {.xml = "units", .at = 8, .since = 3}, 0);
        field(&L::photonSubdivs, {.xml = "photonSubdivs", .at = 9}, 500);
        field(&L::causticSubdivs, {.xml = "causticSubdivs", .at = 10}, 1000);
        field(&L::extraInt, {}, 3);
        field(&L::enabled, {.xml = "enabled", .at = 12}, true);
        field(&L::shadows, {.xml = "shadows", .at = 13, .since = 2}, true);
        // Archive and XML order part here: this is stored before shadowRadius, yet the XML has
        // shadowRadius at 7 and shadowSubdivs at 11.
        field(&L::shadowSubdivs, {.xml = "shadowSubdivs", .at = 11, .since = 2}, 8);
        field(&L::shadowRadius, {.xml = "shadowRadius", .at = 7, .since = 2}, 0.0f);
        field(&L::transform, {.xml = "transform", .at = 16, .since = 2}, records::identity);
        field(&L::affectDiffuse, {.xml = "affectDiffuse", .at = 14, .since = 4}, true);
        field(&L::affectSpecular, {.xml = "affectSpecular", .at = 15, .since = 4}, true);
    }
};

class SpotLight : public Record<SpotLight, BaseLight> {
public:
    static constexpr int TypeId = 4;
    static constexpr records::Layout layout{.version = 4, .plugin = L"LightSpot"};

    SpotLight() { setDefaults(); }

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

    template <class F>
    static void fields(F& field) {
        using L = SpotLight;
        field(&L::color, {.xml = "color", .at = 1}, records::white);
        field(&L::shadowColor, {.xml = "shadowColor", .at = 2, .since = 3}, records::black);
        field(&L::cutoffThreshold, {.xml = "cutoffThreshold", .at = 3, .since = 3}, light_defaults::cutoff);
        // Records before version 3 have no barn doors: they load with all four at 20 and barnDoor
        // false.
        field(&L::barnDoorLeft, {.xml = "barnDoorLeft", .at = 4, .since = 3}, 20.0f);
        field(&L::barnDoorRight, {.xml = "barnDoorRight", .at = 5, .since = 3}, 20.0f);
        field(&L::barnDoorTop, {.xml = "barnDoorTop", .at = 6, .since = 3}, 20.0f);
        field(&L::barnDoorBottom, {.xml = "barnDoorBottom", .at = 7, .since = 3}, 20.0f);
        field(&L::shadowBias, {.xml = "shadowBias", .at = 8}, 0.0f);
        field(&L::decay, {.xml = "decay", .at = 9}, 0.0f);
        field(&L::intensity, {.xml = "intensity", .at = 10}, 50.0f);
        field(&L::extraFloat, {}, 1.0f);
        field(&L::units, {.xml = "units", .at = 14, .since = 3}, 0);
        field(&L::photonSubdivs, {.xml = "photonSubdivs", .at = 15}, 500);
        field(&L::causticSubdivs, {.xml = "causticSubdivs", .at = 16}, 1000);
        field(&L::extraInt, {}, 3);
        field(&L::enabled, {.xml = "enabled", .at = 18}, true);
        // Stored between enabled and shadows though it came a version later than shadows. A
        // version 2 record therefore has shadows right after enabled, while from version 3 the
        // bytes at 80, 81 and 82 are enabled, barnDoor and shadows.
        field(&L::barnDoor, {.xml = "barnDoor", .at = 19, .since = 3}, false);
        field(&L::shadows, {.xml = "shadows", .at = 20, .since = 2}, true);
        field(&L::shadowSubdivs, {.xml = "shadowSubdivs", .at = 17, .since = 2}, 8);
        field(&L::shadowRadius, {.xml = "shadowRadius", .at = 11, .since = 2}, 0.0f);
        field(&L::transform, {.xml = "transform", .at = 23, .since = 2}, records::identity);
        field(&L::coneAngle, {.xml = "coneAngle", .at = 12, .since = 2}, 1.0f);
        field(&L::penumbraAngle, {.xml = "penumbraAngle", .at = 13, .since = 2}, 0.0f);
        field(&L::affectDiffuse, {.xml = "affectDiffuse", .at = 21, .since = 4}, true);
        field(&L::affectSpecular, {.xml = "affectSpecular", .at = 22, .since = 4}, true);
    }
};

// Directional light whose placement is keyed over time. Its XML carries no transform and
// isEqual does not compare it. Version 2 stored a plain transform; version 3 the keyed one.
class MayaDirectLight : public Record<MayaDirectLight, BaseLight> {
public:
    static constexpr int TypeId = 0;
    static constexpr records::Layout layout{.version = 4, .plugin = L"MayaLightDirect"};

    MayaDirectLight() { setDefaults(); }

    // Needed for version 2, whose 48-byte plain transform follows the other fields. The table
    // cannot describe it, as its transform entry is the keyed form of version 3 and later.
    bool read(QuickArchive& archive) override;

    // Holds one identity key at time 0 by default. A version 2 read sets its value at that same
    // time, so it replaces the key and leaves one key, not two.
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

    template <class F>
    static void fields(F& field) {
        using L = MayaDirectLight;
        field(&L::color, {.xml = "color", .at = 1}, records::white);
        field(&L::shadowColor, {.xml = "shadowColor", .at = 2, .since = 4}, records::black);
        field(&L::shadowBias, {.xml = "shadowBias", .at = 3}, 0.0f);
        field(&L::extraFloat1, {}, 1.0f);
        field(&L::extraFloat2, {}, 1.0f);
        // causticSubdivs comes before photonSubdivs here, the reverse of the omni and spot lights.
        // Both are four-byte values, so swapping the lines would still read without an error but
        // exchange the two numbers.
        field(&L::causticSubdivs, {.xml = "causticSubdivs", .at = 5}, 1000);
        field(&L::photonSubdivs, {.xml = "photonSubdivs", .at = 6}, 500);
        field(&L::extraInt, {}, 3);
        field(&L::enabled, {.xml = "enabled", .at = 8}, true);
        field(&L::shadows, {.xml = "shadows", .at = 9, .since = 2}, true);
        field(&L::shadowSubdivs, {.xml = "shadowSubdivs", .at = 7, .since = 2}, 8);
        field(&L::shadowRadius, {.xml = "shadowRadius", .at = 4, .since = 2}, 0.0f);
        field(&L::transform, {.since = 3, .compared = false}, records::identity);
    }
};

// Adds a size and several surface flags to the common light fields; affectReflections is found in
// no other light here. A version 1 record is 51 bytes and a version 4 record 131.
class RectangleLight : public Record<RectangleLight, BaseLight> {
public:
    static constexpr int TypeId = 3;
    static constexpr records::Layout layout{.version = 4, .plugin = L"LightRectangle"};

    RectangleLight() { setDefaults(); }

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

    template <class F>
    static void fields(F& field) {
        using L = RectangleLight;
        field(&L::color, {.xml = "color", .at = 1}, records::white);
        field(&L::shadowColor, {.xml = "shadowColor", .at = 2, .since = 3}, records::black);
        field(&L::cutoffThreshold, {.xml = "cutoffThreshold", .at = 3, .since = 3}, light_defaults::cutoff);
        field(&L::shadowBias, {.xml = "shadowBias", .at = 4}, 0.0f);
        field(&L::intensity, {.xml = "intensity", .at = 5}, 30.0f);
        field(&L::extraFloat, {}, 1.0f);
        field(&L::units, {.xml = "units", .at = 8, .since = 3}, 0);
        field(&L::subdivs, {.xml = "subdivs", .at = 11}, 8);
        field(&L::causticSubdivs, {.xml = "causticSubdivs", .at = 10}, 1000);
        field(&L::photonSubdivs, {.xml = "photonSubdivs", .at = 9}, 500);
        field(&L::extraInt, {}, 3);
        // The seven flags from here to ignoreLightNormals take one byte each and are in every
        // version. They are stored in this order, with enabled fifth, while the XML puts enabled
        // first, at 12.
        field(&L::doubleSided, {.xml = "doubleSided", .at = 13}, false);
        field(&L::invisible, {.xml = "invisible", .at = 14}, false);
        field(&L::lightPortal, {.xml = "lightPortal", .at = 15}, false);
        field(&L::noDecay, {.xml = "noDecay", .at = 16}, false);
        field(&L::enabled, {.xml = "enabled", .at = 12}, true);
        field(&L::storeWithIrradianceMap, {.xml = "storeWithIrradianceMap", .at = 17}, false);
        field(&L::ignoreLightNormals, {.xml = "ignoreLightNormals", .at = 18}, true);
        field(&L::shadows, {.xml = "shadows", .at = 19, .since = 2}, true);
        field(&L::transform, {.xml = "transform", .at = 23, .since = 2}, records::identity);
        // Version 1 records have neither size, so they load as 1 by 1.
        field(&L::u_size, {.xml = "u_size", .at = 6, .since = 2}, 1.0f);
        field(&L::v_size, {.xml = "v_size", .at = 7, .since = 2}, 1.0f);
        field(&L::affectDiffuse, {.xml = "affectDiffuse", .at = 20, .since = 4}, true);
        field(&L::affectSpecular, {.xml = "affectSpecular", .at = 21, .since = 4}, true);
        field(&L::affectReflections, {.xml = "affectReflections", .at = 22, .since = 4}, true);
    }
};

// The parameters of a sun, which a sky texture keeps as well. Their table gives the sun's XML places.
struct SunParameters {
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

    // Named sunFields, not fields, so that SunLight can have its own table and call this one at
    // its start. Nothing here has .since, so these 57 bytes are in every sun record: a 12-byte
    // vector, eight floats, three ints and a bool.
    template <class F>
    static void sunFields(F& field) {
        using P = SunParameters;
        field(&P::up_vector, {.xml = "up_vector", .at = 1}, NUtils::Vector(0.0f, 0.0f, 1.0f));
        field(&P::shadowBias, {.xml = "shadowBias", .at = 2}, 0.0f);
        field(&P::turbidity, {.xml = "turbidity", .at = 3}, 3.0f);
        field(&P::water_vapour, {.xml = "water_vapour", .at = 4}, 2.0f);
        field(&P::intensity_multiplier, {.xml = "intensity_multiplier", .at = 5}, 1.0f);
        field(&P::size_multiplier, {.xml = "size_multiplier", .at = 6}, 1.0f);
        field(&P::photon_radius, {.xml = "photon_radius", .at = 7}, 50.0f);
        field(&P::photon_emit_distance, {.xml = "photon_emit_distance", .at = 8}, 150.0f);
        field(&P::ozone, {.xml = "ozone", .at = 9}, 0.35f);
        field(&P::photonSubdivs, {.xml = "photonSubdivs", .at = 10}, 500);
        field(&P::causticSubdivs, {.xml = "causticSubdivs", .at = 11}, 1000);
        field(&P::shadow_subdivs, {.xml = "shadow_subdivs", .at = 12}, 8);
        field(&P::shadows, {.xml = "shadows", .at = 14}, true);
    }
};

// The sun: referred to by identity (its id text) from sky textures. Each writer writes a given sun
// once and records its url in the writer's light table; its XML carries no transform. Versions 1
// to 3 stored a plain transform first; version 4 the keyed one last.
class SunLight : public Record<SunLight, BaseLight>, public SunParameters {
public:
    static constexpr int TypeId = 5;
    static constexpr records::Layout layout{.version = 4, .plugin = L"SunLight"};

    // Each default sun gets a new identifier, so two of them compare unequal.
    SunLight() { setDefaults(); }
    SunLight(const std::wstring& name, const std::wstring& id);

    bool read(QuickArchive& archive) override;
    // A copy with a new identifier.
    std::shared_ptr<BaseLight> clone() override;
    // Ignores baseUrl and builds the url from the size of the writer's lightUrls, so the order in
    // which suns are written decides their names.
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;

    AnimatedTransform transform;
    bool enabled;
    bool invisible;
    // The key under which a writer records the sun. Two suns with the same id count as one there:
    // the second is not written.
    std::wstring id;
    std::wstring name;

    template <class F>
    static void fields(F& field) {
        using L = SunLight;
        sunFields(field);
        // The function itself is the default, not one result of it, so each reset to defaults
        // makes a new identifier. A version 1 record has no id and therefore gets a different one
        // on every read.
        field(&L::id, {.since = 2}, NUtils::createUuidString);
        field(&L::name, {.since = 2}, std::wstring());
        field(&L::enabled, {.xml = "enabled", .at = 13, .since = 3}, true);
        field(&L::invisible, {.xml = "invisible", .at = 15, .since = 3}, false);
        // Last in the record and compared, unlike the Maya-style light's. Below version 4 the
        // table passes over it and read sets it from the plain transform.
        field(&L::transform, {.since = 4}, records::identity);
    }
};

// The transform leads the current record and the XML, where the other lights with XML place it
// later or leave it out. Version 2 added the two affect flags, version 3 the intensity.
class IESLight : public Record<IESLight, BaseLight> {
public:
    static constexpr int TypeId = 6;
    static constexpr records::Layout layout{.version = 3, .plugin = L"LightIES"};

    IESLight() { setDefaults(); }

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

    template <class F>
    static void fields(F& field) {
        using L = IESLight;
        field(&L::transform, {.xml = "transform", .at = 1}, records::identity);
        field(&L::color, {.xml = "color", .at = 2}, records::white);
        field(&L::shadowColor, {.xml = "shadowColor", .at = 3}, records::black);
        field(&L::filter_color, {.xml = "filter_color", .at = 4}, records::white);
        field(&L::shadowBias, {.xml = "shadowBias", .at = 5}, 0.0f);
        field(&L::cutoffThreshold, {.xml = "cutoffThreshold", .at = 6}, light_defaults::cutoff);
        field(&L::photonSubdivs, {.xml = "photonSubdivs", .at = 8}, 8);
        field(&L::causticSubdivs, {.xml = "causticSubdivs", .at = 9}, 1000);
        field(&L::shadow_subdivs, {.xml = "shadow_subdivs", .at = 10}, 8);
        field(&L::enabled, {.xml = "enabled", .at = 11}, true);
        field(&L::shadows, {.xml = "shadows", .at = 12}, true);
        field(&L::soft_shadows, {.xml = "soft_shadows", .at = 13}, false);
        // Variable length: an empty path takes 4 bytes, which gives the 121 bytes of a default
        // record. In the XML it comes last, after the affect flags that follow it in the archive.
        field(&L::ies_file, {.xml = "ies_file", .at = 16}, std::wstring());
        field(&L::affectDiffuse, {.xml = "affectDiffuse", .at = 14, .since = 2}, true);
        field(&L::affectSpecular, {.xml = "affectSpecular", .at = 15, .since = 2}, true);
        // Records of versions 1 and 2 have no intensity and load with 1.
        field(&L::intensity, {.xml = "intensity", .at = 7, .since = 3}, 1.0f);
    }
};

// Stored, copied and compared only: it keeps the base's empty XML form.
class SphereLight : public Record<SphereLight, BaseLight> {
public:
    static constexpr int TypeId = 7;
    static constexpr records::Layout layout{.version = 2, .plugin = L""};

    SphereLight() { setDefaults(); }

    void writeXml(SceneXMLWriter*, std::wstring) override {}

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

    // No entry has an XML name, so none has a place number either. A version 1 record stops after
    // flag5 at 113 bytes; version 2 adds flag6 to flag8, one byte each, for 116.
    template <class F>
    static void fields(F& field) {
        using L = SphereLight;
        field(&L::transform, {}, records::identity);
        field(&L::color1, {}, records::white);
        field(&L::color2, {}, records::black);
        field(&L::value1, {}, 0.0f);
        field(&L::value2, {}, light_defaults::cutoff);
        field(&L::value3, {}, 1.0f);
        field(&L::value4, {}, 1.0f);
        field(&L::count1, {}, 500);
        field(&L::count2, {}, 1000);
        field(&L::count3, {}, 0);
        field(&L::count4, {}, 8);
        field(&L::flag1, {}, true);
        field(&L::flag2, {}, true);
        field(&L::flag3, {}, false);
        field(&L::flag4, {}, false);
        field(&L::flag5, {}, false);
        field(&L::flag6, {.since = 2}, true);
        field(&L::flag7, {.since = 2}, true);
        field(&L::flag8, {.since = 2}, true);
    }
};

} // namespace KelNyraCore
