#include "scene/textures/bitmap_uvw.h"

#include "scene/factories.h"
#include "scene/scene_xml_writer.h"
#include "scene/textures/record_io.h"

namespace KelNyraCore {

using records::acceptedVersion;
using records::readWord;
using records::writeAsset;

namespace {

NUtils::Transform transformOf(const TransformComponents& c) {
    NUtils::Transform t;
    c.getTransform(t);
    return t;
}

} // namespace

// BitmapBuffer

void BitmapBuffer::setDefaults() {
    file.clear();
    filter_type = 1;
    filter_blur = 0.15f;
    gamma = 1.0f;
}

bool BitmapBuffer::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 1));
    a.writeInt(filter_type);
    a.writeFloat(filter_blur);
    a.writeFloat(gamma);
    a.writeWString(file);
    return true;
}

bool BitmapBuffer::read(QuickArchive& a) {
    if (!acceptedVersion(readWord(a), a, 1, 1)) return false;
    BitmapBuffer next(*this);
    a.readInt(next.filter_type);
    a.readFloat(next.filter_blur);
    a.readFloat(next.gamma);
    a.readWString(next.file);
    if (archiveFailed(a)) return false;
    *this = next;
    return true;
}

bool BitmapBuffer::isEqual(std::shared_ptr<BaseBitmap> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const BitmapBuffer&>(*other);
    return records::equalNoCase(file, o.file) && filter_blur == o.filter_blur && filter_type == o.filter_type &&
           gamma == o.gamma;
}

bool BitmapBuffer::operator<(const BitmapBuffer& o) const {
    if (const int c = compareWideNoCase(file, o.file)) return c < 0;
    if (filter_type != o.filter_type) return filter_type < o.filter_type;
    if (filter_blur != o.filter_blur) return filter_blur < o.filter_blur;
    return gamma < o.gamma;
}

void BitmapBuffer::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    writeAsset(w, *this, baseUrl + L"/" + getPluginType(), [&] {
        w->writeIntParam("filter_type", filter_type);
        w->writeFloatParam("filter_blur", filter_blur);
        w->writeFloatParam("gamma", gamma);
        w->writeFileParam(L"file", file);
    });
}

// GenChannelUVW

void GenChannelUVW::setDefaults() {
    uvwTransform = NUtils::Transform(1);
    texTransform = NUtils::Transform(1);
    uvwComponents.reset();
    texComponents.reset();
    wrap_u = 0;
    wrap_v = 0;
    uvw_channel = 1;
}

void GenChannelUVW::updateTransformComponents() {
    uvwTransform = transformOf(uvwComponents);
    texTransform = transformOf(texComponents);
}

bool GenChannelUVW::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 2));
    a.writeTransform(uvwTransform);
    a.writeTransform(texTransform);
    a.writeInt(wrap_u);
    a.writeInt(wrap_v);
    a.writeInt(uvw_channel);
    return uvwComponents.write(a) && texComponents.write(a);
}

bool GenChannelUVW::read(QuickArchive& a) {
    const unsigned version = acceptedVersion(readWord(a), a, 1, 2);
    if (!version) return false;
    GenChannelUVW next(*this);
    a.readTransform(next.uvwTransform);
    a.readTransform(next.texTransform);
    if (version == 1) {
        a.readFloat(next.texComponents.x_rotation);
        a.readFloat(next.texComponents.y_rotation);
        a.readInt(next.texComponents.x_mirror);
        a.readInt(next.texComponents.y_mirror);
    }
    a.readInt(next.wrap_u);
    a.readInt(next.wrap_v);
    a.readInt(next.uvw_channel);
    if (version == 2 && !(next.uvwComponents.read(a) && next.texComponents.read(a))) return false;
    if (archiveFailed(a)) return false;
    *this = next;
    return true;
}

bool GenChannelUVW::isEqual(std::shared_ptr<BaseUVW> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const GenChannelUVW&>(*other);
    return uvwTransform == o.uvwTransform && texTransform == o.texTransform && uvwComponents == o.uvwComponents &&
           texComponents == o.texComponents && wrap_u == o.wrap_u && wrap_v == o.wrap_v &&
           uvw_channel == o.uvw_channel;
}

// The XML shows the placement recomputed from the components; the stored transforms stay as they
// are, so writing the XML never changes the record.
void GenChannelUVW::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    writeAsset(w, *this, baseUrl + L"/" + getPluginType(), [&] {
        w->writeComponentTransformParam("uvw_transform", uvwComponents);
        w->writeTransformParam("tex_transform", transformOf(texComponents));
        w->writeIntParam("wrap_u", wrap_u);
        w->writeIntParam("wrap_v", wrap_v);
        w->writeIntParam("uvw_channel", uvw_channel);
    });
}

// GenEnvironmentUVW

void GenEnvironmentUVW::setDefaults() {
    mapping_type = 2;
    uvwMatrix = NUtils::Matrix(1);
    uvwComponents.reset();
}

void GenEnvironmentUVW::updateTransformComponents() { uvwMatrix = transformOf(uvwComponents).m; }

bool GenEnvironmentUVW::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 2));
    a.writeMatrix(uvwMatrix);
    a.writeInt(mapping_type);
    return uvwComponents.write(a);
}

bool GenEnvironmentUVW::read(QuickArchive& a) {
    const unsigned version = acceptedVersion(readWord(a), a, 1, 2);
    if (!version) return false;
    GenEnvironmentUVW next(*this);
    a.readMatrix(next.uvwMatrix);
    a.readInt(next.mapping_type);
    if (version == 1) {
        a.readFloat(next.uvwComponents.z_rotation);
        a.readFloat(next.uvwComponents.x_rotation);
        a.readInt(next.uvwComponents.z_mirror);
        a.readInt(next.uvwComponents.x_mirror);
    } else if (!next.uvwComponents.read(a)) {
        return false;
    }
    if (archiveFailed(a)) return false;
    *this = next;
    return true;
}

bool GenEnvironmentUVW::isEqual(std::shared_ptr<BaseUVW> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const GenEnvironmentUVW&>(*other);
    return mapping_type == o.mapping_type && uvwMatrix == o.uvwMatrix && uvwComponents == o.uvwComponents;
}

// A mapping type without a name (from a damaged record) writes the empty text.
void GenEnvironmentUVW::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    writeAsset(w, *this, baseUrl + L"/" + getPluginType(), [&] {
        w->writeComponentMatrixParam("uvw_matrix", uvwComponents);
        w->writeStringParam(L"mapping_type", environmentMappingName(mapping_type));
    });
}

// GenPlanarWorldUVW and GenObjectUVW

void GenProjectionUVW::setDefaults() {
    uvwTransform = NUtils::Transform(1);
    uvwComponents.reset();
}

void GenProjectionUVW::updateTransformComponents() { uvwTransform = transformOf(uvwComponents); }

bool GenProjectionUVW::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 1));
    a.writeTransform(uvwTransform);
    return uvwComponents.write(a);
}

bool GenProjectionUVW::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    if (readsFromDefaults()) setDefaults();
    if (!acceptedVersion(word, a, 1, 1)) return false;
    NUtils::Transform transform = uvwTransform;
    TransformComponents components = uvwComponents;
    a.readTransform(transform);
    if (!components.read(a) || archiveFailed(a)) return false;
    uvwTransform = transform;
    uvwComponents = components;
    return true;
}

bool GenProjectionUVW::isEqual(std::shared_ptr<BaseUVW> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const GenProjectionUVW&>(*other);
    return uvwTransform == o.uvwTransform && uvwComponents == o.uvwComponents;
}

void GenProjectionUVW::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    writeAsset(w, *this, baseUrl + L"/" + getPluginType(),
               [&] { w->writeComponentTransformParam("uvw_transform", uvwComponents); });
}

} // namespace KelNyraCore
