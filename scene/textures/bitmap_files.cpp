#include "scene/textures/bitmap_files.h"

#include "scene/textures/bitmap_uvw.h"
#include "scene/textures/record_io.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {

namespace {

// Sub-textures are walked to the nesting bound of the records, every sub-texture slot of a
// texture in archive order; a texture tree built in memory that leads back to itself ends there too.
void walk(const std::shared_ptr<BaseTexture>& t, std::vector<std::wstring>& list) {
    records::NestingGuard guard;
    if (!t || guard.tooDeep()) return;
    if (t->getTypeId() == BitmapTexture::TypeId) {
        const auto& bitmap = static_cast<BitmapTexture&>(*t).bitmap;
        if (bitmap && bitmap->getTypeId() == BitmapBuffer::TypeId) list.push_back(static_cast<BitmapBuffer&>(*bitmap).file);
        return;
    }
    visitRecord(TextureTypes(), *t, [&](auto& texture) {
        records::forEachSlot(texture, [&](std::shared_ptr<BaseTexture>& sub) { walk(sub, list); });
    });
}

} // namespace

unsigned collectTextureBitmapFiles(const std::shared_ptr<BaseTexture>& texture, std::vector<std::wstring>& list) {
    walk(texture, list);
    return static_cast<unsigned>(list.size());
}

} // namespace KelNyraCore
