// The bitmap-buffer record and the four UVW-generator records of the scene model.
//
// The bitmap buffer and the channel, environment and planar-world generators read over their
// current values: a refused record (bad version word, a record cut short) leaves them as they
// were. The object generator starts every read from its defaults. Each record's fields are its
// table (scene/record_fields.h).
#pragma once

#include <memory>
#include <string>

#include "scene/family_bases.h"
#include "scene/record_fields.h"

namespace KelNyraCore {

// An image file as the renderer loads it: path, lookup filter and gamma.
class BitmapBuffer : public Record<BitmapBuffer, BaseBitmap> {
public:
    static constexpr int TypeId = 0;
    static constexpr records::Layout layout{.version = 1, .plugin = L"BitmapBuffer"};

    BitmapBuffer() { setDefaults(); }

    bool read(QuickArchive& archive) override;

    // Path (ignoring case), then filter type, blur and gamma.
    bool operator<(const BitmapBuffer& other) const;

    std::wstring file;
    int filter_type;   // 0 no filter, 1 mip-map, 2 summed-area
    float filter_blur;
    float gamma;

    template <class F>
    static void fields(F& field) {
        using B = BitmapBuffer;
        field(&B::filter_type, {.xml = "filter_type"}, 1);
        field(&B::filter_blur, {.xml = "filter_blur"}, 0.15f);
        field(&B::gamma, {.xml = "gamma"}, 1.0f);
        field(&B::file, {.xml = "file", .as = records::Form::NoCase}, std::wstring());
    }
};

// Coordinates from a mapping channel of the mesh. The XML shows the placement recomputed from the
// components; the stored transforms stay as they are, so writing the XML never changes the record.
class GenChannelUVW : public Record<GenChannelUVW, BaseUVW> {
public:
    static constexpr int TypeId = 4;
    static constexpr records::Layout layout{.version = 2, .plugin = L"UVWGenChannel"};

    GenChannelUVW() { setDefaults(); }

    bool read(QuickArchive& archive) override;
    void updateTransformComponents() override;

    NUtils::Transform uvwTransform;
    NUtils::Transform texTransform;
    TransformComponents uvwComponents;
    TransformComponents texComponents;
    int wrap_u;
    int wrap_v;
    int uvw_channel;

    template <class F>
    static void fields(F& field) {
        using G = GenChannelUVW;
        field(&G::uvwTransform, {}, records::identity);
        field(&G::texTransform, {}, records::identity);
        field(&G::wrap_u, {.xml = "wrap_u", .at = 3}, 0);
        field(&G::wrap_v, {.xml = "wrap_v", .at = 4}, 0);
        field(&G::uvw_channel, {.xml = "uvw_channel", .at = 5}, 1);
        field(&G::uvwComponents, {.xml = "uvw_transform", .at = 1, .since = 2}, TransformComponents());
        field(&G::texComponents, {.xml = "tex_transform", .at = 2, .since = 2, .as = records::Form::Placed},
              TransformComponents());
    }
};

// Directions mapped for environment lookups. A mapping type without a name (from a damaged
// record) writes the empty text.
class GenEnvironmentUVW : public Record<GenEnvironmentUVW, BaseUVW> {
public:
    static constexpr int TypeId = 3;
    static constexpr records::Layout layout{.version = 2, .plugin = L"UVWGenEnvironment"};

    GenEnvironmentUVW() { setDefaults(); }

    bool read(QuickArchive& archive) override;
    void updateTransformComponents() override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;

    int mapping_type;  // 0 angular, 1 cubic, 2 spherical, 3 mirror ball
    NUtils::Matrix uvwMatrix;
    TransformComponents uvwComponents;

    template <class F>
    static void fields(F& field) {
        using G = GenEnvironmentUVW;
        field(&G::uvwMatrix, {}, NUtils::Matrix(1));
        field(&G::mapping_type, {}, 2);
        field(&G::uvwComponents, {.xml = "uvw_matrix", .since = 2, .as = records::Form::Matrix},
              TransformComponents());
    }
};

// The two projection generators share one record layout; only the class differs, and whether a
// read starts from the defaults (the object generator) or from the current values.
class GenProjectionUVW : public FieldRecord<GenProjectionUVW, BaseUVW> {
public:
    static constexpr records::Layout layout{.version = 1};

    bool read(QuickArchive& archive) override;
    void updateTransformComponents() override;

    NUtils::Transform uvwTransform;
    TransformComponents uvwComponents;

    template <class F>
    static void fields(F& field) {
        field(&GenProjectionUVW::uvwTransform, {}, records::identity);
        field(&GenProjectionUVW::uvwComponents, {.xml = "uvw_transform"}, TransformComponents());
    }

protected:
    explicit GenProjectionUVW(bool readsFromDefaults) : readsFromDefaults(readsFromDefaults) {}

private:
    bool readsFromDefaults;
};

// Planar projection in world space.
class GenPlanarWorldUVW : public TypedRecord<GenPlanarWorldUVW, GenProjectionUVW> {
public:
    static constexpr int TypeId = 0;
    static constexpr records::Layout layout{.version = GenProjectionUVW::layout.version, .plugin = L"UVWGenPlanarWorld"};
    GenPlanarWorldUVW() : TypedRecord(false) { setDefaults(); }
};

// Projection in object space.
class GenObjectUVW : public TypedRecord<GenObjectUVW, GenProjectionUVW> {
public:
    static constexpr int TypeId = 1;
    static constexpr records::Layout layout{.version = GenProjectionUVW::layout.version, .plugin = L"UVWGenObject"};
    GenObjectUVW() : TypedRecord(true) { setDefaults(); }
};

} // namespace KelNyraCore
