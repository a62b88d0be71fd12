#include "scene/options/bitmap_files.h"

#include "scene/options/all_options.h"

namespace KelNyraCore {

unsigned collectTextureBitmapFiles(const std::shared_ptr<BaseTexture>& texture, std::vector<std::wstring>& list) {
    // The texture kinds that hold bitmaps or sub-textures add their cases here as their records
    // join the scene model; until then no texture leads to an image file.
    (void)texture;
    return static_cast<unsigned>(list.size());
}

unsigned collectOptionsBitmapFiles(const AllOptions& options, std::vector<std::wstring>& list) {
    for (const auto* slot : {&options.bg_texture, &options.gi_texture, &options.reflect_texture,
                             &options.refract_texture})
        collectTextureBitmapFiles(*slot, list);
    return static_cast<unsigned>(list.size());
}

} // namespace KelNyraCore
