/*
 * Hands each environment texture slot to the texture walk, which appends to one shared list.
 */
#include "scene/options/bitmap_files.h"

#include "scene/options/all_options.h"

namespace KelNyraCore {

unsigned collectOptionsBitmapFiles(const AllOptions& options, std::vector<std::wstring>& list) {
    for (const auto* slot : {&options.bg_texture, &options.gi_texture, &options.reflect_texture,
                             &options.refract_texture})
        collectTextureBitmapFiles(*slot, list);
    // Entries the caller already had count too: two before plus three found gives 5.
    return static_cast<unsigned>(list.size());
}

} // namespace KelNyraCore
