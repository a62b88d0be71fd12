// The textures' own code beside their field tables: the bitmap texture's grouped sub-records and
// the extra XML parameters of the Fresnel and cloth textures.
#include "scene/textures/record_io.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {

using namespace records;

// BitmapTexture

// The two required sub-records are grouped: both type ids, then both records.
bool BitmapTexture::write(QuickArchive& a) {
    if (!uvwgen || !bitmap) return false;
    a.writeUInt(makeVersionWord(0, layout.version));
    a.writeInt(uvwgen->getTypeId());
    a.writeInt(bitmap->getTypeId());
    if (!uvwgen->write(a) || !bitmap->write(a)) return false;
    a.writeBool(tile);
    return true;
}

bool BitmapTexture::read(QuickArchive& a) {
    setDefaults();
    if (!acceptedVersion(readWord(a), a, 1, layout.version)) return false;
    if (!createFromId(a, uvwgen) || !createFromId(a, bitmap)) return false;
    if (!readSub(a, uvwgen) || !readSub(a, bitmap)) return false;
    a.readBool(tile);
    return !archiveFailed(a);
}

// FresnelTexture

void FresnelTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    records::writeXml(w, *this, assetUrl(baseUrl), [&] { w->writeBoolParam("old_way", true); });
}

// ClothTexture

void ClothTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    records::writeXml(w, *this, assetUrl(baseUrl), [&] { w->writeBoolParam("tile_v", tile); });
}

} // namespace KelNyraCore
