// The bitmap-buffer record and the four UVW-generator records of the scene model.
//
// The bitmap buffer and the channel, environment and planar-world generators read over their
// current values: a refused record (bad version word, a record cut short) leaves them as they
// were. The object generator starts every read from its defaults.
#pragma once

#include <memory>
#include <string>

#include "scene/family_bases.h"

namespace KelNyraCore {

// An image file as the renderer loads it: path, lookup filter and gamma.
class BitmapBuffer : public BaseBitmap {
public:
    static constexpr int TypeId = 0;

    BitmapBuffer() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    void setDefaults() override;
    int getTypeId() override { return TypeId; }
    std::shared_ptr<BaseBitmap> clone() override { return std::make_shared<BitmapBuffer>(*this); }
    bool isEqual(std::shared_ptr<BaseBitmap> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;
    std::wstring getPluginType() override { return L"BitmapBuffer"; }

    // Path (ignoring case), then filter type, blur and gamma.
    bool operator<(const BitmapBuffer& other) const;

    std::wstring file;
    int filter_type;   // 0 no filter, 1 mip-map, 2 summed-area
    float filter_blur;
    float gamma;
};

// Coordinates from a mapping channel of the mesh.
class GenChannelUVW : public BaseUVW {
public:
    static constexpr int TypeId = 4;

    GenChannelUVW() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    void setDefaults() override;
    int getTypeId() override { return TypeId; }
    void updateTransformComponents() override;
    std::shared_ptr<BaseUVW> clone() override { return std::make_shared<GenChannelUVW>(*this); }
    bool isEqual(std::shared_ptr<BaseUVW> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;
    std::wstring getPluginType() override { return L"UVWGenChannel"; }

    NUtils::Transform uvwTransform;
    NUtils::Transform texTransform;
    TransformComponents uvwComponents;
    TransformComponents texComponents;
    int wrap_u;
    int wrap_v;
    int uvw_channel;
};

// Directions mapped for environment lookups.
class GenEnvironmentUVW : public BaseUVW {
public:
    static constexpr int TypeId = 3;

    GenEnvironmentUVW() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    void setDefaults() override;
    int getTypeId() override { return TypeId; }
    void updateTransformComponents() override;
    std::shared_ptr<BaseUVW> clone() override { return std::make_shared<GenEnvironmentUVW>(*this); }
    bool isEqual(std::shared_ptr<BaseUVW> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;
    std::wstring getPluginType() override { return L"UVWGenEnvironment"; }

    int mapping_type;  // 0 angular, 1 cubic, 2 spherical, 3 mirror ball
    NUtils::Matrix uvwMatrix;
    TransformComponents uvwComponents;
};

// The two projection generators share one record layout; only the class differs.
class GenProjectionUVW : public BaseUVW {
public:
    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    void setDefaults() override;
    void updateTransformComponents() override;
    bool isEqual(std::shared_ptr<BaseUVW> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;

    NUtils::Transform uvwTransform;
    TransformComponents uvwComponents;

protected:
    GenProjectionUVW() = default;
    // Whether a read starts from the defaults (the object generator) or from the current values.
    virtual bool readsFromDefaults() const = 0;
};

// Planar projection in world space.
class GenPlanarWorldUVW : public GenProjectionUVW {
public:
    static constexpr int TypeId = 0;

    GenPlanarWorldUVW() { setDefaults(); }

    int getTypeId() override { return TypeId; }
    std::shared_ptr<BaseUVW> clone() override { return std::make_shared<GenPlanarWorldUVW>(*this); }
    std::wstring getPluginType() override { return L"UVWGenPlanarWorld"; }

protected:
    bool readsFromDefaults() const override { return false; }
};

// Projection in object space.
class GenObjectUVW : public GenProjectionUVW {
public:
    static constexpr int TypeId = 1;

    GenObjectUVW() { setDefaults(); }

    int getTypeId() override { return TypeId; }
    std::shared_ptr<BaseUVW> clone() override { return std::make_shared<GenObjectUVW>(*this); }
    std::wstring getPluginType() override { return L"UVWGenObject"; }

protected:
    bool readsFromDefaults() const override { return true; }
};

} // namespace KelNyraCore
