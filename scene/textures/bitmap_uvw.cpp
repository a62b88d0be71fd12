/*
 * Reads the bitmap buffer and UVW generators from an archive, orders bitmap buffers, and derives
 * stored transforms from placement components. A read checks the version word first; the
 * hand-written paths then fill copies and assign them once the archive has not failed. Deriving is
 * a separate step, so code that edits components calls updateTransformComponents to bring the
 * stored transforms in line.
 */
#include "scene/textures/bitmap_uvw.h"

#include "scene/factories.h"
#include "scene/scene_xml_writer.h"
#include "scene/textures/record_io.h"

namespace KelNyraCore {

using records::acceptedVersion;
using records::readWord;

namespace {

NUtils::Transform transformOf(const TransformComponents& c) {
    NUtils::Transform t;
    c.getTransform(t);
    return t;
}

} // namespace

// BitmapBuffer

bool BitmapBuffer::read(QuickArchive& a) {
    return acceptedVersion(readWord(a), a, 1, layout.version) && records::readFieldsOver(*this, a, layout.version);
}

bool BitmapBuffer::operator<(const BitmapBuffer& o) const {
    // Paths that differ only in letter case tie here and fall through to the filter type.
    if (const int c = compareWideNoCase(file, o.file)) return c < 0;
    if (filter_type != o.filter_type) return filter_type < o.filter_type;
    if (filter_blur != o.filter_blur) return filter_blur < o.filter_blur;
    return gamma < o.gamma;
}

// GenChannelUVW

void GenChannelUVW::updateTransformComponents() {
    uvwTransform = transformOf(uvwComponents);
    texTransform = transformOf(texComponents);
}

// Version 1 keeps four values of the texture placement inline, before the wrap fields.
bool GenChannelUVW::read(QuickArchive& a) {
    const unsigned version = acceptedVersion(readWord(a), a, 1, layout.version);
    if (!version) return false;
    if (version == 2) return records::readFieldsOver(*this, a, version);
    // Version 1 goes into a copy, assigned only when the archive held it whole. Values that layout
    // lacks, such as uvwComponents and the z rotation of texComponents, keep what the object had.
    GenChannelUVW next(*this);
    a.readTransform(next.uvwTransform);
    a.readTransform(next.texTransform);
    a.readFloat(next.texComponents.x_rotation);
    a.readFloat(next.texComponents.y_rotation);
    a.readInt(next.texComponents.x_mirror);
    a.readInt(next.texComponents.y_mirror);
    a.readInt(next.wrap_u);
    a.readInt(next.wrap_v);
    a.readInt(next.uvw_channel);
    if (archiveFailed(a)) return false;
    *this = next;
    return true;
}

// GenEnvironmentUVW

void GenEnvironmentUVW::updateTransformComponents() { uvwMatrix = transformOf(uvwComponents).m; }

// Version 1 keeps four values of the placement inline, after the mapping type.
bool GenEnvironmentUVW::read(QuickArchive& a) {
    const unsigned version = acceptedVersion(readWord(a), a, 1, layout.version);
    if (!version) return false;
    if (version == 2) return records::readFieldsOver(*this, a, version);
    GenEnvironmentUVW next(*this);
    // For version 1 this takes the matrix and mapping type; uvwComponents is marked as since
    // version 2, so its four values follow by hand, z before x.
    if (!records::readFields(next, a, version)) return false;
    a.readFloat(next.uvwComponents.z_rotation);
    a.readFloat(next.uvwComponents.x_rotation);
    a.readInt(next.uvwComponents.z_mirror);
    a.readInt(next.uvwComponents.x_mirror);
    if (archiveFailed(a)) return false;
    *this = next;
    return true;
}

void GenEnvironmentUVW::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    // The field table gives mapping_type no XML name, so it is written here as text.
    records::writeXml(w, *this, assetUrl(baseUrl),
                      [&] { w->writeStringParam(L"mapping_type", environmentMappingName(mapping_type)); });
}

// GenPlanarWorldUVW and GenObjectUVW

void GenProjectionUVW::updateTransformComponents() { uvwTransform = transformOf(uvwComponents); }

bool GenProjectionUVW::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    // The reset comes before the version check, so a generator that reads from defaults ends at
    // them even when the record is refused.
    if (readsFromDefaults) setDefaults();
    if (!acceptedVersion(word, a, 1, layout.version)) return false;
    NUtils::Transform transform = uvwTransform;
    TransformComponents components = uvwComponents;
    a.readTransform(transform);
    if (!components.read(a) || archiveFailed(a)) return false;
    uvwTransform = transform;
    uvwComponents = components;
    return true;
}

} // namespace KelNyraCore
